#pragma once
// Hardware sensor chips (libsensors on Linux): initialised once for the life
// of the collector, cleaned up when it ends. Where the platform has no such
// library, ok() is false.
#include "foundation/json.h"

#include <filesystem>
#include <optional>

namespace cs::platform {

class LmSensors {
 public:
  // Initialises the library with the given configuration file; ok() is false
  // when the file cannot be opened or initialisation fails. Prints nothing.
  explicit LmSensors(const std::filesystem::path& config = "/etc/sensors3.conf");
  ~LmSensors();
  LmSensors(const LmSensors&) = delete;
  LmSensors& operator=(const LmSensors&) = delete;

  bool ok() const { return ok_; }

  struct Reading {
    Json chips = Json::object();  // chip name -> feature label -> value
    std::optional<double> temp1;  // the last feature labelled "temp1"
  };
  // Reads every detected chip; throws when a chip or feature cannot be read.
  Reading read() const;

 private:
  bool ok_ = false;
};

}  // namespace cs::platform
