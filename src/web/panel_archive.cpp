#include "web/panel_archive.h"

#include "foundation/file_names.h"
#include "foundation/file_read.h"
#include "foundation/json_reader.h"
#include "platform/host_system.h"
#include "raster/decode.h"

#include "foundation/console.h"
#include "config/config_store.h"
#include "config/data_url.h"
#include "config/panel_store.h"
#include "elements/element_kind.h"
#include "playback/fonts.h"
#include "web/http_message.h"
#include "web/translations.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

namespace cs::web {

namespace fs = std::filesystem;

namespace {

std::string zip_error_text(zip_t* archive) { return zip_strerror(archive); }

// A fresh folder under the system's temporary directory, removed with its content.
class ScratchDir {
 public:
  ScratchDir() {
    // A fresh folder of a random name; creating it is the test that it is new.
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      char name[40];
      std::snprintf(name, sizeof name, "casescreen-import-%08x%08x", random(), random());
      std::error_code ec;
      if (fs::create_directory(base / name, ec)) {
        path_ = base / name;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, ec);  // owner only
      }
    }
    if (path_.empty()) {
      throw std::system_error(std::make_error_code(std::errc::file_exists), "cannot create a temporary folder");
    }
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A limit in bytes as whole megabytes, rounded up.
std::string megabytes(std::size_t bytes) {
  constexpr std::size_t kMegabyte = 1024 * 1024;
  return std::to_string((bytes + kMegabyte - 1) / kMegabyte);
}

// The entry's path below the folder, or nullopt when it is absolute or leads out.
std::optional<fs::path> entry_target(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // a drive letter
  fs::path normal = fs::path(name).lexically_normal();
  if (normal.empty() || normal.is_absolute()) return std::nullopt;
  auto first = normal.begin();
  if (first == normal.end() || *first == "..") return std::nullopt;
  return normal;
}

// Extracts every entry below dir, checking names and inflated sizes first.
void extract_all(const std::string& zip_file, const fs::path& dir, const ArchiveLimits& limits) {
  int err = 0;
  std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open(zip_file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err),
                                                   zip_discard);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw ImportError(500, "import_not_zip", {}, "not a ZIP file (" + text + ")");
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || static_cast<std::size_t>(count) > limits.max_entries) {
    throw ImportError(500, "import_too_many_files", {{"limit", std::to_string(limits.max_entries)}});
  }
  struct Item {
    zip_uint64_t index;
    fs::path target;
    bool directory;
    zip_uint64_t size;
  };
  std::vector<Item> items;
  zip_uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      throw ImportError(500, "import_damaged", {}, "an entry cannot be read: " + zip_error_text(archive.get()));
    }
    std::string name = st.name;
    auto target = entry_target(name);
    if (!target) throw ImportError(500, "import_path_outside");
    bool directory = !name.empty() && name.back() == '/';
    zip_uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    declared += size;
    if (declared > limits.max_inflated_bytes) {
      throw ImportError(500, "import_too_large", {{"megabytes", megabytes(limits.max_inflated_bytes)}});
    }
    items.push_back({static_cast<zip_uint64_t>(i), *target, directory, size});
  }
  std::size_t inflated = 0;
  std::vector<char> buffer(64 * 1024);
  for (const Item& item : items) {
    fs::path out_path = dir / item.target;
    if (item.directory) {
      fs::create_directories(out_path);
      continue;
    }
    fs::create_directories(out_path.parent_path());
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(archive.get(), item.index, 0), zip_fclose);
    if (!in) throw ImportError(500, "import_damaged", {}, item.target.string() + ": " + zip_error_text(archive.get()));
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot create " + out_path.string());
    zip_uint64_t written = 0;
    while (true) {
      zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) throw ImportError(500, "import_damaged", {}, item.target.string() + ": " + zip_file_strerror(in.get()));
      if (n == 0) break;
      written += static_cast<zip_uint64_t>(n);
      inflated += static_cast<std::size_t>(n);
      // The sizes in the directory may lie; the bytes actually inflated count.
      if (written > item.size || inflated > limits.max_inflated_bytes) {
        throw ImportError(500, "import_too_large", {{"megabytes", megabytes(limits.max_inflated_bytes)}});
      }
      out.write(buffer.data(), n);
    }
    out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + out_path.string());
  }
}

}  // namespace

ImportError::ImportError(int status, std::string key, std::map<std::string, std::string> words, std::string detail)
    : std::runtime_error(page_text(0, key, words)),
      status(status),
      key(std::move(key)),
      words(std::move(words)),
      detail(std::move(detail)) {}

std::string import_error_text(const ImportError& error, int language_index) {
  return page_text(language_index, error.key, error.words);
}

std::string download_name(const std::string& panel_name) {
  const bool windows = platform::this_host_system() == platform::HostSystem::windows_host;
  return panel_name + (windows ? "_windows" : "_linux") + ".zip";
}

