#include "platform/memory_release.h"

#include <malloc.h>
#include <sys/mman.h>

namespace cs::platform {

void return_free_memory() { malloc_trim(0); }

void release_mapped_pages(const void* base, std::size_t size) {
  if (base != nullptr && size > 0) madvise(const_cast<void*>(base), size, MADV_DONTNEED);
}

}  // namespace cs::platform
