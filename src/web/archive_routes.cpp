// Export and import of one custom panel as a ZIP archive.
#include "foundation/console.h"
#include "config/panel_store.h"
#include "web/panel_archive.h"
#include "web/translations.h"
#include "web/web_app.h"

#include <ctime>

namespace cs::web {

HttpResponse handle_export_panel(WebApp& app, RequestContext& ctx) {
  const int lang = stored_page_language(app.state.config);
  const auto export_failed = [lang](const std::string& why) {
    say("Export Error: " + why);
    return HttpResponse::text(500, page_text(lang, "export_failed"));
  };
  const std::string& id = ctx.request.route_param;
  try {
    Json panels = config::load_custom_panels(app.state.paths);
    const Json* found = nullptr;
    for (const Json& p : panels) {
      if (p.at("id") == id) {
        found = &p;
        break;
      }
    }
    if (found == nullptr) return HttpResponse::text(404, page_text(lang, "export_not_found"));
    Outcome<std::string> archive = build_panel_archive(app.state.paths, *found);
    if (!archive) return export_failed(archive.error());
    HttpResponse r;
    r.content_type = "application/zip";
    r.body = archive.take();
    r.headers.emplace_back("Content-Disposition", content_disposition(download_name(found->at("name").is_string()
                                                                                        ? found->at("name").get<std::string>()
                                                                                        : found->at("name").dump())));
    return r;
  } catch (const std::exception& e) {  // a store that cannot be read
    return export_failed(e.what());
  }
}

HttpResponse handle_import_panel(WebApp& app, RequestContext& ctx) {
  const int lang = stored_page_language(app.state.config);
  auto parts = parse_multipart(ctx.request.header("content-type"), ctx.request.body);
  const MultipartPart* file = nullptr;
  if (parts) {
    for (const MultipartPart& p : *parts) {
      if (p.name == "file" && p.filename) {
        file = &p;
        break;
      }
    }
  }
  if (file == nullptr) return HttpResponse::text(400, page_text(lang, "import_no_file"));
  const std::string& name = *file->filename;
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".zip") != 0) {
    return HttpResponse::text(400, page_text(lang, "import_only_zip"));
  }
  config::PanelsWrite writer(app.state.config);
  try {
    import_panel_archive(app.state.paths, file->data, app.options.archive, static_cast<std::time_t>(app.now()),
                         [&app] { return app.state.config.panels_to_replace(); });
  } catch (const ImportError& e) {
    // A refusal of the archive's content is the uploader's business; a failure of the service is logged.
    if (e.status >= 500 || !e.detail.empty()) app.notices.say(std::string("导入失败: ") + (e.detail.empty() ? e.what() : e.detail));
    return HttpResponse::text(e.status, import_error_text(e, lang));
  }
  return HttpResponse::text(200, page_text(lang, "import_success"));
}

}  // namespace cs::web
