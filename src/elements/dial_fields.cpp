#include "elements/dial_fields.h"

#include "elements/element_fields.h"
#include "foundation/value_text.h"

#include <exception>

namespace cs::elements {

std::optional<Turn> read_turn(Canvas& canvas, const Json& element, const char* refusal) {
  static const Json clockwise = 1;
  const long long direction = read_int(field_or(element, "direction", clockwise));
  if (direction != 1 && direction != 2) {
    canvas.say(refusal);
    return std::nullopt;
  }
  return static_cast<Turn>(direction);
}

Centre read_centre(const Json& element) {
  const int x = trunc_int(css_to_actual(field(element, "x")));
  const int y = trunc_int(css_to_actual(field(element, "y")));
  return {x, y};
}

PictureImage load_element_picture(Canvas& canvas, PictureFolder folder, const std::string& name, const char* joint) {
  try {
    return canvas.picture(folder, name);
  } catch (const std::exception& e) {
    canvas.failed("图片加载失败: " + name + joint + e.what());
    return nullptr;
  }
}

std::optional<NamedPicture> read_dial_picture(Canvas& canvas, const Json& element, const char* joint) {
  std::string name = plain_text(field(element, "pic"));
  if (name.empty()) {
    canvas.say("pic图片为空");
    return std::nullopt;
  }
  PictureImage image = load_element_picture(canvas, PictureFolder::user, name, joint);
  if (!image) return std::nullopt;
  return NamedPicture{std::move(name), std::move(image)};
}

}  // namespace cs::elements
