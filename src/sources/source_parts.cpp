#include "sources/source_parts.h"

#include "foundation/value_text.h"

#include <cctype>

namespace cs::sources {

const Json& table_or_null(const JsonSnapshot& snapshot) {
  static const Json kNull;
  return snapshot ? *snapshot : kNull;
}

std::string label_text(const Json& label) { return label.is_string() ? label.get<std::string>() : plain_text(label); }

bool is_word_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_';
}

Json option(const std::string& label_name, const std::string& label, Json value, const std::string& label_name2,
            config::ValueSource type) {
  Json o = Json::object();
  o["label_name"] = label_name;
  o["label"] = label;
  o["value"] = std::move(value);
  o["label_name2"] = label_name2;
  o["type"] = static_cast<int>(type);
  return o;
}

}  // namespace cs::sources
