// The names of the catalogue's options in the page languages, the group each
// is listed under and the unit it is measured in, by source; and the date
// patterns each page language offers.
#include "sources/readable_options.h"

#include "config/element_kinds.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace cs::sources {
namespace option_names {

// Which page languages offer a date pattern.
enum class Offered { everywhere, chinese, japanese, chinese_and_japanese };

struct DateName {
  const char* label;
  const char* zh;
  const char* en;
  const char* ja;
  Offered offered;
};

// Letters stand for the fields: YYYY the year, MM the month, DD the day, hh,
// mm and ss the hour, minute and second.
constexpr DateName kDateNames[] = {
    {"DATE_year", "年", "Year", "年", Offered::everywhere},
    {"DATE_month", "月", "Month", "月", Offered::everywhere},
    {"DATE_day", "日", "Day", "日", Offered::everywhere},
    {"DATE_hour", "时", "Hour", "時", Offered::everywhere},
    {"DATE_minute", "分", "Minute", "分", Offered::everywhere},
    {"DATE_second", "秒", "Second", "秒", Offered::everywhere},
    {"DATE_m_d_h_m_1", "MM月DD日 hh:mm", "MM月DD日 hh:mm (Chinese)", "MM月DD日 hh:mm", Offered::chinese_and_japanese},
    {"DATE_m_d_h_m_2", "MM/DD hh:mm", "MM/DD hh:mm", "MM/DD hh:mm", Offered::everywhere},
    {"DATE_m_d_1", "MM月DD日", "MM月DD日 (Chinese)", "MM月DD日", Offered::chinese_and_japanese},
    {"DATE_m_d_2", "MM-DD", "MM-DD", "MM-DD", Offered::everywhere},
    {"DATE_y_m_d_1", "YYYY年MM月DD日", "YYYY年MM月DD日 (Chinese)", "YYYY年MM月DD日", Offered::chinese_and_japanese},
    {"DATE_y_m_d_2", "YYYY-MM-DD", "YYYY-MM-DD", "YYYY-MM-DD", Offered::everywhere},
    {"DATE_y_m_d_3", "YYYY/MM/DD", "YYYY/MM/DD", "YYYY/MM/DD", Offered::everywhere},
    {"DATE_y_m_d_4", "YYYY MM DD", "YYYY MM DD", "YYYY MM DD", Offered::everywhere},
    {"DATE_h_m_s_1", "hh:mm:ss", "hh:mm:ss", "hh:mm:ss", Offered::everywhere},
    {"DATE_h_m_s_2", "hh时mm分ss秒", "hh时mm分ss秒 (Chinese)", "hh时mm分ss秒（中国語）", Offered::chinese},
    {"DATE_h_m_s_3", "hh mm ss", "hh mm ss", "hh mm ss", Offered::everywhere},
    {"DATE_h_m_1", "hh时mm分", "hh时mm分 (Chinese)", "hh时mm分（中国語）", Offered::chinese},
    {"DATE_h_m_2", "hh : mm", "hh : mm", "hh : mm", Offered::everywhere},
    {"DATE_h_m_3", "hh:mm", "hh:mm", "hh:mm", Offered::everywhere},
    {"DATE_h_m_s_4", "hh時mm分ss秒（日文）", "hh時mm分ss秒 (Japanese)", "hh時mm分ss秒", Offered::japanese},
    {"DATE_h_m_4", "hh時mm分（日文）", "hh時mm分 (Japanese)", "hh時mm分", Offered::japanese},
};

const DateName* date_name(std::string_view label) {
  for (const DateName& d : kDateNames)
    if (label == d.label) return &d;
  return nullptr;
}

bool offers(Offered offered, std::size_t language) {
  switch (offered) {
    case Offered::everywhere:
      return true;
    case Offered::chinese:
      return language == 0;
    case Offered::japanese:
      return language == 2;
    case Offered::chinese_and_japanese:
      return language != 1;
  }
  return true;
}

// Names made of fixed words around a part of the label: "{}" stands for the part.
struct Words {
  const char* zh;
  const char* en;
  const char* ja;
};

std::string fill(std::string_view pattern, std::string_view part) {
  std::string out(pattern);
  const std::size_t at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, part);
  return out;
}

Names names(const Words& w, std::string_view part = {}) {
  return {fill(w.zh, part), fill(w.en, part), fill(w.ja, part)};
}

Names same_names(const std::string& text) { return {text, text, text}; }

