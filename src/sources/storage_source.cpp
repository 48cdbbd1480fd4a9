// The disk lists: storage labels such as storage_ssd[0]['temperature'], read
// from the flat table or the separately published lists.
#include "sources/catalogue.h"
#include "sources/source_parts.h"
#include "sources/source_unit.h"

#include "foundation/console.h"
#include "foundation/text_trim.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

namespace cs::sources {
namespace storage_source {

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

// The flat table with the separately published disk lists standing in for
// lists the table itself does not carry.
Json storage_view(const JsonSnapshot& flat_snapshot, const telemetry::TelemetryTables& tables, const std::string& name) {
  const Json& flat = table_or_null(flat_snapshot);
  if (flat.is_object() && flat.contains(name)) return Json::object({{name, flat.at(name)}});
  const JsonSnapshot& separate = name == "storage_ssd" ? tables.storage_ssd
                                 : name == "storage_hdd" ? tables.storage_hdd
                                                         : JsonSnapshot();
  if (separate) return Json::object({{name, *separate}});
  return Json::object();
}

Value resolve(const Json& element, ResolveInputs& in) {
  const std::string label = label_text(elements::field(element, "label"));
  const JsonSnapshot& flat = flat_table(in.system, in.tables);
  const std::optional<StorageLabel> parsed = parsed_label(in.caches.storage, label, parse_storage_label);
  if (!parsed) {
    say("type2标签解析失败: " + label);
    return 0;
  }
  try {
    return lookup_storage(storage_view(flat, in.tables, parsed->table), *parsed);
  } catch (const std::exception& e) {
    say(std::string("type2错误: ") + e.what());
    return 0;
  }
}

Json table_options(const CatalogueTables&) { return storage_options(); }

}  // namespace storage_source

std::optional<Json> parse_subpath2(std::string_view text) { return storage_source::LiteralReader(text).read_all(); }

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
  if (!keys || storage_source::is_falsy(*keys)) return std::nullopt;
  return StorageLabel{std::string(name), index, std::move(*keys)};
}

Json lookup_storage(const Json& flat_table, const StorageLabel& label) {
  if (!flat_table.is_object() || !flat_table.contains(label.table)) {
    throw LabelError(storage_source::in_quotes(label.table));
  }
  const Json& list = flat_table.at(label.table);
  if (!list.is_array()) {
    throw LabelError("'" + storage_source::literal_type_word(list) + "' object is not subscriptable");
  }
  if (label.index >= static_cast<long long>(list.size())) return 0;
  if (!label.keys.is_array()) throw LabelError("key list is not a list: " + label.keys.dump());
  const Json* cur = &list.at(static_cast<std::size_t>(label.index));
  for (const Json& key : label.keys) {
    if (cur->is_object()) {
      std::string k = key.is_string() ? key.get<std::string>() : key.dump();
      if (!key.is_string() || !cur->contains(k)) throw LabelError(key.is_string() ? storage_source::in_quotes(k) : k);
      cur = &cur->at(k);
    } else if (cur->is_array()) {
      if (!key.is_number_integer()) {
        throw LabelError("list indices must be integers or slices, not " + storage_source::literal_type_word(key));
      }
      long long i = key.get<long long>();
      const long long n = static_cast<long long>(cur->size());
      if (i < 0) i += n;
      if (i < 0 || i >= n) throw LabelError("list index out of range");
      cur = &cur->at(static_cast<std::size_t>(i));
    } else {
      throw LabelError("'" + storage_source::literal_type_word(*cur) + "' object is not subscriptable");
    }
  }
  return *cur;
}

Json storage_options() {
  Json out = Json::array();
  auto block = [&](const char* kind, const char* table, int count) {
    for (const char* what : {"temperature", "used"}) {
      for (int i = 1; i <= count; ++i) {
        std::string name = fmt::format("{}{} {}", kind, i, std::string(what) == "temperature" ? "temp" : "used");
        std::string label = fmt::format("{}[{}]['{}']", table, i - 1, what);
        std::string value = fmt::format("{}.{}", std::string(what) == "temperature" ? 40 : 50, i);
        out.push_back(option(name, label, value, "", config::ValueSource::storage));
      }
    }
  };
  block("SSD", "storage_ssd", 5);
  block("HDD", "storage_hdd", 6);
  return out;
}

extern const SourceUnit storage_source_unit{
    .type = config::ValueSource::storage,
    .name = "storage",
    .resolve = storage_source::resolve,
    .table_options = storage_source::table_options,
};

}  // namespace cs::sources
