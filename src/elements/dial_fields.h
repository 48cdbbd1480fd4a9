#pragma once
// What the fan and the pointer read alike before they draw: the way they turn,
// the centre they turn about and their picture. Each kind reads its angle and
// value ranges itself: the fan needs them, the pointer has defaults.
#include "elements/canvas.h"
#include "foundation/json.h"

#include <optional>
#include <string>

namespace cs::elements {

// The stored `direction` of a fan or a pointer.
enum class Turn { clockwise = 1, counter_clockwise = 2 };

// `direction` (1 when absent); nothing after saying refusal when it is neither
// 1 nor 2. A value that is not a number throws FieldError.
std::optional<Turn> read_turn(Canvas& canvas, const Json& element, const char* refusal);

// (`x`, `y`) in whole frame pixels; throws MissingField or FieldError.
struct Centre {
  int x = 0;
  int y = 0;
};
Centre read_centre(const Json& element);

// A picture an element names, loaded from folder; null after failing the
// element with "图片加载失败: ", the name, joint and the reason.
PictureImage load_element_picture(Canvas& canvas, PictureFolder folder, const std::string& name, const char* joint);

// The element's `pic`, loaded from the user's pictures (a missing `pic` throws
// MissingField); nothing after saying "pic图片为空" for an empty name, or after
// a failed load as above.
struct NamedPicture {
  std::string name;
  PictureImage image;
};
std::optional<NamedPicture> read_dial_picture(Canvas& canvas, const Json& element, const char* joint);

}  // namespace cs::elements
