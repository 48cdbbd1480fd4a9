// The panel editor's page, its pictures and fonts, and the save of the panels.
#include "foundation/file_names.h"
#include "foundation/console.h"
#include "foundation/json_reader.h"
#include "foundation/json_values.h"
#include "config/data_url.h"
#include "config/panel_store.h"
#include "playback/fonts.h"
#include "raster/decode.h"
#include "web/editor_page.h"
#include "web/panel_preview.h"
#include "web/translations.h"
#include "web/web_app.h"

#include <ctime>
#include <functional>
#include <system_error>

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
// file is never run as a page of this site, and its type follows from its
// content, whatever its name says. A file of no type the service reads is
// offered as a download only.
HttpResponse uploaded_file(const std::filesystem::path& dir, const std::string& name,
                           const std::function<std::string(const std::string&)>& type_of) {
  if (!plain_file_name(name)) return HttpResponse::text(404, "Not Found");
  HttpResponse r = serve_file_below(dir, name);
  if (r.status != 200) return r;
  r.content_type = type_of(r.body);
  if (r.content_type.empty()) {
    r.content_type = "application/octet-stream";
    r.headers.emplace_back("Content-Disposition", "attachment");
  }
  r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; sandbox");
  return r;
}

}  // namespace

HttpResponse handle_image(WebApp& app, RequestContext& ctx) {
  return uploaded_file(app.state.paths.picture_dir, ctx.request.route_param, [](const std::string& bytes) {
    const raster::PictureFormat format = raster::picture_format(bytes);
    return format == raster::PictureFormat::unknown ? std::string() : std::string(raster::picture_media_type(format));
  });
}

HttpResponse handle_font(WebApp& app, RequestContext& ctx) {
  return uploaded_file(app.state.paths.resource_dir / "fonts", ctx.request.route_param, [](const std::string& bytes) {
    const std::string extension = playback::font_extension(bytes);
    return extension.empty() ? std::string() : "font/" + extension;
  });
}

HttpResponse handle_save_custom_panels(WebApp& app, RequestContext& ctx) {
  auto error = [](int status, const std::string& text) {
    return HttpResponse::json(status, Json{{"error", text}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  };
  const int lang = stored_page_language(app.state.config);
  config::PanelsWrite writer(app.state.config);
  try {
    const Json old_panels = app.state.config.panels_to_replace();
    const Outcome<Json> request = read_json(ctx.request.body, kPanelsJson);
    if (!request) return error(400, page_text(lang, "request_not_json"));
    config::PanelSaveResult result =
        config::save_custom_panels(app.state.paths, old_panels, request.value(),
                                   static_cast<std::time_t>(app.now()), app.state.error_log);
    prune_graph_lines(app.state);
    Json body = {{"success", true},
                 {"saved_parents", result.saved_parents},
                 {"saved_children", result.saved_children}};
    return HttpResponse::json(200, body.dump());
  } catch (const config::PictureRefused& e) {
    return error(400, page_text(lang, "save_picture_refused", {{"reason", e.what()}}));
  } catch (const ValueTypeError& e) {
    return error(400, page_text(lang, "save_value_invalid", {{"reason", e.what()}}));
  } catch (const std::system_error& e) {
    // A file the system refused: the answer names no folder of the machine.
    app.notices.say(std::string("保存自定义面板失败: ") + e.what());
    return error(500, page_text(lang, "save_not_stored"));
  } catch (const std::exception& e) {
    app.notices.say(std::string("保存自定义面板失败: ") + e.what());
    return error(500, page_text(lang, "server_error", {{"reason", e.what()}}));
  }
}

}  // namespace cs::web
