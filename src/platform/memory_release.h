#pragma once
// Handing memory the process no longer uses back to the system.
#include <cstddef>

namespace cs::platform {

// Hands the allocator's free pages back to the system. Freed memory otherwise
// stays resident: a showing's start (picture decoding, the first full frame) or
// a large upload leaves the heaps at their peak for the life of the process.
void return_free_memory();

// Lets go of the resident pages of a read-only file mapping (base as the
// mapping returned it): they count against the process until then, and the
// next read brings back only what it touches, from the system's file cache.
void release_mapped_pages(const void* base, std::size_t size);

}  // namespace cs::platform
