// The panel editor's page, its pictures and fonts, and the save of the panels.
#include "foundation/file_names.h"
#include "foundation/console.h"
#include "foundation/json_reader.h"
#include "foundation/json_values.h"
#include "config/data_url.h"
#include "config/panel_names.h"
#include "config/panel_store.h"
#include "playback/fonts.h"
#include "raster/decode.h"
#include "web/editor_page.h"
#include "web/panel_preview.h"
#include "web/rotation_plan.h"
#include "web/translations.h"
#include "web/web_app.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <system_error>

namespace cs::web {

namespace {

// The name a panel without one gets, "{n}" standing for its number.
std::string panel_name_pattern(int language) {
  return translations_for(language).at("panel_numbered").get<std::string>();
}

// The settings as stored, read only (a damaged file is left for the pages to
// repair): an empty object when they cannot be read, which does not stop a
// save of the panels.
Json readable_settings(WebApp& app) {
  Outcome<Json> read = read_json_file(app.state.paths.config_file, kConfigJson);
  return read && read.value().is_object() ? read.take() : Json::object();
}

}  // namespace

HttpResponse handle_custom_panel_page(WebApp& app, RequestContext& ctx) {
  EditorPageRequest request;
  request.language = page_language_index(*app.state.config.page_config());
  request.panels = app.state.config.page_panels();
  if (std::any_of(request.panels->begin(), request.panels->end(), config::unnamed_panel)) {
    // A file written without names lists its panels by numbered ones, saved with the next save.
    Json named = *request.panels;
    config::name_unnamed_panels(named, panel_name_pattern(request.language));
    request.panels = std::make_shared<const Json>(std::move(named));
  }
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
    Outcome<Json> request = read_json(ctx.request.body, kPanelsJson);
    if (!request) return error(400, page_text(lang, "request_not_json"));
    const Json config = readable_settings(app);
    Json sent = request.take();
    if (sent.is_object() && sent.contains("panels")) {
      config::name_unnamed_panels(sent["panels"], panel_name_pattern(page_language_index(config)));
    }
    config::PanelSaveResult result = config::save_custom_panels(
        app.state.paths, old_panels, sent, static_cast<std::time_t>(app.now()), app.state.error_log);
    prune_graph_lines(app.state);
    Json body = {{"success", true},
                 {"saved_parents", result.saved_parents},
                 {"saved_children", result.saved_children},
                 {"rotation", rotation_plan(config)}};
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