// A known key with its group, name and unit.
struct KnownKey {
  const char* key;
  SourceGroup group;
  Words words;
  Measure measure;
};

// The flat table's keys.
constexpr KnownKey kFlatKeys[] = {
    {"cpu_percent", SourceGroup::processor, {"CPU 使用率", "CPU usage", "CPU 使用率"}, Measure::percent},
    {"cpu_temperature", SourceGroup::processor, {"CPU 温度", "CPU temperature", "CPU 温度"}, Measure::celsius},
    {"cpu_power", SourceGroup::processor, {"CPU 功耗", "CPU power", "CPU 消費電力"}, Measure::watts},
    {"gpu_core", SourceGroup::graphics, {"GPU 使用率", "GPU usage", "GPU 使用率"}, Measure::percent},
    {"gpu_temperature", SourceGroup::graphics, {"GPU 温度", "GPU temperature", "GPU 温度"}, Measure::celsius},
    {"gpu_power", SourceGroup::graphics, {"GPU 功耗", "GPU power", "GPU 消費電力"}, Measure::watts},
    {"memory_usage", SourceGroup::memory, {"内存使用率", "Memory usage", "メモリ使用率"}, Measure::percent},
    {"memory_Temperature", SourceGroup::memory, {"内存温度", "Memory temperature", "メモリ温度"}, Measure::celsius},
    {"motherboard_temperature",
     SourceGroup::sensors,
     {"主板温度", "Motherboard temperature", "マザーボード温度"},
     Measure::celsius},
    {"net_ip_address", SourceGroup::network, {"IP 地址", "IP address", "IP アドレス"}, Measure::none},
    {"net_download_speed", SourceGroup::network, {"下载速度", "Download speed", "ダウンロード速度"}, Measure::rate},
    {"net_upload_speed", SourceGroup::network, {"上传速度", "Upload speed", "アップロード速度"}, Measure::rate},
};

// The snapshot's entries by section and label.
struct SnapshotEntry {
  const char* section;
  const char* label;
  Words words;
  Measure measure;
};
constexpr SnapshotEntry kSnapshotEntries[] = {
    {"mem", "total", {"内存总量", "Total memory", "メモリ総容量"}, Measure::bytes},
    {"mem", "available", {"可用内存", "Available memory", "使用可能なメモリ"}, Measure::bytes},
    {"mem", "percent", {"内存使用率", "Memory in use", "メモリ使用率"}, Measure::percent},
    {"mem", "used", {"已用内存", "Memory used", "使用中のメモリ"}, Measure::bytes},
    {"mem", "free", {"空闲内存", "Free memory", "空きメモリ"}, Measure::bytes},
    {"mem", "active", {"活跃内存", "Active memory", "アクティブなメモリ"}, Measure::bytes},
    {"mem", "inactive", {"非活跃内存", "Inactive memory", "非アクティブなメモリ"}, Measure::bytes},
    {"mem", "buffers", {"缓冲区", "Buffers", "バッファー"}, Measure::bytes},
    {"mem", "cached", {"缓存", "Cache", "キャッシュ"}, Measure::bytes},
    {"mem", "shared", {"共享内存", "Shared memory", "共有メモリ"}, Measure::bytes},
    {"mem", "slab", {"内核 slab 缓存", "Kernel slab cache", "カーネルの slab キャッシュ"}, Measure::bytes},
    {"cpu", "total_usage", {"CPU 总使用率", "CPU usage (all cores)", "CPU 使用率（全コア）"}, Measure::percent},
    {"cpu", "current_freq", {"CPU 频率", "CPU clock", "CPU クロック"}, Measure::megahertz},
    {"gpu", "gpu_usage", {"GPU 使用率", "GPU usage", "GPU 使用率"}, Measure::percent},
    {"disk", "All_total", {"所有磁盘总容量", "All disks: size", "全ディスクの容量"}, Measure::none},
    {"disk", "All_used", {"所有磁盘已用", "All disks: used", "全ディスクの使用量"}, Measure::none},
    {"disk", "All_percent", {"所有磁盘使用率", "All disks: used share", "全ディスクの使用率"}, Measure::percent},
    {"network", "bytes_sent", {"累计发送", "Sent in total", "送信量（累計）"}, Measure::bytes},
    {"network", "bytes_recv", {"累计接收", "Received in total", "受信量（累計）"}, Measure::bytes},
    {"network", "errin", {"接收错误数", "Receive errors", "受信エラー数"}, Measure::none},
    {"network", "dropin", {"丢弃的接收包", "Dropped incoming packets", "破棄された受信パケット"}, Measure::none},
    {"network", "packets_recv", {"已接收包数", "Packets received", "受信パケット数"}, Measure::none},
    {"network", "packets_sent", {"已发送包数", "Packets sent", "送信パケット数"}, Measure::none},
    {"network", "upload", {"上传速度", "Upload speed", "アップロード速度"}, Measure::rate},
    {"network", "download", {"下载速度", "Download speed", "ダウンロード速度"}, Measure::rate},
    {"network", "upload-KB", {"上传速度（文字）", "Upload speed (as text)", "アップロード速度（文字）"}, Measure::none},
    {"network",
     "download-KB",
     {"下载速度（文字）", "Download speed (as text)", "ダウンロード速度（文字）"},
     Measure::none},
    {"process", "total_processes", {"进程数", "Processes", "プロセス数"}, Measure::none},
};

