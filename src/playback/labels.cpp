#include "playback/labels.h"

#include "foundation/text_trim.h"

#include "foundation/console.h"
#include "foundation/value_text.h"

#include <cctype>
#include <charconv>

namespace cs::playback {
namespace {


// Letters, digits, underscore, and every byte of a non-ASCII character.
bool is_word_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_';
}

std::string in_quotes(std::string_view s) { return "'" + std::string(s) + "'"; }

// A small reader of literals: lists, tuples, quoted texts, numbers, True, False, None.
class LiteralReader {
 public:
  explicit LiteralReader(std::string_view s) : s_(s) {}
  static constexpr int kMaxDepth = 64;

  std::optional<Json> read_all() {
    auto v = value();
    skip();
    if (!v || pos_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  std::optional<Json> value() {
    skip();
    if (pos_ >= s_.size()) return std::nullopt;
    const char c = s_[pos_];
    if (c == '[' || c == '(') return sequence(c == '[' ? ']' : ')');
    if (c == '\'' || c == '"') return text(c);
    if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) return number();
    for (auto [word, v] : {std::pair{"True", Json(true)}, {"False", Json(false)}, {"None", Json(nullptr)}}) {
      const std::string_view w(word);
      if (s_.substr(pos_, w.size()) == w && (pos_ + w.size() == s_.size() || !is_word_byte(s_[pos_ + w.size()]))) {
        pos_ += w.size();
        return v;
      }
    }
    return std::nullopt;
  }

  std::optional<Json> sequence(char close) {
    // Nested lists deeper than any label needs are no literal (and never reach the stack's end).
    struct Depth {
      int& d;
      ~Depth() { --d; }
    } depth{++depth_};
    if (depth_ > kMaxDepth) return std::nullopt;
    ++pos_;
    Json items = Json::array();
    bool trailing_comma = false;
    while (true) {
      skip();
      if (pos_ >= s_.size()) return std::nullopt;
      if (s_[pos_] == close) {
        ++pos_;
        break;
      }
      auto item = value();
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      skip();
      trailing_comma = false;
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        trailing_comma = true;
        continue;
      }
      skip();
      if (pos_ >= s_.size() || s_[pos_] != close) return std::nullopt;
    }
    // (x) is x itself; (x,) and () are tuples.
    if (close == ')' && items.size() == 1 && !trailing_comma) return items[0];
    return items;
  }

  std::optional<Json> text(char quote) {
    ++pos_;
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != quote) {
      char c = s_[pos_++];
      if (c == '\\' && pos_ < s_.size()) {
        char n = s_[pos_++];
        switch (n) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case '0': out += '\0'; break;
          case '\\': case '\'': case '"': out += n; break;
          default: out += '\\'; out += n;
        }
        continue;
      }
      if (c == '\n') return std::nullopt;
      out += c;
    }
    if (pos_ >= s_.size()) return std::nullopt;
    ++pos_;
    return Json(out);
  }

  std::optional<Json> number() {
    std::size_t start = pos_;
    bool negative = false;
    while (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) {
      if (s_[pos_] == '-') negative = !negative;
      ++pos_;
      skip();
    }
    std::size_t digits_start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.' ||
                                ((s_[pos_] == '-' || s_[pos_] == '+') && (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E')))) {
      ++pos_;
    }
    std::string_view body = s_.substr(digits_start, pos_ - digits_start);
    if (body.empty()) {
      pos_ = start;
      return std::nullopt;
    }
    if (body.find_first_of(".eE") == std::string_view::npos) {
      long long v = 0;
      auto r = std::from_chars(body.data(), body.data() + body.size(), v);
      if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
      return Json(negative ? -v : v);
    }
    double d = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), d);
    if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
    return Json(negative ? -d : d);
  }

  void skip() {
    while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
  }

  int depth_ = 0;
  std::string_view s_;
  std::size_t pos_ = 0;
};

bool is_falsy(const Json& v) {
  if (v.is_array() || v.is_string()) return v.empty();
  if (v.is_number()) return v.get<double>() == 0.0;
  if (v.is_boolean()) return !v.get<bool>();
  return v.is_null();
}

// Reads a key as an integer: optional sign, decimal digits, blanks around.
std::optional<long long> key_as_integer(std::string_view key) {
  std::string_view s = trim_view(key);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  long long v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

long long positive_mod(long long a, long long n) {
  long long m = a % n;
  return m < 0 ? m + n : m;
}

std::string literal_type_word(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return "str";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "float";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::null: return "NoneType";
    case Json::value_t::array: return "list";
    default: return "dict";
  }
}

}  // namespace

