#include "playback/element_pass.h"

namespace cs {

// Placeholder until the element renderers land: frames show their background.
struct ElementPassContext {
  AppState* state;
};

std::unique_ptr<ElementPassContext, void (*)(ElementPassContext*)> make_element_pass_context(AppState& state) {
  return {new ElementPassContext{&state}, [](ElementPassContext* c) { delete c; }};
}

void draw_panel_elements(ElementPassContext&, Image&, const Json&, std::chrono::system_clock::time_point, bool) {}

}  // namespace cs
