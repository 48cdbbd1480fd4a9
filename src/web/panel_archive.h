#pragma once
// The panel archive: a ZIP (Deflate) with panel.json, img/<picture> and
// fonts/<font>.ttf; export of one stored panel and import of an uploaded one.
#include "foundation/json.h"
#include "foundation/outcome.h"
#include "config/paths.h"
#include "web/web_app.h"

#include <ctime>
#include <stdexcept>
#include <functional>
#include <map>
#include <string>

namespace cs::web {

// name + "_linux" or "_windows" (the system this runs on) + ".zip", and the
// Content-Disposition header offering it.
std::string download_name(const std::string& panel_name);
std::string content_disposition(const std::string& file_name);

// The archive of one (normalised) panel record; missing pictures and fonts are
// left out and printed. The failure says what could not be read or written.
Outcome<std::string> build_panel_archive(const config::Paths& paths, const Json& panel);

// An import that fails with a status and the key of its text among the page
// texts, with the words its placeholders take; detail, for the log only, says
// what the system refused (it may name folders of the machine). what() is the
// text in the first page language.
struct ImportError : std::runtime_error {
  ImportError(int status, std::string key, std::map<std::string, std::string> words = {}, std::string detail = {});
  int status;
  std::string key;
  std::map<std::string, std::string> words;
  std::string detail;
};

// The answer to a failed import in the page language.
std::string import_error_text(const ImportError& error, int language_index);

// Unpacks an archive into a fresh temporary folder and adds its panel to the
// panels stored_panels() gives, once the archive has passed its checks (new
// ids, renamed pictures, fonts never replaced); the list is then written as
// the store. The caller holds the store's writer lock. Throws ImportError.
void import_panel_archive(const config::Paths& paths, const std::string& zip_bytes, const ArchiveLimits& limits,
                          std::time_t now, const std::function<Json()>& stored_panels);

}  // namespace cs::web
