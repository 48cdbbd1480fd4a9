#include "telemetry/aida64_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cs::telemetry {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

std::string sensor(const std::string& tag, const std::string& id, const std::string& label, const std::string& value) {
  return "<" + tag + "><id>" + id + "</id><label>" + label + "</label><value>" + value + "</value></" + tag + ">";
}

std::string nul_padded(std::string text, std::size_t size = kAida64ReadSize) {
  text.resize(std::max(size, text.size()), '\0');
  return text;
}

// Valid sensor elements filling exactly `size` bytes (the last value padded with digits).
std::string filled_to(std::size_t size) {
  std::string text;
  int n = 0;
  while (text.size() + 200 < size) text += sensor("sys", "S" + std::to_string(n++), "L", "1");
  const std::string head = "<sys><id>LAST</id><label>L</label><value>";
  const std::string tail = "</value></sys>";
  text += head + std::string(size - text.size() - head.size() - tail.size(), '7') + tail;
  return text;
}

std::string nested(int depth, const std::string& inner) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<n>";
    close += "</n>";
  }
  return open + inner + close;
}

struct Case {
  const char* name;
  std::string raw;
  Json sensors;                          // what the collector keeps
  std::vector<std::string> editor_ids;   // label_name2 of the editor's entries, in order
  bool malformed = false;                // both print their XML error line
};

std::vector<Case> cases() {
  const std::string billion_laughs =
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>" +
      sensor("sys", "X", "&c;", "1");
  return {
      {"normal block, any tag names, blanks trimmed, NUL padding",
       nul_padded(sensor("sys", "SCPUCLK", "CPU Clock", "3600") +
                  "\r\n<temp>\n  <id> TCPU </id>\n  <label>\tCPU</label>\n  <value>45 </value>\n</temp>\n" +
                  sensor("pwr", "PCPUPKG", "CPU Package", "12.50")),
       Json::parse(R"({"SCPUCLK": {"label": "CPU Clock", "value": "3600"},
                       "TCPU": {"label": "CPU", "value": "45"},
                       "PCPUPKG": {"label": "CPU Package", "value": "12.50"}})"),
       {"SCPUCLK", "TCPU", "PCPUPKG"}},
      {"AIDA64 not running: only NULs", std::string(kAida64ReadSize, '\0'), Json::object(), {}},
      {"nothing at all", "", Json::object(), {}},
      {"NULs stripped at both ends", std::string(5, '\0') + sensor("sys", "A", "a", "1") + std::string(3, '\0'),
       Json::parse(R"({"A": {"label": "a", "value": "1"}})"), {"A"}},
      {"incomplete elements: missing, empty or blank fields",
       sensor("sys", "A", "a", "") + "<sys><id>B</id><label>b</label></sys>" + sensor("sys", "C", "  ", "3") +
           sensor("sys", "", "d", "4") + "<sys/>" + sensor("sys", "E", "e", "5"),
       Json::parse(R"({"E": {"label": "e", "value": "5"}})"), {"A", "B", "C", "", "", "E"}},
      {"same id twice: the later one wins in place",
       sensor("sys", "A", "first", "1") + sensor("sys", "B", "b", "2") + sensor("sys", "A", "second", "3"),
       Json::parse(R"({"A": {"label": "second", "value": "3"}, "B": {"label": "b", "value": "2"}})"),
       {"A", "B", "A"}},
      {"first child of each name counts, text before a nested element only",
       "<sys><id>A</id><id>B</id><label>x<![CDATA[<y>]]>z</label><value>12<unit>C</unit>34</value></sys>",
       Json::parse(R"({"A": {"label": "x<y>z", "value": "12"}})"), {"A"}},
      {"content longer than 10,240 bytes is cut and fails", filled_to(kAida64ReadSize + 100), Json::object(), {},
       true},
      {"invalid UTF-8 bytes are dropped",
       sensor("sys", "T\xff" "1", "CPU \xc3\xa9\xe2\x82", "4\x80" "5") + sensor("s\xfe", "T2", "\xed\xa0\x80ok", "1"),
       Json::parse(R"({"T1": {"label": "CPU é", "value": "45"}, "T2": {"label": "ok", "value": "1"}})"),
       {"T1", "T2"}},
      {"unclosed element", sensor("sys", "A", "a", "1") + "<sys><id>B</id>", Json::object(), {}, true},
      {"mismatched tags", "<sys><id>A</label></sys>", Json::object(), {}, true},
      {"NUL inside the content", sensor("sys", "A", "a", "1") + std::string(1, '\0') + sensor("sys", "B", "b", "2"),
       Json::object(), {}, true},
      {"a second root closes early", "</root><x/>", Json::object(), {}, true},
      {"deep nesting inside a value", sensor("sys", "A", "a", "7" + nested(1000, "deep")),
       Json::parse(R"({"A": {"label": "a", "value": "7"}})"), {"A"}},
      {"deep nesting never closed", nested(3000, "").substr(0, 3 * 3000), Json::object(), {}, true},
      {"document type with nested entities is refused", billion_laughs, Json::object(), {}, true},
      {"character references decoded, unknown entity kept as written",
       sensor("sys", "&#x41;&lt;", "&amp;&unknown;", "&#49;"),
       Json::parse(R"({"A<": {"label": "&&unknown;", "value": "1"}})"), {"A<"}},
  };
}