std::string content_disposition(const std::string& file_name) {
  std::string e = percent_encode(file_name);
  return "attachment; filename=\"" + e + "\"; filename*=UTF-8''" + e;
}

Outcome<std::string> build_panel_archive(const config::Paths& paths, const Json& panel) {
  using Archive = Outcome<std::string>;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (memory == nullptr) return Archive::failure(zip_error_strerror(&error));
  zip_source_keep(memory);
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> memory_guard(memory, zip_source_free);
  // The entries' bytes must live until the archive is closed or discarded.
  std::vector<std::unique_ptr<std::string>> contents;
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (archive == nullptr) return Archive::failure(zip_error_strerror(&error));
  // Discarded unless it is closed whole.
  std::unique_ptr<zip_t, void (*)(zip_t*)> unfinished(archive, zip_discard);

  // The archive's error text when the entry cannot be added.
  auto add = [&](const std::string& name, std::string bytes) -> std::optional<std::string> {
    contents.push_back(std::make_unique<std::string>(std::move(bytes)));
    zip_source_t* src = zip_source_buffer(archive, contents.back()->data(), contents.back()->size(), 0);
    if (src == nullptr) return zip_error_text(archive);
    zip_int64_t index = zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(src);
      return zip_error_text(archive);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    return std::nullopt;
  };
  // A picture or font of the data directory; the reason when it cannot be added.
  auto add_file = [&](const std::string& name, const fs::path& file) -> std::optional<std::string> {
    Outcome<std::string> bytes = read_file(file, raster::kMaxPictureFileBytes);
    if (!bytes) return bytes.error();
    return add(name, bytes.take());
  };
  if (auto fault = add("panel.json", panel.dump(-1, ' ', false, Json::error_handler_t::replace))) {
    return Archive::failure(*fault);
  }
  std::vector<std::string> pictures;
  std::set<std::string> seen;
  auto note_picture = [&](const Json& v) {
    if (v.is_string() && !v.get_ref<const std::string&>().empty() && seen.insert(v.get<std::string>()).second) {
      pictures.push_back(v.get<std::string>());
    }
  };
  note_picture(panel.value("img", Json("")));
  std::vector<std::string> fonts;
  std::set<std::string> seen_fonts;
  for (const Json& e : panel.value("sensor", Json::array())) {
    for (const std::string& name : elements::picture_names(e)) note_picture(name);
    Json family = e.value("fontFamily", Json(""));
    if (family.is_string() && seen_fonts.insert(family.get<std::string>()).second) fonts.push_back(family.get<std::string>());
  }
  std::error_code ec;
  for (const std::string& name : pictures) {
    fs::path file = paths.picture_dir / name;
    if (!plain_file_name(name) || !fs::is_regular_file(file, ec)) {
      say("Image missing: " + file.string());
      continue;
    }
    if (auto fault = add_file("img/" + name, file)) return Archive::failure(*fault);
  }
  for (const std::string& family : fonts) {
    fs::path file = paths.data_dir / "fonts" / (family + ".ttf");
    if (!plain_file_name(family + ".ttf") || !fs::is_regular_file(file, ec)) {
      say("Font missing: " + file.string());
      continue;
    }
    if (auto fault = add_file("fonts/" + family + ".ttf", file)) return Archive::failure(*fault);
  }
  if (zip_close(archive) != 0) return Archive::failure(zip_error_text(archive));
  unfinished.release();  // closed: zip_close has freed it
  zip_stat_t st;
  if (zip_source_stat(memory, &st) != 0 || zip_source_open(memory) != 0) return Archive::failure("cannot read the archive");
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t n = zip_source_read(memory, bytes.data(), bytes.size());
  zip_source_close(memory);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return Archive::failure("cannot read the archive");
  return Archive::success(std::move(bytes));
}

