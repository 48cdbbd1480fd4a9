#include "web/metrics_text.h"

#include "foundation/utf8_clean.h"
#include "foundation/value_text.h"

#include <cmath>

namespace cs::web {

namespace {

const char* type_name(MetricType type) {
  switch (type) {
    case MetricType::counter:
      return "counter";
    case MetricType::histogram:
      return "histogram";
    case MetricType::gauge:
      break;
  }
  return "gauge";
}

// HELP texts escape only the backslash and the line feed.
std::string escape_help(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

void add_line(MetricFamily& family, std::string_view suffix, std::initializer_list<MetricLabel> labels,
              const std::string& value) {
  std::string& out = family.samples;
  out.append(family.name).append(suffix);
  if (labels.size() > 0) {
    out += '{';
    bool first = true;
    for (const MetricLabel& label : labels) {
      if (!first) out += ',';
      first = false;
      out.append(label.name).append("=\"").append(escape_label_value(label.value)).append("\"");
    }
    out += '}';
  }
  out.append(" ").append(value).append("\n");
}

}  // namespace

std::string escape_label_value(std::string_view value) {
  const std::string clean = drop_invalid_utf8(value);
  std::string out;
  out.reserve(clean.size());
  for (char c : clean) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string sample_value_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == std::trunc(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  return double_repr(value);
}

void add_sample(MetricFamily& family, std::string_view suffix, std::initializer_list<MetricLabel> labels,
                double value) {
  add_line(family, suffix, labels, sample_value_text(value));
}

void add_sample(MetricFamily& family, std::string_view suffix, std::initializer_list<MetricLabel> labels,
                std::uint64_t value) {
  add_line(family, suffix, labels, std::to_string(value));
}

void write_family(std::string& out, const MetricFamily& family) {
  if (family.samples.empty()) return;
  out.append("# HELP ").append(family.name).append(" ").append(escape_help(family.help)).append("\n");
  out.append("# TYPE ").append(family.name).append(" ").append(type_name(family.type)).append("\n");
  out += family.samples;
}

}  // namespace cs::web
