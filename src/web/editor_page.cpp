#include "web/editor_page.h"

#include "elements/element_kind.h"
#include "platform/local_time.h"
#include "platform/shared_memory.h"
#include "sources/catalogue.h"
#include "sources/readable_options.h"
#include "sources/source_unit.h"
#include "telemetry/aida64_parse.h"
#include "web/editor_catalogue.h"
#include "web/page_template.h"
#include "web/translations.h"

#include <string_view>
#include <utility>

namespace cs::web {

namespace {

// The element kinds with the fields of their forms, which the editor builds them from.
const std::string& kinds_json() {
  static const std::string text = script_safe_json(elements::kinds_description());
  return text;
}

// The value sources with the fields they ask for besides the label.
const std::string& sources_json() {
  static const std::string text = script_safe_json(sources::sources_description());
  return text;
}

// The kept text while its key is the one asked for; otherwise make()'s,
// kept when it is small enough.
template <typename Key, typename Make>
std::shared_ptr<const std::string> kept_text(EditorPageCache::Kept<Key>& kept, const Key& key, Make&& make) {
  {
    std::lock_guard lock(kept.mutex);
    if (kept.key && *kept.key == key) return kept.text;
  }
  auto text = std::make_shared<const std::string>(make());
  std::lock_guard lock(kept.mutex);
  if (text->size() <= kEditorKeepBytes) {
    kept.key = key;
    kept.text = text;
  }
  return text;
}

}  // namespace

std::string editor_page_json(const std::string& translations, int language, const std::string& panels,
                             const std::vector<const std::string*>& option_lists, const std::string& fonts) {
  std::size_t size = translations.size() + panels.size() + fonts.size() + 100;
  for (const std::string* list : option_lists) size += list->size();
  std::string out;
  out.reserve(size);
  out += R"({"translations":)";
  out += translations;
  out += R"(,"current_lang":)";
  out += std::to_string(language);
  out += R"(,"custom_panels":)";
  out += panels;
  out += R"(,"system_options":[)";
  bool first = true;
  for (const std::string* list : option_lists) {
    // Each list is "[...]"; its items join the others'.
    const std::string_view items = std::string_view(*list).substr(1, list->size() - 2);
    if (items.empty()) continue;
    if (!first) out += ',';
    out += items;
    first = false;
  }
  out += R"(],"fonts":)";
  out += fonts;
  out += '}';
  return out;
}

std::string render_editor_page(const std::string& page_template, int language, const std::string& page_json,
                               Json flashes, Json notices) {
  Json context = {{"translations", translations_for(language)},
                  {"current_lang", language},
                  {"lang_tag", language_tag(language)},
                  {"page_json", page_json},
                  {"kinds_json", kinds_json()},
                  {"sources_json", sources_json()},
                  {"flashes", std::move(flashes)},
                  {"notices", std::move(notices)}};
  return render_template(page_template, context);
}

EditorPageCache::EditorPageCache(const WebState& state) : state_(state) {}

std::shared_ptr<const std::string> EditorPageCache::home_assistant(const std::string& url, const std::string& token,
                                                                   const EditorPageRequest& request) {
  HomeAssistantList& list = home_assistant_;
  std::lock_guard lock(list.mutex);
  const double age = request.now - list.fetched;
  if (list.text && list.url == url && list.token == token && age >= 0 && age < kHomeAssistantKeepSeconds) {
    return list.text;
  }
  const sources::RemoteSettings remote{url, token, request.ha_limits};
  auto text =
      std::make_shared<const std::string>(script_safe_json(sources::readable_options(sources::remote_options(remote))));
  if (text->size() <= kHomeAssistantKeepBytes) {
    list.url = url;
    list.token = token;
    list.fetched = request.now;
    list.text = text;
  } else {
    list.text.reset();
  }
  return text;
}

EditorPage EditorPageCache::page(const EditorPageRequest& request) {
  static const std::vector<sources::TableMember> option_tables = sources::option_tables();
  SourcesKey sources_key;
  std::string ha_url;
  std::string ha_token;
  {
    std::lock_guard lock(state_.telemetry.mutex);
    for (sources::TableMember table : option_tables) sources_key.tables.push_back(state_.telemetry.tables.*table);
    ha_url = state_.telemetry.ha_url;
    ha_token = state_.telemetry.ha_token;
  }
  if (state_.host_system == platform::HostSystem::windows_host) {
    platform::SharedMemoryBytes block =
        platform::read_shared_memory(telemetry::kAida64BlockName, telemetry::kAida64ReadSize);
    sources_key.aida64_state = block.state;
    sources_key.aida64_bytes = std::move(block.bytes);
    sources_key.aida64_error = std::move(block.error);
  }

  const std::shared_ptr<const std::string> panels =
      kept_text(panels_, request.panels, [&] { return script_safe_json(*request.panels); });
  const std::shared_ptr<const std::string> sources = kept_text(sources_, sources_key, [&] {
    telemetry::TelemetryTables tables;
    for (std::size_t i = 0; i < option_tables.size(); ++i) tables.*option_tables[i] = sources_key.tables[i];
    const platform::SharedMemoryBytes block{sources_key.aida64_state, sources_key.aida64_bytes,
                                            sources_key.aida64_error};
    return script_safe_json(sources::readable_options(source_options(tables, state_.host_system, block)));
  });
  const std::shared_ptr<const std::string> ha =
      !ha_url.empty() && !ha_token.empty() ? home_assistant(ha_url, ha_token, request) : nullptr;
  const std::filesystem::path fonts_dir = state_.paths.resource_dir / "fonts";
  const std::shared_ptr<const std::string> fonts =
      fonts_.get(fonts_dir, [&] { return script_safe_json(Json(get_available_fonts(fonts_dir))); });

  const std::time_t second = static_cast<std::time_t>(request.now);
  const PageKey key{request.language, second, panels, sources, ha, fonts, request.page_template};
  {
    std::lock_guard lock(page_mutex_);
    if (page_key_ == key) return page_;
  }
  const std::tm local = platform::local_tm(second);
  Json date_options = sources::clock_options(local);
  for (const Json& o : sources::japanese_date_options(local)) date_options.push_back(o);
  const std::string dates = script_safe_json(sources::readable_options(date_options));
  const std::string translations = script_safe_json(translations_for(request.language));
  std::vector<const std::string*> lists{&dates, sources.get()};
  if (ha) lists.push_back(ha.get());
  EditorPage page;
  page.json = std::make_shared<const std::string>(editor_page_json(translations, request.language, *panels, lists, *fonts));
  page.body = std::make_shared<const std::string>(
      render_editor_page(*request.page_template, request.language, *page.json, Json::array(), Json::array()));
  std::lock_guard lock(page_mutex_);
  if (page.json->size() + page.body->size() <= kEditorKeepBytes) {
    page_key_ = key;
    page_ = page;
  }
  return page;
}

}  // namespace cs::web
