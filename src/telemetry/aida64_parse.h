#pragma once
// AIDA64 publishes its sensors as a run of XML elements, each with the
// children id, label and value, in a shared-memory block padded with NULs.
// These functions read that block's bytes; opening the block is the host's.
#include "foundation/json.h"
#include "foundation/repeat_filter.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace cs::telemetry {

// The name under which AIDA64 publishes the block.
inline constexpr const char* kAida64BlockName = "AIDA64_SensorValues";

// The part of the block that is read; a longer content is cut here (and then
// no longer parses).
inline constexpr std::size_t kAida64ReadSize = 10240;

// The block's content as text: its first kAida64ReadSize bytes, invalid UTF-8
// left out, NULs stripped from both ends.
std::string aida64_text(std::string_view raw);

// For the collector: sensor id -> {"label", "value"}, from the elements whose
// first id, label and value children all have a non-blank (trimmed) text; a
// later element with the same id replaces an earlier one. Content that is not
// well-formed prints "XML解析错误: " and the reason through `notices` (the
// collector's once-then-counted messages) and gives an empty object.
Json parse_aida64_data2(std::string_view raw, RepeatFilter& notices);

// For the editor: one option entry {"label_name": "AIDA64", "label", "value",
// "label_name2": id, "type": 4} per element, in document order, empty fields
// kept. Content that is not well-formed prints "XML解析错误，数据格式异常"
// and gives an empty array.
Json parse_aida64_data(std::string_view raw);

// The option entries of a run of sensor elements (the block's text).
Json format_output(std::string_view fragment);

}  // namespace cs::telemetry
