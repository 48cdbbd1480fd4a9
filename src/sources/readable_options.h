#pragma once
// The catalogue's options as an owner reads them: a name in each page
// language, the group it is listed under, the unit its value is measured in
// and that value written with its unit; and which date patterns each page
// language offers.
#include "foundation/json.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>

namespace cs::sources {

// The page languages, in the order of the stored `language` (中文, English, 日本語).
inline constexpr std::size_t kPageLanguages = 3;
using Names = std::array<std::string, kPageLanguages>;

// The groups the editor lists options under, in the order it lists them.
enum class SourceGroup { processor, graphics, memory, network, disks, sensors, home_assistant, web, date_time };

// The groups in their order, and each one's key in the page's data.
std::span<const SourceGroup> source_groups();
const char* group_key(SourceGroup group);

// What a value is measured in.
enum class Measure {
  none,  // a text, a count or a value of unknown unit, shown as it is
  percent,
  celsius,
  bytes,  // shown as MB, GB, TB or PB
  megabytes,
  gigabytes,
  rate,  // bytes per second, shown as B/s, KB/s or MB/s
  megahertz,
  watts,
  volts,
  rpm,
  megabits,  // link speed, Mbit/s
};

// The unit's symbol ("°C", "%", "GB"...); empty for none.
const char* unit_symbol(Measure measure);

struct OptionDescription {
  SourceGroup group = SourceGroup::sensors;
  Names names;
  Measure measure = Measure::none;
};

// What an option of the catalogue is, from its type, label, label_name and label_name2.
OptionDescription describe_option(const Json& option);

// A value written with its unit: 25275895808 bytes is "23.5 GB", 45 °C is
// "45.0 °C". A text that is not a number is shown as it is.
std::string readable_value(const Json& value, Measure measure);

// Whether a date pattern suits a page language: the Chinese patterns for
// 中文, the Japanese ones for 日本語, the numeric ones everywhere. Any other
// option suits every language.
bool offered_in(const Json& option, std::size_t language);

// The options with, added to each, "group" (its key), "names" (one per page
// language), "unit", "shown" (the value with its unit) and "languages" (the
// indices of the page languages that offer it).
Json readable_options(const Json& options);

}  // namespace cs::sources