std::optional<Json> parse_subpath2(std::string_view text) { return LiteralReader(text).read_all(); }

std::optional<StorageLabel> parse_storage_label(std::string_view label) {
  // ^([^\[\]]+?)\[(\d+)\](.*)$ : the table name runs up to the first "[".
  const std::size_t open = label.find('[');
  if (open == 0 || open == std::string_view::npos) return std::nullopt;
  std::string_view name = label.substr(0, open);
  if (name.find(']') != std::string_view::npos) return std::nullopt;
  const std::size_t close = label.find(']', open);
  if (close == std::string_view::npos || close == open + 1) return std::nullopt;
  std::string_view digits = label.substr(open + 1, close - open - 1);
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (label.find('\n', close) != std::string_view::npos) return std::nullopt;
  long long index = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (r.ec != std::errc()) return std::nullopt;
  auto keys = parse_subpath2(trim_view(label.substr(close + 1)));
  if (!keys || is_falsy(*keys)) return std::nullopt;
  return StorageLabel{std::string(name), index, std::move(*keys)};
}

Json lookup_storage(const Json& flat_table, const StorageLabel& label) {
  if (!flat_table.is_object() || !flat_table.contains(label.table)) throw LabelError(in_quotes(label.table));
  const Json& list = flat_table.at(label.table);
  if (!list.is_array()) throw LabelError("'" + literal_type_word(list) + "' object is not subscriptable");
  if (label.index >= static_cast<long long>(list.size())) return 0;
  if (!label.keys.is_array()) throw LabelError("key list is not a list: " + label.keys.dump());
  const Json* cur = &list.at(static_cast<std::size_t>(label.index));
  for (const Json& key : label.keys) {
    if (cur->is_object()) {
      std::string k = key.is_string() ? key.get<std::string>() : key.dump();
      if (!key.is_string() || !cur->contains(k)) throw LabelError(key.is_string() ? in_quotes(k) : k);
      cur = &cur->at(k);
    } else if (cur->is_array()) {
      if (!key.is_number_integer()) {
        throw LabelError("list indices must be integers or slices, not " + literal_type_word(key));
      }
      long long i = key.get<long long>();
      const long long n = static_cast<long long>(cur->size());
      if (i < 0) i += n;
      if (i < 0 || i >= n) throw LabelError("list index out of range");
      cur = &cur->at(static_cast<std::size_t>(i));
    } else {
      throw LabelError("'" + literal_type_word(*cur) + "' object is not subscriptable");
    }
  }
  return *cur;
}

std::vector<std::string> parse_hardware_label(std::string_view label) {
  std::vector<std::string> keys;
  std::size_t i = 0;
  while (i < label.size()) {
    const char c = label[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = label.find(c, i + 1);
      if (end == std::string_view::npos) {  // an unpaired quote is punctuation
        ++i;
        continue;
      }
      std::string_view inside = trim_view(label.substr(i + 1, end - i - 1));
      if (inside.empty()) throw LabelError("标签解析错误: 空引号键");
      keys.emplace_back(inside);
      i = end + 1;
    } else if (is_word_byte(c)) {
      std::size_t end = i;
      while (end < label.size() && is_word_byte(label[end])) ++end;
      std::string_view word = label.substr(i, end - i);
      if (std::isdigit(static_cast<unsigned char>(word[0]))) {
        throw LabelError("标签解析错误: 无效键名格式: " + std::string(word));
      }
      keys.emplace_back(word);
      i = end;
    } else {
      ++i;
    }
  }
  if (keys.empty()) throw LabelError("标签解析错误: 无效标签格式");
  return keys;
}

Json get_hardware_value(const Json& tree, const std::vector<std::string>& keys) {
  const Json* cur = &tree;
  for (const auto& k : keys) {
    if (!cur->is_object() || !cur->contains(k)) return 0.0;
    cur = &cur->at(k);
  }
  return *cur;
}

std::optional<SensorLabel> parse_sensor_label(std::string_view label) {
  // ^([\w-]+)\['([^']+)'\]$
  std::size_t i = 0;
  while (i < label.size() && (is_word_byte(label[i]) || label[i] == '-')) ++i;
  if (i == 0 || label.substr(i, 2) != "['") return std::nullopt;
  const std::size_t start = i + 2;
  const std::size_t end = label.find('\'', start);
  if (end == std::string_view::npos || end == start) return std::nullopt;
  if (label.substr(end) != "']") return std::nullopt;
  return SensorLabel{std::string(label.substr(0, i)), std::string(label.substr(start, end - start))};
}

