#pragma once
// Named shared memory that another program publishes (AIDA64's sensor block),
// read as bytes. Only Windows has such named blocks; elsewhere none exists.
#include <cstddef>
#include <string>
#include <string_view>

namespace cs::platform {

enum class SharedMemoryState {
  Read,    // bytes holds the block's first max_bytes bytes (all of a smaller block)
  Absent,  // no block of that name: its program is not running
  Failed,  // it exists but could not be read; error says why
};

struct SharedMemoryBytes {
  SharedMemoryState state = SharedMemoryState::Absent;
  std::string bytes;
  std::string error;
};

SharedMemoryBytes read_shared_memory(std::string_view name, std::size_t max_bytes);

}  // namespace cs::platform
