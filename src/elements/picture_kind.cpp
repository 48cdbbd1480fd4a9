// A picture by value: the first of its pictures whose condition the value
// meets (up to a number, equal to a text, or anything else), drawn at its own
// size with its alpha, its top-left at the element's position. A missing value
// (none, or the empty text) shows nothing.
#include "elements/element_fields.h"
#include "elements/element_kind.h"
#include "foundation/json_values.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace cs::elements {
namespace picture_element {

// Most rows an element keeps; the longest text a row compares with, and the
// longest picture name, in bytes.
constexpr std::size_t kMaxRows = 32;
constexpr std::size_t kMaxEqualsBytes = 256;
constexpr std::size_t kMaxNameBytes = 255;

constexpr FieldSpec kFields[] = {
    {.key = "pictures", .type = FieldType::picture_list, .label = "value_pictures", .max = kMaxRows,
     .fallback = "[]", .wide = true},
};

enum class Condition { up_to, equals, otherwise };

struct Row {
  Condition condition = Condition::otherwise;
  double up_to = 0;
  Json up_to_record;  // as the record keeps it: a number as it came (5 stays 5)
  std::string equals;
  std::string pic;
};

// Why a row cannot be kept; a stored row is then left out, a sent one refused.
struct RowFault {
  std::string what;
};

std::string row_name(std::size_t index) { return "row " + std::to_string(index + 1) + " of 'pictures'"; }

// One row as a record holds it. A stored row is read leniently: a numeric
// text for `upTo`, a number for `equals`, a `pic` of another type as none.
std::optional<Row> read_row(const Json& entry, std::size_t index, Origin origin, RowFault& fault) {
  const bool sent = origin == Origin::sent;
  auto refuse = [&](const std::string& why) {
    fault.what = row_name(index) + " " + why;
    return std::optional<Row>();
  };
  if (!entry.is_object()) return refuse("is not an object");
  Row row;
  auto up_to = entry.find("upTo");
  auto equals = entry.find("equals");
  if (up_to != entry.end() && equals != entry.end() && sent) return refuse("has both 'upTo' and 'equals'");
  if (up_to != entry.end()) {
    std::optional<double> limit;
    if (up_to->is_number()) limit = up_to->get<double>();
    else if (!sent && up_to->is_string()) limit = parse_float(up_to->get_ref<const std::string&>());
    if (!limit || !std::isfinite(*limit)) return refuse("has an 'upTo' that is not a number");
    row.condition = Condition::up_to;
    row.up_to = *limit;
    row.up_to_record = up_to->is_number() ? *up_to : Json(*limit);
  } else if (equals != entry.end()) {
    if (equals->is_string()) row.equals = equals->get<std::string>();
    else if (!sent && (equals->is_number() || equals->is_boolean())) row.equals = plain_text(*equals);
    else return refuse("has an 'equals' that is not a text");
    if (row.equals.size() > kMaxEqualsBytes) {
      return refuse("has an 'equals' longer than " + std::to_string(kMaxEqualsBytes) + " bytes");
    }
    row.condition = Condition::equals;
  }
  if (auto pic = entry.find("pic"); pic != entry.end()) {
    if (pic->is_string() && pic->get_ref<const std::string&>().size() <= kMaxNameBytes) {
      row.pic = pic->get<std::string>();
    } else if (sent) {
      return refuse("has a 'pic' that is not a picture name");
    }
  }
  return row;
}

// The rows of a record's `pictures`. Stored: what cannot be read is left out,
// and so is everything after the first row without a condition (it is never
// reached) and after kMaxRows. Sent: any of that is refused (ValueTypeError).
std::vector<Row> read_rows(const Json& element, Origin origin) {
  std::vector<Row> rows;
  auto list = element.find("pictures");
  if (list == element.end()) return rows;
  const bool sent = origin == Origin::sent;
  if (!list->is_array()) {
    if (sent) throw ValueTypeError("'pictures' is not a list");
    return rows;
  }
  if (sent && list->size() > kMaxRows) {
    throw ValueTypeError("'pictures' has more than " + std::to_string(kMaxRows) + " rows");
  }
  for (std::size_t i = 0; i < list->size() && rows.size() < kMaxRows; ++i) {
    if (!rows.empty() && rows.back().condition == Condition::otherwise) {
      if (sent) throw ValueTypeError(row_name(i - 1) + " has no condition but is not the last");
      break;
    }
    RowFault fault;
    std::optional<Row> row = read_row((*list)[i], i, origin, fault);
    if (row) rows.push_back(std::move(*row));
    else if (sent) throw ValueTypeError(fault.what);
  }
  return rows;
}

Json row_record(const Row& row) {
  Json out = Json::object();
  if (row.condition == Condition::up_to) out["upTo"] = row.up_to_record;
  if (row.condition == Condition::equals) out["equals"] = row.equals;
  out["pic"] = row.pic;
  return out;
}

void normalise(const Json& element, Json& out, Origin origin) {
  Json rows = Json::array();
  for (const Row& row : read_rows(element, origin)) rows.push_back(row_record(row));
  out["pictures"] = std::move(rows);
}

// Every row, in order, names a picture (those read leniently and those not).
void more_pictures(const Json& element, PicturePlaces& out) {
  auto list = element.find("pictures");
  if (list == element.end() || !list->is_array()) return;
  for (std::size_t i = 0; i < list->size() && i < kMaxRows; ++i) {
    out.push_back(Json::json_pointer("/pictures/" + std::to_string(i)));
  }
}

bool fits(const Row& row, const Value& value) {
  switch (row.condition) {
    case Condition::otherwise: return true;
    case Condition::equals: return plain_text(value) == row.equals;
    case Condition::up_to: {
      if (value.is_boolean()) return false;
      std::optional<double> v;
      if (value.is_number()) v = value.get<double>();
      else if (value.is_string()) v = parse_float(value.get_ref<const std::string&>());
      return v && *v <= row.up_to;
    }
  }
  return false;
}

void draw(Canvas& canvas, const Json& el, const Value& value) {
  try {
    // Absent, or the empty text of a source that has not answered yet.
    if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) {
      canvas.say("图片元素没有值，不显示图片");
      return;
    }
    const std::vector<Row> rows = read_rows(el, Origin::stored);
    const Row* chosen = nullptr;
    for (const Row& row : rows) {
      if (fits(row, value)) {
        chosen = &row;
        break;
      }
    }
    if (!chosen) {
      canvas.say("没有与当前值相符的图片: " + plain_text(value));
      return;
    }
    canvas.end_text_run();
    if (chosen->pic.empty()) {
      canvas.say("pic图片为空");
      return;
    }
    const int x = trunc_int(css_to_actual(field(el, "x")));
    const int y = trunc_int(css_to_actual(field(el, "y")));
    PictureImage picture;
    try {
      picture = canvas.picture(PictureFolder::user, chosen->pic);
    } catch (const std::exception& e) {
      canvas.failed("图片加载失败: " + chosen->pic + " 错误信息: " + e.what());
      return;
    }
    canvas.show_picture(picture, raster::Box{0, 0, picture->width, picture->height}, x, y);
  } catch (const std::exception& e) {
    canvas.failed(std::string("图片绘制失败: ") + e.what());
  }
}

}  // namespace picture_element

extern const ElementKind picture_kind{
    .mode = ElementMode::picture,
    .name = "picture_by_value",
    .sketch = "picture",
    .fields = picture_element::kFields,
    .normalise = picture_element::normalise,
    .draw = picture_element::draw,
    .built_in_picture = true,
    .more_pictures = picture_element::more_pictures,
};

}  // namespace cs::elements
