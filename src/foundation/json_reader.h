#pragma once
// The one reader for JSON documents from outside the process: files, request
// bodies, archives, remote answers, tool output. Size and nesting are limited
// before anything is built, so a hostile document costs at most its own bytes
// and never the stack.
#include "foundation/json.h"
#include "foundation/outcome.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace cs {

struct JsonLimits {
  std::size_t max_bytes;
  // Objects and arrays nested inside each other; real documents use about five.
  std::size_t max_depth = 64;
};

// Budgets for the documents the service reads.
inline constexpr JsonLimits kConfigJson{16u << 20};       // Deriziz3.json, install.json
inline constexpr JsonLimits kPanelsJson{64u << 20};       // custom_panels.json, save bodies
inline constexpr JsonLimits kRemoteJson{4u << 20};        // HTTP JSON sources, Home Assistant
inline constexpr JsonLimits kToolJson{1u << 20};          // one record of a tool's stream

// The parsed document, or why not: the parser's own message for bad syntax, or
// which limit the document passed.
Outcome<Json> read_json(std::string_view text, const JsonLimits& limits);
Outcome<Json> read_json_file(const std::filesystem::path& path, const JsonLimits& limits);

// What a document cut short or spoiled part-way still holds: the members of
// its top-level object, or the elements of its top-level array, that were
// whole before the first fault (all of them when there is none). Only the
// first max_bytes of the text are looked at. Fails when the text does not
// begin with an object or an array.
Outcome<Json> read_json_prefix(std::string_view text, const JsonLimits& limits);

}  // namespace cs
