// The graphs' lines: the ring of samples, sampling by period, the keys that
// start a new line, the bound on lines and bytes, and the scale drawn on.
#include "playback/history_store.h"
#include "elements/graph_drawing.h"
#include "playback/resolve.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace cs::playback {
namespace {

using elements::GraphFields;
using elements::GraphScale;
using elements::Rgba;
using elements::graph_scale;
using elements::read_graph_fields;

using std::chrono::milliseconds;
using Time = std::chrono::system_clock::time_point;
constexpr float kGap = std::numeric_limits<float>::quiet_NaN();

// Samples compared with gaps equal to gaps.
std::vector<std::string> shown(const std::vector<float>& values) {
  std::vector<std::string> out;
  for (float v : values) out.push_back(std::isnan(v) ? "gap" : std::to_string(v));
  return out;
}

const GraphKey kKey{"p1", 0, "5\nsensor.t"};

TEST(HistoryStore, RingKeepsTheNewestSamplesAndItsGaps) {
  struct Case {
    const char* name;
    std::size_t capacity;
    std::vector<float> pushed;
    std::vector<float> kept;
  };
  const Case cases[] = {
      {"not full", 4, {1, 2}, {1, 2}},
      {"full", 3, {1, 2, 3}, {1, 2, 3}},
      {"wrapped twice", 3, {1, 2, 3, 4, 5, 6, 7}, {5, 6, 7}},
      {"gaps stay where they were", 3, {1, kGap, 3, kGap}, {kGap, 3, kGap}},
      {"capacity below two holds two", 0, {1, 2, 3}, {2, 3}},
      {"capacity past the largest holds the largest", 5000, std::vector<float>(1000, 1.5f),
       std::vector<float>(kMaxGraphPoints, 1.5f)},
  };
  for (const Case& c : cases) {
    HistoryStore store;
    Time t{};
    for (float v : c.pushed) store.sample(kKey, c.capacity, 0, t += milliseconds(10), v);
    EXPECT_EQ(shown(store.samples(kKey).values), shown(c.kept)) << c.name;
  }

  // A graph given fewer points keeps its newest samples; given more, it grows.
  HistoryStore store;
  Time t{};
  for (float v : {1.f, 2.f, 3.f, 4.f, 5.f}) store.sample(kKey, 5, 0, t += milliseconds(10), v);
  store.sample(kKey, 3, 0, t += milliseconds(10), 6);
  EXPECT_EQ(shown(store.samples(kKey).values), shown({4, 5, 6}));
  store.sample(kKey, 4, 0, t += milliseconds(10), 7);
  store.sample(kKey, 4, 0, t += milliseconds(10), 8);
  EXPECT_EQ(shown(store.samples(kKey).values), shown({5, 6, 7, 8}));
}

TEST(HistoryStore, SamplesOncePerPeriodOnTheFrameClock) {
  struct Case {
    const char* name;
    double period;
    std::vector<int> frames_ms;  // frame clocks
    std::size_t samples;
  };
  const Case cases[] = {
      {"every frame without a period", 0, {0, 0, 1000, 1000}, 4},
      {"two frames inside one period add one sample", 1.0, {0, 400, 900}, 1},
      {"a frame at the period's end adds the next", 1.0, {0, 400, 1000, 1999, 2000}, 3},
      {"fractional period", 0.5, {0, 250, 500, 750, 1000}, 3},
      {"a clock gone back samples at once", 60, {10000, 5000, 6000}, 2},
  };
  for (const Case& c : cases) {
    HistoryStore store;
    std::uint64_t stamp = 0;
    std::size_t stamps_moved = 0;
    for (int ms : c.frames_ms) {
      const std::uint64_t now = store.sample(kKey, 10, c.period, Time{} + milliseconds(ms), 1);
      stamps_moved += now != stamp;
      stamp = now;
    }
    EXPECT_EQ(store.samples(kKey).values.size(), c.samples) << c.name;
    EXPECT_EQ(stamps_moved, c.samples) << c.name << ": the stamp moves exactly when a sample is added";
  }
}

TEST(HistoryStore, KeysFollowTheElementsSource) {
  const Json graph = {{"mode", 5}, {"type", 5}, {"label", "sensor.t"}};
  Json relabelled = graph;
  relabelled["label"] = "sensor.u";
  Json http = {{"mode", 5}, {"type", 6}, {"label", "x"}, {"url", "http://a/"}, {"data", "v"}};
  Json http_other = http;
  http_other["url"] = "http://b/";
  Json moved = graph;
  moved["x"] = 300;  // not the source: the same line
  EXPECT_EQ(graph_key("p", 0, graph), graph_key("p", 0, moved));
  for (const GraphKey& other : {graph_key("q", 0, graph), graph_key("p", 1, graph), graph_key("p", 0, relabelled)}) {
    EXPECT_NE(graph_key("p", 0, graph), other);
  }
  EXPECT_NE(graph_key("p", 0, http), graph_key("p", 0, http_other));

  // Long texts are kept short and still tell apart.
  Json long_a = graph, long_b = graph;
  long_a["label"] = std::string(5000, 'a') + "1";
  long_b["label"] = std::string(5000, 'a') + "2";
  const GraphKey a = graph_key(std::string(5000, 'p'), 0, long_a);
  EXPECT_LE(a.source.size(), kMaxGraphKeyChars);
  EXPECT_LE(a.panel_id.size(), kMaxGraphKeyChars);
  EXPECT_NE(a, graph_key(std::string(5000, 'p'), 0, long_b));

  // Only graphs have lines; the others and broken records are passed over.
  const Json panels = Json::array({
      {{"id", "p"}, {"sensor", Json::array({{{"mode", 1}, {"type", 5}, {"label", "t"}}, graph, "junk"})}},
      {{"id", "q"}, {"sensor", "not a list"}},
      42,
  });
  EXPECT_EQ(graph_keys(panels), std::set<GraphKey>{graph_key("p", 1, graph)});
}

TEST(HistoryStore, LinesAreBoundedAndPruned) {
  // Past its capacity the store drops the line sampled longest ago.
  HistoryStore store(3);
  Time t{};
  const GraphKey a{"p", 0, "a"}, b{"p", 1, "b"}, c{"p", 2, "c"}, d{"p", 3, "d"};
  for (const GraphKey& k : {a, b, c, a}) store.sample(k, 4, 0, t += milliseconds(10), 1);
  store.sample(d, 4, 0, t += milliseconds(10), 1);
  EXPECT_EQ(store.size(), 3u);
  EXPECT_TRUE(store.samples(b).values.empty());
  EXPECT_EQ(store.samples(a).values.size(), 2u);

  store.keep_only({a, c, GraphKey{"p", 9, "gone"}});
  EXPECT_EQ(store.size(), 2u);
  EXPECT_TRUE(store.samples(d).values.empty());
  // A frame drawn while d was deleted does not bring its line back; d listed
  // as live again (an element saved with the same key) starts a new line.
  EXPECT_EQ(store.sample(d, 4, 0, t += milliseconds(10), 1), 0u);
  EXPECT_EQ(store.size(), 2u);
  store.keep_only({a, c, d});
  store.sample(d, 4, 0, t += milliseconds(10), 1);
  EXPECT_EQ(store.samples(d).values.size(), 1u);

  // Every line at its largest, with the longest keys, stays within the budget.
  HistoryStore full;
  const std::string long_text(10000, 'x');
  for (std::size_t i = 0; i < kMaxGraphHistories + 20; ++i) {
    const GraphKey k = graph_key(long_text + std::to_string(i), i, Json{{"type", 5}, {"label", long_text}});
    for (int n = 0; n < 2; ++n) full.sample(k, kMaxGraphPoints, 0, t += milliseconds(10), 1);
  }
  EXPECT_EQ(full.size(), kMaxGraphHistories);
  EXPECT_LE(full.bytes(), kGraphHistoryBytes);
  EXPECT_GE(full.bytes(), kMaxGraphHistories * kMaxGraphPoints * sizeof(float));
  // Then those deleted and as many new ones: the deleted keys count too.
  full.keep_only({});
  for (std::size_t i = 0; i < kMaxGraphHistories; ++i) {
    const GraphKey k = graph_key(long_text + "new" + std::to_string(i), i, Json{{"type", 5}, {"label", long_text}});
    for (int n = 0; n < 2; ++n) full.sample(k, kMaxGraphPoints, 0, t += milliseconds(10), 1);
  }
  EXPECT_EQ(full.size(), kMaxGraphHistories);
  EXPECT_LE(full.bytes(), kGraphHistoryBytes);
  EXPECT_GE(full.bytes(), kMaxGraphHistories * (kMaxGraphPoints * sizeof(float) + 2 * kMaxGraphKeyChars));
}

TEST(GraphSample, NumbersAndGaps) {
  const float largest = std::numeric_limits<float>::max();
  const struct {
    Json value;
    float sample;
  } cases[] = {
      {42, 42}, {-2.5, -2.5}, {" 12.5 ", 12.5}, {true, 1}, {1e300, largest}, {-1e300, -largest},
      {"n/a", kGap}, {"", kGap}, {nullptr, kGap}, {Json::array({1}), kGap},
      {std::numeric_limits<double>::infinity(), kGap}, {"nan", kGap},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown({graph_sample(c.value)}), shown({c.sample})) << c.value.dump();
  }
}