Json get_sensor_value(const SensorLabel& label, const Json& table) {
  if (!table.is_object() || !table.contains(label.id)) {
    say("未找到ID: " + label.id);
    return 0;
  }
  const Json& entry = table.at(label.id);
  std::string entry_label = entry.is_object() && entry.contains("label") ? plain_text(entry.at("label")) : "";
  if (entry_label != label.display) {
    say("标签不匹配: " + entry_label + " ≠ " + label.display);
    return 0;
  }
  return entry.is_object() && entry.contains("value") ? entry.at("value") : Json(0);
}

std::optional<SnapshotQuery> parse_query(std::string_view query) {
  const std::size_t open = query.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view section = trim_view(query.substr(0, open));
  std::string_view label = query.substr(open + 1);
  while (!label.empty() && label.back() == ']') label.remove_suffix(1);
  label = trim_view(label);
  while (!label.empty() && label.front() == '\'') label.remove_prefix(1);
  while (!label.empty() && label.back() == '\'') label.remove_suffix(1);
  while (!label.empty() && label.front() == '"') label.remove_prefix(1);
  while (!label.empty() && label.back() == '"') label.remove_suffix(1);
  return SnapshotQuery{std::string(section), std::string(label)};
}

Json get_current_value(const Json& snapshot, const SnapshotQuery& query) {
  if (!snapshot.is_object() || !snapshot.contains(query.section)) return 0.0;
  const Json& entries = snapshot.at(query.section);
  if (!entries.is_array()) return 0.0;
  for (const Json& e : entries) {
    if (e.is_object() && e.contains("label") && e.at("label").is_string() &&
        e.at("label").get_ref<const std::string&>() == query.label) {
      return e.contains("current") ? e.at("current") : Json(0.0);
    }
  }
  return 0.0;
}

std::vector<std::string> parse_nested_key(std::string_view path) {
  std::vector<std::string> keys;
  std::string piece;
  for (char c : path) {
    if (c == ']' || c == '\'' || c == '"') continue;
    if (c == '.' || c == '[') {
      if (!piece.empty()) keys.push_back(std::move(piece));
      piece.clear();
      continue;
    }
    piece += c;
  }
  if (!piece.empty()) keys.push_back(std::move(piece));
  return keys;
}

Json get_nested_value(const Json& document, const std::vector<std::string>& keys, telemetry::HttpGetRecord& record,
                      bool shuaxin, std::mt19937_64& rng) {
  const Json* cur = &document;
  for (const auto& key : keys) {
    if (cur->is_null()) return nullptr;
    if (cur->is_array()) {
      auto k = key_as_integer(key);
      if (!k) return nullptr;
      const long long n = static_cast<long long>(cur->size());
      long long index = 0;
      if (*k == -1) {
        index = n - 1;
      } else if (*k == -2) {
        if (n == 0) return nullptr;
        if (shuaxin) {
          record.cycle_indices = positive_mod(record.cycle_indices, n) + 1;
          index = record.cycle_indices - 1;
        } else {
          index = positive_mod(record.cycle_indices - 1, n);
        }
      } else if (*k == -3) {
        if (n == 0) return nullptr;
        if (shuaxin) {
          std::uniform_int_distribution<long long> pick(0, n - 1);
          record.cycle_indices = pick(rng);
          index = record.cycle_indices;
        } else {
          index = positive_mod(record.cycle_indices, n);
        }
      } else {
        index = *k < 0 ? n + *k : *k;
      }
      if (index < 0 || index >= n) return nullptr;
      cur = &(*cur)[static_cast<std::size_t>(index)];
    } else if (cur->is_object()) {
      auto it = cur->find(key);
      if (it == cur->end()) return nullptr;
      cur = &*it;
    } else {
      return nullptr;
    }
  }
  return *cur;
}

Json get_chip_value(const Json& sensors_data, std::string_view label) {
  const std::size_t sep = label.find("__");
  if (sep == std::string_view::npos) return 0;
  std::string chip(label.substr(0, sep));
  std::string feature(label.substr(sep + 2));
  if (feature.find("__") != std::string::npos) return 0;
  if (!sensors_data.is_object() || !sensors_data.contains(chip)) return 0;
  const Json& features = sensors_data.at(chip);
  if (!features.is_object() || !features.contains(feature)) return 0;
  return features.at(feature);
}

}  // namespace cs::playback
