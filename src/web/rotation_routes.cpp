// The editor's one step to the screen: custom panels switched on in the
// settings, written as the settings page writes them.
#include "config/setup_update.h"
#include "foundation/console.h"
#include "foundation/json_reader.h"
#include "web/rotation_plan.h"
#include "web/translations.h"
#include "web/web_app.h"

namespace cs::web {

HttpResponse handle_show_custom_panels(WebApp& app, RequestContext& ctx) {
  const int lang = page_language_index(*app.state.config.page_config());
  auto error = [&](int status, const char* key) {
    return HttpResponse::json(status, Json{{"error", translations_for(lang).at(key)}}.dump());
  };
  // The one change this route makes, asked for in so many words.
  const Outcome<Json> request = read_json(ctx.request.body, kConfigJson);
  if (!request || !request.value().is_object() || request.value().size() != 1 ||
      request.value().value("customPanel", Json()) != Json(true)) {
    return error(400, "show_panels_bad_request");
  }
  try {
    const Json written = config::update_setup(app.state.config, Json{{"customPanel", true}});
    return HttpResponse::json(200, Json{{"success", true}, {"rotation", rotation_plan(written)}}.dump());
  } catch (const std::exception& e) {
    app.notices.say(std::string("显示自定义面板失败: ") + e.what());
    return error(500, "show_panels_not_saved");
  }
}

}  // namespace cs::web