TEST(Aida64Parse, CollectorAndEditorReadTheSameBlock) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    RepeatFilter notices;
    CaptureStdout();
    const Json sensors = parse_aida64_data2(c.raw, notices);
    const std::string collector_out = GetCapturedStdout();
    CaptureStdout();
    const Json options = parse_aida64_data(c.raw);
    const std::string editor_out = GetCapturedStdout();

    if (c.malformed) {
      EXPECT_EQ(collector_out.rfind("XML解析错误: ", 0), 0u) << collector_out;
      EXPECT_EQ(std::count(collector_out.begin(), collector_out.end(), '\n'), 1);
      EXPECT_EQ(editor_out, "XML解析错误，数据格式异常\n");
    } else {
      EXPECT_EQ(collector_out, "");
      EXPECT_EQ(editor_out, "");
    }
    EXPECT_EQ(sensors, c.sensors);
    std::vector<std::string> ids;
    for (const Json& o : options) ids.push_back(o.at("label_name2"));
    EXPECT_EQ(ids, c.editor_ids);
  }
}

TEST(Aida64Parse, ContentOfExactlyTheReadSizeKeepsItsLastElement) {
  RepeatFilter notices;
  const Json sensors = parse_aida64_data2(filled_to(kAida64ReadSize) + "<cut/", notices);
  ASSERT_TRUE(sensors.contains("LAST"));
  EXPECT_EQ(sensors["S0"], Json::parse(R"({"label": "L", "value": "1"})"));
}

TEST(Aida64Parse, EditorEntriesCarryEveryFieldInOrder) {
  const Json options = parse_aida64_data(sensor("temp", "TCPU", "CPU", "45") + sensor("temp", "TGPU", "GPU", ""));
  const Json want = Json::parse(R"([
    {"label_name": "AIDA64", "label": "CPU", "value": "45", "label_name2": "TCPU", "type": 4},
    {"label_name": "AIDA64", "label": "GPU", "value": "", "label_name2": "TGPU", "type": 4}])");
  EXPECT_EQ(options, want);
  EXPECT_EQ(options.dump(), want.dump());  // key order as well
}

TEST(Aida64Parse, TextIsCutDecodedAndStripped) {
  struct TextCase {
    std::string raw;
    std::string want;
  };
  const std::vector<TextCase> texts = {
      {std::string("\0\0a\0b\0\0", 7), std::string("a\0b", 3)},
      {"\xc0\x80\xe0\x80\x80\xf4\x90\x80\x80\xf0\x9f\x98\x80 \xf0\x9f\x98", "\xf0\x9f\x98\x80 "},  // overlong, too large, cut short
      {std::string(kAida64ReadSize - 1, 'x') + "\xc3\xa9", std::string(kAida64ReadSize - 1, 'x')},  // split at the cut
  };
  for (const TextCase& t : texts) EXPECT_EQ(aida64_text(t.raw), t.want);
}

}  // namespace
}  // namespace cs::telemetry
