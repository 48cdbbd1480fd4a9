// Linux has no named blocks of the kind Windows programs publish.
#include "platform/shared_memory.h"

namespace cs::platform {

SharedMemoryBytes read_shared_memory(std::string_view, std::size_t) { return {}; }

}  // namespace cs::platform
