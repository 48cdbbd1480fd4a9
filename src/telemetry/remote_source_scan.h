#pragma once
// What the panels' elements ask the collector to fetch besides its own tables:
// the Home Assistant entities and the HTTP JSON addresses. The one walk over
// the panels for the collector's start and its rebuilds.
#include "foundation/json.h"

#include <string>
#include <vector>

namespace cs::telemetry {

// The address of one HTTP JSON element.
struct HttpSourceNeed {
  std::string url;
  std::string data;  // JSON key path
  Json interval;     // seconds, as the element holds it (60 when it has none)
};

struct RemoteSourceNeeds {
  std::vector<std::string> entities;  // Home Assistant entity ids
  std::vector<HttpSourceNeed> http;
};

// A member as the source lists and the Home Assistant settings hold it: a text
// as it is, another value as its JSON text, "" for null or a missing member.
std::string member_text(const Json& object, const char* key);

// Element by element in the panels' order: every Home Assistant element's
// entity id (only while home_assistant_set: its address and token are set) and
// every HTTP JSON element's address. Panels and elements that are not objects
// name nothing.
RemoteSourceNeeds remote_source_needs(const Json& panels, bool home_assistant_set);

}  // namespace cs::telemetry
