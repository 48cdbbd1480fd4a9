#include "foundation/json_reader.h"

#include "foundation/file_read.h"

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

}  // namespace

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