// The snapshot's sections and the group each is listed under.
SourceGroup snapshot_group(std::string_view section) {
  if (section == "mem") return SourceGroup::memory;
  if (section == "cpu" || section == "process") return SourceGroup::processor;
  if (section == "gpu") return SourceGroup::graphics;
  if (section == "disk") return SourceGroup::disks;
  if (section == "network") return SourceGroup::network;
  return SourceGroup::sensors;
}

// Entries named by a prefix (a partition, an interface) and a suffix.
struct SuffixEntry {
  const char* section;
  const char* suffix;
  Words words;
  Measure measure;
};
constexpr SuffixEntry kSuffixEntries[] = {
    {"disk", "_total", {"{} 总容量", "{} size", "{} 容量"}, Measure::bytes},
    {"disk", "_used", {"{} 已用", "{} used", "{} 使用量"}, Measure::bytes},
    {"disk", "_percent", {"{} 使用率", "{} used share", "{} 使用率"}, Measure::percent},
    {"disk", "_free", {"{} 可用", "{} free", "{} 空き容量"}, Measure::bytes},
    {"network", "_isup", {"{} 已连接", "{} link up", "{} リンク状態"}, Measure::none},
    {"network", "_duplex", {"{} 双工模式", "{} duplex", "{} デュプレックス"}, Measure::none},
    {"network", "_speed", {"{} 链路速率", "{} link speed", "{} リンク速度"}, Measure::megabits},
    {"network", "_mtu", {"{} MTU", "{} MTU", "{} MTU"}, Measure::none},
};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() > tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// An interface's addresses: interface_family_field, such as enp3s0_ipv4_address.
struct AddressFamily {
  const char* word;
  const char* shown;
};
constexpr AddressFamily kFamilies[] = {{"ipv4", "IPv4"}, {"ipv6", "IPv6"}, {"mac", "MAC"}};
struct AddressField {
  const char* field;
  Words words;  // {} the interface, % the family
};
constexpr AddressField kAddressFields[] = {
    {"address", {"{} % 地址", "{} % address", "{} % アドレス"}},
    {"netmask", {"{} % 子网掩码", "{} % netmask", "{} % サブネットマスク"}},
    {"broadcast", {"{} % 广播地址", "{} % broadcast address", "{} % ブロードキャストアドレス"}},
    {"ptp", {"{} % 点对点地址", "{} % point-to-point address", "{} % ポイントツーポイントアドレス"}},
};

std::optional<Names> address_names(std::string_view label) {
  for (const AddressFamily& family : kFamilies) {
    for (const AddressField& f : kAddressFields) {
      const std::string tail = std::string("_") + family.word + "_" + f.field;
      if (!ends_with(label, tail)) continue;
      const std::string_view iface = label.substr(0, label.size() - tail.size());
      Names out;
      const char* const patterns[] = {f.words.zh, f.words.en, f.words.ja};
      for (std::size_t i = 0; i < kPageLanguages; ++i) {
        std::string pattern = patterns[i];
        pattern.replace(pattern.find('%'), 1, family.shown);
        out[i] = fill(pattern, iface);
      }
      return out;
    }
  }
  return std::nullopt;
}

