#pragma once
// The value sources an element's `type` names, one unit each
// (machine_source.cpp, storage_source.cpp, …): how a label of it becomes the
// value it shows, read from the telemetry tables; the options the editor's
// catalogue offers for it; and the fields the editor asks for besides the
// label. source_table.cpp lists them; resolution, the catalogue and the
// editor's description all go through that one table.
#include "config/element_kinds.h"
#include "elements/element_kind.h"
#include "foundation/json.h"
#include "foundation/value_text.h"
#include "platform/host_system.h"
#include "platform/shared_memory.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"
#include "sources/labels.h"
#include "telemetry/http_fetch.h"

#include <ctime>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace cs::sources {

// The HTTP JSON sources' records, read and advanced under their mutex.
struct HttpSources {
  std::mutex& mutex;
  std::vector<telemetry::HttpGetRecordPtr>& records;
};

// What one element's value is read from: the frame, the published tables of
// the running system and the HTTP JSON records.
struct ResolveInputs {
  const FrameClock& clock;
  bool panel_just_shown;  // the first frame of a panel's showing
  platform::HostSystem system;
  const telemetry::TelemetryTables& tables;
  HttpSources http;
  ResolveCaches& caches;
};

// What the catalogue's options that come from the tables are made from.
struct CatalogueTables {
  const telemetry::TelemetryTables& tables;
  platform::HostSystem system;
  const platform::SharedMemoryBytes& aida64;  // AIDA64's block as read (Windows)
};

// What the options fetched from elsewhere are made from.
struct RemoteSettings {
  std::string ha_url;
  std::string ha_token;
  telemetry::FetchLimits limits;
};

// One of the published tables.
using TableMember = JsonSnapshot telemetry::TelemetryTables::*;

// Options from the tables that fail together: a failure prints the group's
// line, keeps the options made so far and skips the group's later options.
enum class OptionGroup {
  fixed,          // made from nothing that can fail
  flat_keys,      // "插入信息错误："
  system_tables,  // "获取系统信息错误："
};

struct SourceUnit {
  config::ValueSource type;
  const char* name;
  // The value of an element of this source. Expected misses give the source's
  // fallback value; a record without an address field it reads throws MissingField.
  Value (*resolve)(const Json& element, ResolveInputs& in) = nullptr;
  // The catalogue's options, by what they are made from; null: none.
  Json (*clock_options)(const std::tm& local) = nullptr;
  Json (*table_options)(const CatalogueTables& in) = nullptr;
  std::span<const TableMember> option_tables = {};  // the tables table_options reads
  OptionGroup group = OptionGroup::fixed;
  Json (*remote_options)(const RemoteSettings& remote) = nullptr;
  // The element's fields the editor asks for besides the label.
  std::span<const elements::FieldSpec> fields = {};
};

// Every source, in the order the catalogue lists their options.
std::span<const SourceUnit* const> source_units();

// The source a stored `type` names; null for none.
const SourceUnit* source_unit(const Json& type);

// The value of one element, by the source its `type` names. A record without
// `type` throws MissingField; an unknown type shows "".
Value resolve_value(const Json& element, ResolveInputs& in);

// The catalogue's options of every source in the table's order: those made
// from the local time, those from the tables (failures printed, the catalogue
// left shorter), those fetched from elsewhere.
Json clock_options(const std::tm& local);
Json table_options(const CatalogueTables& in);
// The tables the options from the tables are made from, each once: while
// they stay the same (and AIDA64's block), so do the options.
std::vector<TableMember> option_tables();
Json remote_options(const RemoteSettings& remote);

// The sources as the editor reads them: per source its type, name and the
// fields it asks for besides the label.
Json sources_description();

}  // namespace cs::sources
