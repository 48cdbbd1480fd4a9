#pragma once
// A result or the reason there is none. Readers of outside input return one
// instead of throwing, so a refusal is an ordinary value the caller looks at.
#include <optional>
#include <stdexcept>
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
  // The value; asking a failure for one is a fault of the caller, refused with
  // std::logic_error naming the failure (the caller's loop reports it and goes on).
  T& value() {
    require_value();
    return *value_;
  }
  const T& value() const {
    require_value();
    return *value_;
  }
  T take() {
    require_value();
    return std::move(*value_);
  }
  // Empty when ok().
  const std::string& error() const { return error_; }

 private:
  Outcome() = default;
  void require_value() const {
    if (!value_) throw std::logic_error("the value of a failed outcome was asked for: " + error_);
  }

  std::optional<T> value_;
  std::string error_;
};

}  // namespace cs
