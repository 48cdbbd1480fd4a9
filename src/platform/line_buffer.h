#pragma once
// Lines out of a stream read in pieces: what a child process writes arrives in
// reads of any size, and a line may span several of them.
#include <cstddef>
#include <optional>
#include <string>

namespace cs::platform {

// Takes the next line (without its line end, and without a carriage return
// before it) out of `pending`, the text read so far. A line longer than
// max_line is cut there; its rest stays for the next line. Once the stream has
// ended, the text after the last line end is a line too. std::nullopt when no
// line is complete yet (or nothing is left of an ended stream).
std::optional<std::string> take_line(std::string& pending, std::size_t max_line, bool ended);

}  // namespace cs::platform
