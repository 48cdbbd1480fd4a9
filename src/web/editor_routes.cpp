// The panel editor's page, its pictures and fonts, and the save of the panels.
#include "foundation/file_names.h"
#include "foundation/console.h"
#include "foundation/json_values.h"
#include "config/panel_store.h"
#include "web/editor_page.h"
#include "web/panel_preview.h"
#include "web/translations.h"
#include "web/web_app.h"

#include <ctime>

namespace cs::web {

HttpResponse handle_custom_panel_page(WebApp& app, RequestContext& ctx) {
  EditorPageRequest request;
  request.language = page_language_index(*app.state.config.page_config());
  request.panels = app.state.config.page_panels();
  request.page_template = app.templates.get("custom_panel.html");
  request.now = app.now();
  request.ha_limits = app.options.ha_limits;
  const EditorPage page = app.editor_page.page(request);
  Json flashes = take_flashes(ctx.session);
  Json notices = damage_notice_list(app.state.config, request.language);
  HttpResponse r;
  r.body = flashes.empty() && notices.empty()
               ? *page.body
               : render_editor_page(*request.page_template, request.language, *page.json, std::move(flashes),
                                    std::move(notices));
  return r;
}

namespace {

// Pictures and fonts can arrive in an imported archive: opened directly, such a
// file is never run as a page of this site.
HttpResponse uploaded_file(const std::filesystem::path& dir, const std::string& name) {
  if (!plain_file_name(name)) return HttpResponse::text(404, "Not Found");
  HttpResponse r = serve_file_below(dir, name);
  if (r.status == 200) r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; sandbox");
  return r;
}

}  // namespace

HttpResponse handle_image(WebApp& app, RequestContext& ctx) {
  return uploaded_file(app.state.paths.IMG_DIR, ctx.request.route_param);
}

HttpResponse handle_font(WebApp& app, RequestContext& ctx) {
  return uploaded_file(app.state.paths.dabaomulu / "fonts", ctx.request.route_param);
}

HttpResponse handle_save_custom_panels(WebApp& app, RequestContext& ctx) {
  auto error = [](int status, const std::string& text) {
    return HttpResponse::json(status, Json{{"error", text}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  };
  config::PanelsWrite writer(app.state.config);
  try {
    const Json old_panels = app.state.config.panels_to_replace();
    config::PanelSaveResult result =
        config::save_custom_panels(app.state.paths, old_panels, ctx.request.body,
                                   static_cast<std::time_t>(app.now()), app.state.error_log);
    prune_graph_lines(app.state);
    Json body = {{"success", true},
                 {"saved_parents", result.saved_parents},
                 {"saved_children", result.saved_children}};
    return HttpResponse::json(200, body.dump());
  } catch (const config::PanelSaveBadJson&) {
    return error(400, "无效的JSON格式");
  } catch (const ValueTypeError& e) {
    return error(400, std::string("数值类型错误: ") + e.what());
  } catch (const std::exception& e) {
    say(std::string("保存自定义面板失败: ") + e.what());
    return error(500, std::string("服务器错误: ") + e.what());
  }
}

}  // namespace cs::web
