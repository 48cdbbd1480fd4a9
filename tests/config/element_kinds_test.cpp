#include "config/element_kinds.h"

#include <gtest/gtest.h>

namespace cs::config {
namespace {

// What a stored number names, and everything that names nothing.
TEST(ElementKinds, StoredNumbersAndEverythingElse) {
  struct Case {
    Json stored;
    ElementMode mode;
    ValueSource source;
    PanelKind panel;
  };
  const Case cases[] = {
      {1, ElementMode::text, ValueSource::machine, PanelKind::other},
      {4, ElementMode::pointer, ValueSource::aida64, PanelKind::other},
      {4.0, ElementMode::pointer, ValueSource::aida64, PanelKind::other},
      {5, ElementMode::graph, ValueSource::home_assistant, PanelKind::built_in},
      {5.0, ElementMode::graph, ValueSource::home_assistant, PanelKind::built_in},
      {6.0, ElementMode::picture, ValueSource::http_json, PanelKind::custom},
      {7, ElementMode::none, ValueSource::snapshot, PanelKind::other},
      {8, ElementMode::none, ValueSource::sensor_chip, PanelKind::other},
      {9, ElementMode::none, ValueSource::none, PanelKind::other},
      {5.5, ElementMode::none, ValueSource::none, PanelKind::other},
      {0, ElementMode::none, ValueSource::none, PanelKind::other},
      {-1, ElementMode::none, ValueSource::none, PanelKind::other},
      {"5", ElementMode::none, ValueSource::none, PanelKind::other},
      {true, ElementMode::none, ValueSource::none, PanelKind::other},
      {nullptr, ElementMode::none, ValueSource::none, PanelKind::other},
      {1e300, ElementMode::none, ValueSource::none, PanelKind::other},
      {4294967297LL, ElementMode::none, ValueSource::none, PanelKind::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(element_mode(c.stored), c.mode) << c.stored.dump();
    EXPECT_EQ(value_source(c.stored), c.source) << c.stored.dump();
    EXPECT_EQ(panel_kind(c.stored), c.panel) << c.stored.dump();
  }
}

}  // namespace
}  // namespace cs::config
