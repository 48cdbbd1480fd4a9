#include "foundation/json_reader.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>


namespace cs {
namespace {

std::string nested(std::size_t depth, const char* open = "[", const char* close = "]") {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(JsonReader, RefusesHostileDocumentsWithAReason) {
  const JsonLimits limits{1u << 20, 8};
  struct Case {
    std::string text;
    const char* reason;  // part of the error text
  };
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += "{\"a\":";
  const std::vector<Case> cases{
      {nested(100000), "nested deeper than 8"},    // would overflow the stack if built naively
      {nested(9), "nested deeper than 8"},
      {deep_objects, "nested deeper than 8"},      // unterminated as well: depth is seen first
      {"[" + std::string(1u << 20, ' ') + "]", "larger than 1048576"},
      {"{\"a\": 1,}", "parse error"},
      {"[1] x", "parse error"},
      {"", "parse error"},
      {"\"\\ud800\"", "parse error"},              // lone surrogate
  };
  for (const Case& c : cases) {
    Outcome<Json> r = read_json(c.text, limits);
    ASSERT_FALSE(r.ok()) << c.text.substr(0, 40);
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }
}

TEST(JsonReader, AcceptsDocumentsWithinTheLimits) {
  const JsonLimits limits{1024, 8};
  Outcome<Json> at_limit = read_json(nested(8), limits);
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  // Strings may hold brackets; they do not count as nesting.
  Outcome<Json> text = read_json(R"({"b": "[[[[[[[[[[[[", "k": [1, 2.5, null, true]})", limits);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value()["k"][1], 2.5);
  // Key order is kept, as in the stored files.
  Outcome<Json> ordered = read_json(R"({"z": 1, "a": 2})", limits);
  ASSERT_TRUE(ordered.ok());
  EXPECT_EQ(ordered.value().begin().key(), "z");
}

TEST(JsonReader, FilesAreReadWithinTheSizeLimit) {
  test::TempDir dir;
  const auto small = dir.path() / "small.json";
  const auto big = dir.path() / "big.json";
  test::write_text(small, R"({"a": [1]})");
  test::write_text(big, "[" + std::string(5000, ' ') + "]");
  const JsonLimits limits{4096};
  EXPECT_TRUE(read_json_file(small, limits).ok());
  Outcome<Json> too_big = read_json_file(big, limits);
  ASSERT_FALSE(too_big.ok());
  EXPECT_NE(too_big.error().find("larger than 4096"), std::string::npos) << too_big.error();
  Outcome<Json> missing = read_json_file(dir.path() / "none.json", limits);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("none.json"), std::string::npos) << missing.error();
}

// A document cut off or spoiled part-way gives its whole top-level entries.
TEST(JsonReader, PrefixKeepsTheWholeEntriesBeforeTheFault) {
  struct Case {
    std::string text;
    std::string expected;  // JSON, or "" for a failure
  };
  const std::vector<Case> cases = {
      {R"({"a": 1, "b": {"c": [1, 2]}, "d": "x"})", R"({"a": 1, "b": {"c": [1, 2]}, "d": "x"})"},
      {R"({"a": 1, "b": {"c": [1, 2]}, "d": "x)", R"({"a": 1, "b": {"c": [1, 2]}})"},
      {R"({"a": 1, "b": {"c": [1,)", R"({"a": 1})"},
      {R"({"a": 1, "b")", R"({"a": 1})"},
      {R"({"a": 1, "a": {"z": )", R"({})"},
      {R"([{"id": 1}, {"id": 2}, {"id": )", R"([{"id": 1}, {"id": 2}])"},
      {"[1, 2] trailing", "[1, 2]"},
      {"  {", "{}"},
      {std::string("\x89PNG\r\n", 6), ""},
      {"\"text\"", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    Outcome<Json> got = read_json_prefix(c.text, kConfigJson);
    if (c.expected.empty()) {
      EXPECT_FALSE(got) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(got.value(), Json::parse(c.expected)) << c.text;
    }
  }
  // Deeper than the limit: only what came before.
  const std::string deep = R"({"ok": true, "deep": )" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_EQ(read_json_prefix(deep, kConfigJson).value(), Json::parse(R"({"ok": true})"));
}

}  // namespace
}  // namespace cs
