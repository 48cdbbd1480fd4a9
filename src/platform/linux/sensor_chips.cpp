#include "platform/sensor_chips.h"

#include <sensors/error.h>
#include <sensors/sensors.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace cs::platform {

LmSensors::LmSensors(const std::filesystem::path& config) {
  std::FILE* f = std::fopen(config.c_str(), "r");
  if (f == nullptr) return;
  ok_ = sensors_init(f) == 0;
  std::fclose(f);
}

LmSensors::~LmSensors() {
  if (ok_) sensors_cleanup();
}

LmSensors::Reading LmSensors::read() const {
  Reading r;
  if (!ok_) return r;
  sensors_chip_name match{};
  if (sensors_parse_chip_name("*-*", &match) != 0) throw std::runtime_error("cannot parse chip match");
  struct MatchGuard {
    sensors_chip_name* m;
    ~MatchGuard() { sensors_free_chip_name(m); }
  } guard{&match};

  int chip_nr = 0;
  while (const sensors_chip_name* chip = sensors_get_detected_chips(&match, &chip_nr)) {
    char name[256];
    if (sensors_snprintf_chip_name(name, sizeof name, chip) < 0) throw std::runtime_error("cannot name a chip");
    Json& features = r.chips[name];
    if (!features.is_object()) features = Json::object();
    int feature_nr = 0;
    while (const sensors_feature* feature = sensors_get_features(chip, &feature_nr)) {
      char* label_c = sensors_get_label(chip, feature);
      if (label_c == nullptr) throw std::runtime_error(std::string("no label for ") + feature->name);
      std::string label(label_c);
      std::free(label_c);
      int sub_nr = 0;
      const sensors_subfeature* sub = sensors_get_all_subfeatures(chip, feature, &sub_nr);
      if (sub == nullptr) throw std::runtime_error("no value for " + label);
      double value = 0;
      int err = sensors_get_value(chip, sub->number, &value);
      if (err != 0) throw std::runtime_error(sensors_strerror(err));
      features[label] = value;
      if (label == "temp1") r.temp1 = value;
    }
  }
  return r;
}

}  // namespace cs::platform
