#pragma once
// The program's version, as the build names it.
namespace cs {

const char* program_version();

}  // namespace cs
