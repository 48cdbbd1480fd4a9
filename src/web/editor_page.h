#pragma once
// The editor page: its JSON (panels, source catalogue, fonts, texts) and its
// rendering, kept between requests while what they are made from stays the
// same: the panels as read, the fonts folder, the telemetry tables, Home
// Assistant's entity list (fetched again after a few seconds), the language,
// the second the date options show and the page template.
#include "foundation/json.h"
#include "foundation/stamped_copy.h"
#include "platform/shared_memory.h"
#include "telemetry/http_fetch.h"
#include "web/web_state.h"

#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cs::web {

// The page's JSON, script-safe: {"translations", "current_lang",
// "custom_panels", "system_options", "fonts"} from the script-safe JSON texts
// of its parts, system_options being the option lists one after the other.
std::string editor_page_json(const std::string& translations, int language, const std::string& panels,
                             const std::vector<const std::string*>& option_lists, const std::string& fonts);

// The page from its template: the texts of the language, the page's JSON, the
// flashed messages and the notices about damaged files.
std::string render_editor_page(const std::string& page_template, int language, const std::string& page_json,
                               Json flashes, Json notices);

// Texts larger than this are made for the request and not kept.
inline constexpr std::size_t kEditorKeepBytes = 8u << 20;
// Home Assistant's entity list is fetched again after this time; a larger list
// is fetched for every page.
inline constexpr double kHomeAssistantKeepSeconds = 5;
inline constexpr std::size_t kHomeAssistantKeepBytes = 1u << 20;

struct EditorPageRequest {
  int language = 0;
  JsonSnapshot panels;
  std::shared_ptr<const std::string> page_template;
  double now = 0;  // seconds since the epoch
  telemetry::FetchLimits ha_limits;
};

struct EditorPage {
  std::shared_ptr<const std::string> json;
  std::shared_ptr<const std::string> body;  // rendered without flashed messages
};

class EditorPageCache {
 public:
  explicit EditorPageCache(const WebState& state);

  EditorPage page(const EditorPageRequest& request);

  // One kept text and what it was made from.
  template <typename Key>
  struct Kept {
    std::mutex mutex;
    std::optional<Key> key;
    std::shared_ptr<const std::string> text;
  };

 private:
  struct SourcesKey {
    std::vector<JsonSnapshot> tables;  // those the options are made from (sources::option_tables)
    platform::SharedMemoryState aida64_state{};
    std::string aida64_bytes, aida64_error;
    bool operator==(const SourcesKey&) const = default;
  };
  struct HomeAssistantList {
    std::mutex mutex;  // held during a fetch: one fetch at a time, the others take its result
    std::string url, token;
    double fetched = 0;
    std::shared_ptr<const std::string> text;
  };
  struct PageKey {
    int language = 0;
    std::time_t second = 0;
    std::shared_ptr<const std::string> panels, sources, home_assistant, fonts, page_template;
    bool operator==(const PageKey&) const = default;
  };

  std::shared_ptr<const std::string> home_assistant(const std::string& url, const std::string& token,
                                                    const EditorPageRequest& request);

  const WebState state_;
  StampedCopy<std::string> fonts_;
  Kept<JsonSnapshot> panels_;
  Kept<SourcesKey> sources_;
  HomeAssistantList home_assistant_;
  std::mutex page_mutex_;
  std::optional<PageKey> page_key_;
  EditorPage page_;
};

}  // namespace cs::web