void import_panel_archive(const config::Paths& paths, const std::string& zip_bytes, const ArchiveLimits& limits,
                          std::time_t now, const std::function<Json()>& stored_panels) {
  try {
    ScratchDir scratch;
    fs::path upload = scratch.path() / "upload.zip";
    {
      std::ofstream out(upload, std::ios::binary);
      out.write(zip_bytes.data(), static_cast<std::streamsize>(zip_bytes.size()));
      if (!out) throw std::runtime_error("cannot store the upload");
    }
    fs::path tree = scratch.path() / "x";
    fs::create_directory(tree);
    extract_all(upload.string(), tree, limits);

    std::error_code ec;
    if (!fs::is_regular_file(tree / "panel.json", ec)) throw ImportError(400, "import_no_panel");
    Outcome<Json> parsed = read_json_file(tree / "panel.json", kPanelsJson);
    if (!parsed) throw ImportError(500, "import_panel_not_json", {{"reason", parsed.error()}});
    Json panel = parsed.take();
    // Check the record before anything reaches the data directory.
    const auto unreadable = [](const std::string& reason) {
      return ImportError(500, "import_panel_unreadable", {{"reason", reason}});
    };
    if (!panel.is_object() || !panel.contains("id")) throw unreadable("the panel has no id");
    if (panel.contains("sensor")) {
      if (!panel["sensor"].is_array()) throw unreadable("sensor is not a list");
      for (const Json& e : panel["sensor"]) {
        if (!e.is_object() || !e.contains("id")) throw unreadable("an element has no id");
      }
    }
    if (const std::string fault = config::stored_panel_fault(panel); !fault.empty()) {
      throw unreadable(fault);
    }
    // The store the panel joins (a damaged one has been kept aside by then).
    Json panels = stored_panels();
    panel["id"] = config::random_uuid();

    // A font keeps its name; its extension follows from its content, and
    // only fonts the screen draws with are taken. Checked before any picture
    // is stored.
    std::vector<std::pair<fs::path, std::string>> taken_fonts;
    if (fs::is_directory(tree / "fonts", ec)) {
      for (const auto& entry : fs::directory_iterator(tree / "fonts")) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !plain_file_name(name)) {
          throw ImportError(500, "import_odd_entry", {{"folder", "fonts"}, {"name", name}});
        }
        Outcome<std::string> bytes = read_file(entry.path(), limits.max_inflated_bytes);
        const std::string extension = bytes ? playback::font_extension(bytes.value()) : std::string();
        if (extension.empty()) throw ImportError(400, "import_font_unsupported", {{"name", name}});
        taken_fonts.emplace_back(entry.path(), entry.path().stem().string() + "." + extension);
      }
    }

    std::map<std::string, std::string> renamed;
    if (fs::is_directory(tree / "img", ec)) {
      std::vector<fs::path> pictures;
      for (const auto& entry : fs::directory_iterator(tree / "img")) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !plain_file_name(name)) {
          throw ImportError(500, "import_odd_entry", {{"folder", "img"}, {"name", name}});
        }
        pictures.push_back(entry.path());
      }
      fs::create_directories(paths.picture_dir);
      // Every picture is checked before the first one is stored.
      std::vector<std::pair<std::string, std::string>> contents;
      for (const fs::path& picture : pictures) {
        Outcome<std::string> bytes = read_file(picture, raster::kMaxPictureFileBytes);
        const std::string name = picture.filename().string();
        if (!bytes) throw ImportError(500, "import_picture_unreadable", {{"name", name}}, bytes.error());
        if (raster::picture_format(bytes.value()) == raster::PictureFormat::unknown) {
          throw ImportError(400, "import_picture_unsupported", {{"name", name}});
        }
        contents.emplace_back(name, bytes.take());
      }
      std::vector<std::string> stored;
      std::string storing;
      try {
        for (const auto& [name, bytes] : contents) {
          storing = name;
          const std::size_t dot = name.rfind('.');
          const std::string stem = name.substr(0, dot) + "_" + std::to_string(static_cast<long long>(now));
          std::string target = config::store_picture(paths.picture_dir, stem, bytes);
          stored.push_back(target);
          renamed[name] = std::move(target);
        }
      } catch (const std::exception& e) {
        for (const std::string& name : stored) fs::remove(paths.picture_dir / name, ec);
        if (dynamic_cast<const config::PictureRefused*>(&e) != nullptr) {
          throw ImportError(400, "import_picture_unreadable", {{"name", storing}}, e.what());
        }
        throw;
      }
    }
    auto rename_picture = [&](Json& holder, const char* key) {
      if (!holder.is_object()) return;
      auto it = holder.find(key);
      if (it == holder.end() || !it->is_string()) return;
      auto r = renamed.find(it->get<std::string>());
      if (r != renamed.end()) *it = r->second;
    };
    rename_picture(panel, "img");
    if (panel.contains("sensor")) {
      for (Json& e : panel["sensor"]) {
        for (const Json::json_pointer& place : elements::picture_places(e)) {
          if (e.contains(place)) rename_picture(e.at(place), "pic");
        }
        e["id"] = config::random_uuid();
      }
    }

    if (!taken_fonts.empty()) {
      fs::path fonts = paths.data_dir / "fonts";
      fs::create_directories(fonts);
      for (const auto& [source, name] : taken_fonts) fs::copy_file(source, fonts / name, fs::copy_options::skip_existing);
    }

    panels.push_back(std::move(panel));
    config::write_custom_panels(paths, panels);
  } catch (const ImportError&) {
    throw;
  } catch (const std::system_error& e) {
    // A file or folder the system refused: its path is the machine's business.
    throw ImportError(500, "import_not_stored", {}, e.what());
  } catch (const std::exception& e) {
    say(std::string("导入失败: ") + e.what());
    throw ImportError(500, "import_unexpected", {{"reason", e.what()}});
  }
}

}  // namespace cs::web
