#include "power/power_request.h"

#include <optional>

namespace cs::power {
namespace {

// A single decimal digit between low and high; nothing else is a number here.
std::optional<long long> digit_in(std::string_view word, long long low, long long high) {
  if (word.size() != 1 || word[0] < '0' || word[0] > '9') return std::nullopt;
  const long long n = word[0] - '0';
  if (n < low || n > high) return std::nullopt;
  return n;
}

}  // namespace

std::variant<PowerRequest, RefusedRequest> parse_power_request(std::string_view line) {
  constexpr std::string_view verb = "apply ";
  if (line.size() + 1 > kMaxRequestBytes) return RefusedRequest{"request too long"};
  if (line.substr(0, verb.size()) != verb) return RefusedRequest{"unknown request"};
  const std::string_view rest = line.substr(verb.size());
  const std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) return RefusedRequest{"expected: apply <mode> <model>"};
  const std::string_view mode_word = rest.substr(0, space);
  const std::string_view model_word = rest.substr(space + 1);
  const auto mode = digit_in(mode_word, stored_number(PowerMode::balance), stored_number(PowerMode::watts10));
  if (!mode) return RefusedRequest{"unknown power mode"};
  const auto model = digit_in(model_word, stored_number(ModelType::first), stored_number(ModelType::second));
  if (!model) return RefusedRequest{"unknown model type"};
  return PowerRequest{power_mode(*mode), model_type(*model)};
}

std::string power_request_line(PowerMode mode, ModelType model) {
  return "apply " + std::to_string(stored_number(mode)) + " " + std::to_string(stored_number(model)) + "\n";
}

}  // namespace cs::power
