#pragma once
// Prometheus's text exposition format, version 0.0.4: families of samples,
// each family with its HELP and TYPE lines, label values escaped.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cs::web {

inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

enum class MetricType { gauge, counter, histogram };

struct MetricLabel {
  std::string_view name;
  std::string_view value;  // any bytes: escaped, and ill-formed UTF-8 left out
};

// One family while its samples are gathered. Written only when it has some,
// so that a value this machine lacks is not announced at all.
struct MetricFamily {
  std::string_view name;
  MetricType type = MetricType::gauge;
  std::string_view help;
  std::string samples;  // the sample lines so far
};

// A sample line: the family's name with suffix ("", "_bucket", "_sum", ...).
void add_sample(MetricFamily& family, std::string_view suffix, std::initializer_list<MetricLabel> labels, double value);
void add_sample(MetricFamily& family, std::string_view suffix, std::initializer_list<MetricLabel> labels,
                std::uint64_t value);

// HELP, TYPE and the samples; nothing when the family has no samples.
void write_family(std::string& out, const MetricFamily& family);

// A label value as it goes between the quotes: \ " and line feeds escaped.
std::string escape_label_value(std::string_view value);

// A sample value: integers without a fraction, others in their shortest exact
// form, NaN, +Inf and -Inf as Prometheus writes them.
std::string sample_value_text(double value);

}  // namespace cs::web
