// Where an element's pictures are named: its own `pic` and the places its kind adds.
#include "elements/element_kind.h"

namespace cs::elements {

PicturePlaces picture_places(const Json& element) {
  PicturePlaces out{Json::json_pointer()};
  if (!element.is_object()) return out;
  auto mode = element.find("mode");
  const ElementKind* kind = mode == element.end() ? nullptr : element_kind(*mode);
  if (kind && kind->more_pictures) kind->more_pictures(element, out);
  return out;
}

std::vector<std::string> picture_names(const Json& element) {
  std::vector<std::string> names;
  for (const Json::json_pointer& place : picture_places(element)) {
    if (!element.contains(place)) continue;
    const Json& holder = element.at(place);
    if (!holder.is_object()) continue;
    auto pic = holder.find("pic");
    if (pic != holder.end() && pic->is_string() && !pic->get_ref<const std::string&>().empty()) {
      names.push_back(pic->get<std::string>());
    }
  }
  return names;
}

}  // namespace cs::elements
