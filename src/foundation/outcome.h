#pragma once
// A result or the reason there is none. Readers of outside input return one
// instead of throwing, so a refusal is an ordinary value the caller looks at.
#include <optional>
#include <string>
#include <utility>

namespace cs {

template <class T>
class Outcome {
 public:
  static Outcome success(T value) {
    Outcome o;
    o.value_ = std::move(value);
    return o;
  }
  static Outcome failure(std::string why) {
    Outcome o;
    o.error_ = std::move(why);
    return o;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T take() { return std::move(*value_); }
  // Empty when ok().
  const std::string& error() const { return error_; }

 private:
  Outcome() = default;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace cs
