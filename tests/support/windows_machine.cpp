#include "support/windows_machine.h"

#include "foundation/repeat_filter.h"
#include "telemetry/aida64_parse.h"

#include <memory>

namespace cs::test {

telemetry::HardwareNode nvme_drive() {
  return {"Storage", "Samsung SSD 980 PRO 1TB", "/nvme/0",
          {{"Temperature", "Temperature", 41.0}, {"Temperature", "Temperature 2", 50.0},
           {"Load", "Used Space", 57.1}, {"Data", "Total Space", 931.5}, {"Data", "Free Space", 400.0}},
          {}};
}

telemetry::HardwareNode sata_ssd() {
  return {"Storage", "CT500MX500SSD1", "/ata/1",
          {{"Temperature", "Airflow temperature", 33.0}, {"Load", "Used Space", 20.0},
           {"Data", "Total Space", 465.5}, {"Data", "Free Space", 200.0}},
          {}};
}

telemetry::HardwareNode hdd() {
  return {"Storage", "WDC WD20EZRZ", "/hdd/2", {{"Data", "Total Space", 1863.0}, {"Data", "Free Space", 1000.0}}, {}};
}

HardwareNodes intel_desktop_nodes() {
  return {
      {"Motherboard", "PRIME B660M", "/motherboard", {{"Temperature", "Temperature #1", 99.0}},
       {{"SuperIO", "Nuvoton NCT6798D", "/lpc/nct6798d",
         {{"Temperature", "Temperature #1", 31.0}, {"Temperature", "Temperature #2", 36.0}}, {}}}},
      {"Cpu", "Intel Core i5-12400", "/intelcpu/0",
       {{"Temperature", "Core Average", 48.5}, {"Temperature", "CPU Package", 52.0},
        {"Power", "CPU Package", 35.25}, {"Load", "CPU Total", 12.0}},
       {}},
      {"GpuIntel", "Intel UHD Graphics 730", "/gpu-intel-integrated/0",
       {{"Load", "D3D 3D", 5.0}, {"Power", "GPU Core", 3.5}}, {}},
      {"Memory", "Total Memory", "/ram", {{"Load", "Memory", 41.5}, {"Data", "Memory Used", 6.6}}, {}},
      {"Memory", "Generic Memory", "/ram/0", {{"Temperature", "Average Temperature", 44.0}}, {}},
      {"Network", "WLAN", "/nic/1", {{"Throughput", "Download Speed", 10.0}}, {}},
      {"Network", "以太网", "/nic/0",
       {{"Load", "Network Utilization", 0.5}, {"Throughput", "Upload Speed", 1200.0},
        {"Throughput", "Download Speed", 34000.0}},
       {}},
      nvme_drive(),
      sata_ssd(),
      hdd(),
  };
}

HardwareNodes amd_laptop_nodes() {
  return {
      {"Cpu", "AMD Ryzen 7 7840HS", "/amdcpu/0",
       {{"Temperature", "Core (Tctl/Tdie)", 61.25}, {"Power", "Package", 28.0}, {"Power", "Core #1", 3.0}}, {}},
      {"GpuAmd", "AMD Radeon 780M", "/gpu-amd/0",
       {{"Temperature", "GPU VR SoC", 55.0}, {"Load", "GPU Core", 17.0}, {"Power", "GPU Core", 9.5}}, {}},
      {"Memory", "Total Memory", "/ram", {{"Load", "Memory", std::nullopt}}, {}},
  };
}

Json ethernet_link() { return Json::parse(R"({"接口": "以太网", "状态": "已连接", "IP地址": "192.168.1.20"})"); }

std::string aida64_element(const std::string& tag, const std::string& id, const std::string& label,
                           const std::string& value) {
  return "<" + tag + "><id>" + id + "</id><label>" + label + "</label><value>" + value + "</value></" + tag + ">";
}

std::string aida64_block(const std::string& elements) {
  std::string block = elements;
  if (block.size() < telemetry::kAida64ReadSize) block.resize(telemetry::kAida64ReadSize, '\0');
  return block;
}

telemetry::TelemetryTables windows_tables(const HardwareNodes& nodes, double cpu_percent, const Json& link,
                                          const std::string& aida64) {
  telemetry::WindowsTreeState state;
  RepeatFilter notices;
  const Json tree = telemetry::build_hardware_tree(nodes, state, notices);
  telemetry::TelemetryTables t;
  t.libre_hardware_info = std::make_shared<const Json>(tree);
  t.system_info_win = std::make_shared<const Json>(telemetry::system_info_win(tree, state, cpu_percent, link));
  t.storage_ssd = std::make_shared<const Json>(state.storage_ssd);
  t.storage_hdd = std::make_shared<const Json>(state.storage_hdd);
  if (!aida64.empty()) t.aida64_info = std::make_shared<const Json>(telemetry::parse_aida64_data2(aida64, notices));
  return t;
}

}  // namespace cs::test