TEST(GraphScale, GivenOrFromTheSamples) {
  const auto fields = [](Json min, Json max) {
    Json el = {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"minValue", min}, {"maxValue", max}};
    return read_graph_fields(el);
  };
  struct Case {
    const char* name;
    GraphFields fields;
    std::vector<float> samples;
    std::optional<std::pair<double, double>> scale;
  };
  const Case cases[] = {
      {"given", fields(0, 100), {500, -3}, std::pair{0.0, 100.0}},
      {"given as text", fields("-1.5", "2.5"), {}, std::pair{-1.5, 2.5}},
      {"from the samples, gaps left out", fields("", nullptr), {3, kGap, 7, 5}, std::pair{3.0, 7.0}},
      {"a flat line sits in the middle", fields("", ""), {50, 50}, std::pair{45.0, 55.0}},
      {"a flat line at zero", fields("", ""), {0}, std::pair{-1.0, 1.0}},
      {"only the minimum given", fields(0, ""), {3, 7}, std::pair{0.0, 7.0}},
      {"samples under the one bound given", fields(10, ""), {3}, std::pair{10.0, 12.0}},
      {"nothing to scale from", fields("", ""), {kGap, kGap}, std::nullopt},
      {"nothing to scale from, one bound given", fields(0, ""), {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<GraphScale> s = graph_scale(c.samples, c.fields);
    ASSERT_EQ(s.has_value(), c.scale.has_value()) << c.name;
    if (!s) continue;
    EXPECT_DOUBLE_EQ(s->low, c.scale->first) << c.name;
    EXPECT_DOUBLE_EQ(s->high, c.scale->second) << c.name;
  }
}

TEST(GraphFields, DefaultsClampsAndRefusals) {
  const Json box = {{"x", 10.7}, {"y", 20}, {"width", 300}, {"height", 100}};
  const GraphFields d = read_graph_fields(box);
  EXPECT_EQ(d.box, (raster::Box{10, 20, 310, 120}));
  EXPECT_EQ(d.points, 300u);  // the box's width
  EXPECT_EQ(d.period, 0);
  EXPECT_EQ(d.line_colour, (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(d.line_width, 2);
  EXPECT_FALSE(d.fill_colour);
  EXPECT_EQ(d.grid_lines, 0);
  EXPECT_EQ(d.grid_colour, (Rgba{255, 255, 255, 64}));
  EXPECT_FALSE(d.min_value || d.max_value);

  auto with = [&](Json extra) {
    Json el = box;
    for (auto& [k, v] : extra.items()) el[k] = v;
    return el;
  };
  const GraphFields c = read_graph_fields(with({{"points", 5000}, {"lineWidth", 40}, {"gridLines", 99}, {"period", "0.5"},
                                                {"fillColor", "#ff000080"}, {"lineColor", ""}, {"width", 2000}}));
  EXPECT_EQ(c.points, kMaxGraphPoints);
  EXPECT_EQ(c.line_width, 16);
  EXPECT_EQ(c.grid_lines, 16);
  EXPECT_EQ(c.period, 0.5);
  EXPECT_EQ(c.fill_colour, (Rgba{255, 0, 0, 128}));
  EXPECT_EQ(c.line_colour, (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(read_graph_fields(with({{"points", 1}, {"lineWidth", 0}, {"gridLines", -3}})).points, 2u);

  const struct {
    Json extra;
    std::string message;
  } refused[] = {
      {{{"width", 0}}, "the box 0 x 100 is empty"},
      {{{"height", -5}}, "the box 300 x -5 is empty"},
      {{{"x", "10"}}, "length is not a number: \"10\""},
      {{{"minValue", 5}, {"maxValue", 5}}, "maxValue must be larger than minValue"},
      {{{"minValue", "low"}}, "could not convert string to float: 'low'"},
      {{{"period", -1}}, "period must not be negative"},
      {{{"points", "many"}}, "could not convert string to float: 'many'"},
      {{{"lineColor", "green"}}, "unknown color specifier: 'green'"},
      {{{"fillColor", "#12"}}, "unknown color specifier: '#12'"},
  };
  for (const auto& r : refused) {
    try {
      read_graph_fields(with(r.extra));
      ADD_FAILURE() << "taken: " << r.extra.dump();
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), r.message) << r.extra.dump();
    }
  }
  Json no_height = box;
  no_height.erase("height");
  EXPECT_THROW(read_graph_fields(no_height), MissingField);
}

}  // namespace
}  // namespace cs::playback
