// The editor's exact preview and the screen mirror: PNG frames drawn by the
// service itself, behind the login and a per-client rate limit.
#include "foundation/console.h"
#include "foundation/json_reader.h"
#include "raster/png_encode.h"
#include "web/panel_preview.h"
#include "web/translations.h"
#include "web/web_app.h"

#include <chrono>

namespace cs::web {

namespace {

HttpResponse png_answer(std::string png) {
  HttpResponse r;
  r.content_type = "image/png";
  r.body = std::move(png);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

HttpResponse json_error(int status, const std::string& text) {
  return HttpResponse::json(status, Json{{"error", text}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

HttpResponse handle_panel_preview(WebApp& app, RequestContext& ctx) {
  const int lang = stored_page_language(app.state.config);
  if (!app.preview_limiter.allow(ctx.request.client_ip, app.now())) {
    return json_error(429, page_text(lang, "too_many_requests"));
  }
  Outcome<Json> parsed = read_json(ctx.request.body, kPanelsJson);
  if (!parsed) return json_error(400, page_text(lang, "request_not_json"));
  Json panel = parsed.take();
  try {
    return png_answer(raster::encode_png_rgb(app.preview.draw(panel, std::chrono::system_clock::now())));
  } catch (const std::invalid_argument& e) {
    return json_error(400, e.what());
  } catch (const PreviewBusy&) {
    return json_error(503, page_text(lang, "preview_busy"));
  } catch (const std::exception& e) {
    say(std::string("预览失败: ") + e.what());
    return json_error(500, page_text(lang, "server_error", {{"reason", e.what()}}));
  }
}

HttpResponse handle_screen_frame(WebApp& app, RequestContext& ctx) {
  if (!app.mirror_limiter.allow(ctx.request.client_ip, app.now())) return HttpResponse::text(429, "Too Many Requests");
  std::string png = last_frame_png(app.state.mirror);
  if (png.empty()) {
    HttpResponse none = HttpResponse::text(204, "");  // nothing shown yet: not an error for a poller
    none.headers.emplace_back("Cache-Control", "no-store");
    return none;
  }
  return png_answer(std::move(png));
}

}  // namespace cs::web