OptionDescription snapshot_option(const std::string& section, const std::string& label) {
  const SourceGroup group = snapshot_group(section);
  for (const SnapshotEntry& e : kSnapshotEntries)
    if (section == e.section && label == e.label) return {group, names(e.words), e.measure};
  for (const SuffixEntry& e : kSuffixEntries) {
    if (section == e.section && ends_with(label, e.suffix)) {
      return {group,
              names(e.words, std::string_view(label).substr(0, label.size() - std::string_view(e.suffix).size())),
              e.measure};
    }
  }
  if (section == "network") {
    if (std::optional<Names> address = address_names(label)) return {group, *address, Measure::none};
  }
  if (section == "mem") return {group, names({"内存 {}", "Memory {}", "メモリ {}"}, label), Measure::bytes};
  if (section == "sensors") return {group, names({"{} 温度", "{} temperature", "{} 温度"}, label), Measure::celsius};
  return {group, same_names(label), Measure::none};
}

// The hardware monitor's sensor types: their words and units.
struct SensorKind {
  const char* kind;
  Words words;
  Measure measure;
};
constexpr SensorKind kSensorKinds[] = {
    {"Load", {"{} 负载", "{} load", "{} 負荷"}, Measure::percent},
    {"Control", {"{} 控制", "{} control", "{} 制御"}, Measure::percent},
    {"Level", {"{} 水平", "{} level", "{} レベル"}, Measure::percent},
    {"Temperature", {"{} 温度", "{} temperature", "{} 温度"}, Measure::celsius},
    {"Clock", {"{} 频率", "{} clock", "{} クロック"}, Measure::megahertz},
    {"Power", {"{} 功率", "{} power", "{} 電力"}, Measure::watts},
    {"Voltage", {"{} 电压", "{} voltage", "{} 電圧"}, Measure::volts},
    {"Fan", {"{} 转速", "{} fan speed", "{} ファン回転数"}, Measure::rpm},
    {"Data", {"{}", "{}", "{}"}, Measure::gigabytes},
    {"SmallData", {"{}", "{}", "{}"}, Measure::megabytes},
    {"Throughput", {"{}", "{}", "{}"}, Measure::rate},
};

SourceGroup hardware_group(std::string_view group) {
  if (group == "Cpu") return SourceGroup::processor;
  if (group.substr(0, 3) == "Gpu") return SourceGroup::graphics;
  if (group == "Memory") return SourceGroup::memory;
  if (group == "Storage") return SourceGroup::disks;
  if (group == "Network") return SourceGroup::network;
  return SourceGroup::sensors;
}

std::vector<std::string> split_path(const std::string& label) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = label.find("__", start);
    parts.push_back(label.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 2;
  }
}

