#include "platform/memory_release.h"

#include <malloc.h>

namespace cs::platform {

void return_free_memory() { _heapmin(); }

// The system trims a process's working set of file pages on its own.
void release_mapped_pages(const void*, std::size_t) {}

}  // namespace cs::platform
