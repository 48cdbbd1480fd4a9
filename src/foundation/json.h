#pragma once
#include <nlohmann/json.hpp>

#include <memory>

namespace cs {
// Configuration objects, records and telemetry tables keep their JSON form;
// ordered_json keeps the key order of the files.
using Json = nlohmann::ordered_json;
// An immutable published table or configuration: readers hold it as long as
// they need it; writers publish a new one instead of changing it.
using JsonSnapshot = std::shared_ptr<const Json>;
}  // namespace cs