// device__SensorType__Sensor, or a device's own leaf (a disk's Type, the capacity summary).
OptionDescription hardware_option(const std::string& group_key, const std::string& label) {
  const SourceGroup group = hardware_group(group_key);
  const std::vector<std::string> parts = split_path(label);
  if (parts.size() >= 3) {
    for (const SensorKind& k : kSensorKinds)
      if (parts[1] == k.kind) return {group, names(k.words, parts.back()), k.measure};
  }
  if (parts.back() == "Used Space") return {group, names({"已用空间", "Space used", "使用率"}), Measure::percent};
  if (parts.back() == "Type") return {group, names({"{} 类型", "{} type", "{} の種類"}, parts.front()), Measure::none};
  return {group, same_names(parts.back()), Measure::none};
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// AIDA64's ids: a letter for the kind of reading, then what is read.
OptionDescription aida64_option(const std::string& id, const std::string& label) {
  SourceGroup group = SourceGroup::sensors;
  if (contains(id, "GPU"))
    group = SourceGroup::graphics;
  else if (contains(id, "CPU") || contains(id, "CC"))
    group = SourceGroup::processor;
  else if (contains(id, "MEM"))
    group = SourceGroup::memory;
  else if (contains(id, "HDD") || contains(id, "SSD") || contains(id, "DSK") || contains(id, "DRV"))
    group = SourceGroup::disks;
  else if (contains(id, "NIC") || contains(id, "NET"))
    group = SourceGroup::network;
  Measure measure = Measure::none;
  switch (id.empty() ? ' ' : id[0]) {
    case 'T':
      measure = Measure::celsius;
      break;
    case 'F':
      measure = Measure::rpm;
      break;
    case 'V':
      measure = Measure::volts;
      break;
    case 'P':
      measure = Measure::watts;
      break;
    case 'S':
      if (contains(id, "UTI"))
        measure = Measure::percent;
      else if (contains(id, "CLK"))
        measure = Measure::megahertz;
      break;
    default:
      break;
  }
  return {group, same_names(label.empty() ? id : label), measure};
}

// chip__feature: libsensors' features are fans (fan1), voltages (in0), powers
// and, most of them, temperatures.
OptionDescription chip_option(const std::string& label) {
  const std::vector<std::string> parts = split_path(label);
  const std::string& feature = parts.back();
  const std::string name = parts.size() >= 2 ? feature + " (" + parts.front() + ")" : feature;
  Measure measure = Measure::celsius;
  if (feature.rfind("fan", 0) == 0)
    measure = Measure::rpm;
  else if (feature.size() > 2 && feature.rfind("in", 0) == 0 && std::isdigit(static_cast<unsigned char>(feature[2])))
    measure = Measure::volts;
  else if (feature.rfind("power", 0) == 0)
    measure = Measure::watts;
  return {SourceGroup::sensors, same_names(name), measure};
}

// storage_ssd[0]['temperature'] and the like.
OptionDescription storage_option(const std::string& label) {
  const bool ssd = label.rfind("storage_ssd", 0) == 0;
  const std::size_t open = label.find('['), close = label.find(']');
  std::string number = "?";
  long long index = 0;
  if (open != std::string::npos && close != std::string::npos && close > open + 1) {
    const auto read = std::from_chars(label.data() + open + 1, label.data() + close, index);
    if (read.ec == std::errc() && read.ptr == label.data() + close && index >= 0) number = std::to_string(index + 1);
  }
  if (contains(label, "'temperature'")) {
    return {SourceGroup::disks,
            names(ssd ? Words{"固态硬盘 {} 温度", "SSD {} temperature", "SSD {} 温度"}
                      : Words{"机械硬盘 {} 温度", "HDD {} temperature", "HDD {} 温度"},
                  number),
            Measure::celsius};
  }
  if (contains(label, "'used'")) {
    return {SourceGroup::disks,
            names(ssd ? Words{"固态硬盘 {} 已用空间", "SSD {} space used", "SSD {} 使用率"}
                      : Words{"机械硬盘 {} 已用空间", "HDD {} space used", "HDD {} 使用率"},
                  number),
            Measure::percent};
  }
  return {SourceGroup::disks, same_names(label), Measure::none};
}

std::string text_of(const Json& option, const char* key) {
  auto it = option.find(key);
  return it != option.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace option_names

OptionDescription describe_option(const Json& option) {
  using namespace option_names;
  const std::string label = text_of(option, "label");
  const std::string group2 = text_of(option, "label_name2");
  const int type = option.contains("type") && option["type"].is_number() ? option["type"].get<int>() : 0;
  switch (static_cast<config::ValueSource>(type)) {
    case config::ValueSource::machine: {
      if (const DateName* d = date_name(label)) return {SourceGroup::date_time, {d->zh, d->en, d->ja}, Measure::none};
      for (const KnownKey& k : kFlatKeys)
        if (label == k.key) return {k.group, names(k.words), k.measure};
      return {SourceGroup::sensors, same_names(label), Measure::none};
    }
    case config::ValueSource::storage:
      return storage_option(label);
    case config::ValueSource::hardware_monitor:
      return hardware_option(group2, label);
    case config::ValueSource::aida64:
      return aida64_option(group2, label);
    case config::ValueSource::home_assistant: {
      std::string name = text_of(option, "label_name");
      if (name.rfind("HA - ", 0) == 0) name.erase(0, 5);
      return {SourceGroup::home_assistant, same_names(name.empty() ? label : name), Measure::none};
    }
    case config::ValueSource::http_json:
      return {SourceGroup::web,
              names({"网页 JSON 数据（GET）", "Value from a web JSON document (GET)", "Web の JSON データ（GET）"}),
              Measure::none};
    case config::ValueSource::snapshot:
      return snapshot_option(group2.empty() ? text_of(option, "label_name") : group2, label);
    case config::ValueSource::sensor_chip:
      return chip_option(label);
    default:
      break;
  }
  return {SourceGroup::sensors, same_names(label), Measure::none};
}

bool offered_in(const Json& option, std::size_t language) {
  if (!option.contains("type") || option["type"] != static_cast<int>(config::ValueSource::machine)) return true;
  const option_names::DateName* d = option_names::date_name(option_names::text_of(option, "label"));
  return d == nullptr || option_names::offers(d->offered, language);
}

}  // namespace cs::sources
