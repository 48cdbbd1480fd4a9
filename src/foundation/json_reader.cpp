#include "foundation/json_reader.h"

#include "foundation/file_read.h"

#include <optional>
#include <string>

namespace cs {
namespace {

// Builds the document like the library's own reader and stops at the first
// object or array that would pass the depth limit.
class GuardedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  GuardedBuilder(Json& out, std::size_t max_depth) : dom_(out, false), max_depth_(max_depth) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(string_t& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ > max_depth_) {
      error_ = "JSON nested deeper than " + std::to_string(max_depth_) + " levels";
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::string error_;
};

// Counts the top-level entries whose values ended, on top of GuardedBuilder.
class PrefixBuilder : public GuardedBuilder {
 public:
  using GuardedBuilder::GuardedBuilder;

  bool null() { return whole(GuardedBuilder::null()); }
  bool boolean(bool v) { return whole(GuardedBuilder::boolean(v)); }
  bool number_integer(number_integer_t v) { return whole(GuardedBuilder::number_integer(v)); }
  bool number_unsigned(number_unsigned_t v) { return whole(GuardedBuilder::number_unsigned(v)); }
  bool number_float(number_float_t v, const string_t& s) { return whole(GuardedBuilder::number_float(v, s)); }
  bool string(string_t& v) { return whole(GuardedBuilder::string(v)); }
  bool binary(binary_t& v) { return whole(GuardedBuilder::binary(v)); }
  bool start_object(std::size_t n) {
    ++level_;
    return GuardedBuilder::start_object(n);
  }
  bool end_object() {
    --level_;
    return whole(GuardedBuilder::end_object());
  }
  bool start_array(std::size_t n) {
    ++level_;
    return GuardedBuilder::start_array(n);
  }
  bool end_array() {
    --level_;
    return whole(GuardedBuilder::end_array());
  }
  bool key(string_t& k) {
    if (level_ == 1) reading_key_ = k;
    return GuardedBuilder::key(k);
  }

  // Elements of a top-level array that ended.
  std::size_t whole_elements() const { return whole_; }
  // The member of a top-level object whose value had not ended, if any.
  const std::optional<std::string>& unfinished_key() const { return reading_key_; }

 private:
  bool whole(bool ok) {
    if (ok && level_ == 1) {
      ++whole_;
      reading_key_.reset();
    }
    return ok;
  }

  std::size_t level_ = 0;
  std::size_t whole_ = 0;
  std::optional<std::string> reading_key_;
};

}  // namespace

Outcome<Json> read_json_prefix(std::string_view text, const JsonLimits& limits) {
  text = text.substr(0, limits.max_bytes);
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || (text[start] != '{' && text[start] != '[')) {
    return Outcome<Json>::failure("the text does not begin with an object or a list");
  }
  Json out;
  PrefixBuilder builder(out, limits.max_depth);
  Json::sax_parse(text.begin(), text.end(), &builder);
  if (!out.is_object() && !out.is_array()) return Outcome<Json>::failure("nothing whole at the text's start");
  // The entry being read when the fault came is dropped.
  if (out.is_array()) {
    while (out.size() > builder.whole_elements()) out.erase(out.size() - 1);
  } else if (builder.unfinished_key()) {
    out.erase(*builder.unfinished_key());
  }
  return Outcome<Json>::success(std::move(out));
}

Outcome<Json> read_json(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.max_bytes) {
    return Outcome<Json>::failure("JSON document larger than " + std::to_string(limits.max_bytes) + " bytes");
  }
  Json out;
  GuardedBuilder builder(out, limits.max_depth);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok || out.is_discarded()) {
    return Outcome<Json>::failure(builder.error().empty() ? "invalid JSON" : builder.error());
  }
  return Outcome<Json>::success(std::move(out));
}

Outcome<Json> read_json_file(const std::filesystem::path& path, const JsonLimits& limits) {
  Outcome<std::string> text = read_file(path, limits.max_bytes);
  if (!text) return Outcome<Json>::failure(text.error());
  return read_json(text.value(), limits);
}

}  // namespace cs
