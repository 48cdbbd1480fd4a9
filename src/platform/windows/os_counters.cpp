// Operating-system statistics on Windows from the system's own calls: CPU
// times (GetSystemTimes), clock (CallNtPowerInformation), memory
// (GlobalMemoryStatusEx), network adapters with their counters, states and
// addresses (GetAdaptersAddresses, GetIfEntry2), drives and their usage
// (GetLogicalDriveStringsW, GetDiskFreeSpaceExW), processes (a tool-help
// snapshot). The root directory of the readers is ignored here. Windows has no
// temperatures to read this way: the hardware monitor reports those.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/os_counters.h"
#include "platform/sockets.h"
#include "platform/windows/win_text.h"

#include <iphlpapi.h>
#include <powrprof.h>
#include <tlhelp32.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace cs::platform {

namespace {

std::uint64_t ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

double percent_of(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 0.0;
  return std::round(static_cast<double>(part) / static_cast<double>(whole) * 1000.0) / 10.0;
}

[[noreturn]] void fail(const std::string& what, DWORD code) {
  throw std::runtime_error(what + ": " + win_error_text(code));
}

// Every adapter with its addresses, in the system's order. The list grows
// between the size query and the read when an adapter comes up meanwhile:
// a few tries.
std::vector<unsigned char> adapter_list() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  for (int attempt = 0; attempt < 4; ++attempt) {
    buf.assign(size, 0);
    const ULONG r = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                         reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    if (r == ERROR_SUCCESS) return buf;
    if (r == ERROR_NO_DATA) return {};
    if (r != ERROR_BUFFER_OVERFLOW) fail("GetAdaptersAddresses", r);
  }
  fail("GetAdaptersAddresses", ERROR_BUFFER_OVERFLOW);
}

template <class Visit>
void for_each_adapter(const std::vector<unsigned char>& buf, Visit visit) {
  if (buf.empty()) return;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
    visit(*a, wide_to_utf8(a->FriendlyName != nullptr ? a->FriendlyName : L""));
  }
}

std::string ipv4_mask(ULONG prefix_length) {
  const std::uint32_t bits = prefix_length == 0 ? 0 : prefix_length >= 32 ? 0xffffffffu : ~((1u << (32 - prefix_length)) - 1);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bits >> 24, (bits >> 16) & 0xff, (bits >> 8) & 0xff, bits & 0xff);
  return text;
}

std::string mac_text(const IP_ADAPTER_ADDRESSES& a) {
  std::string out;
  char part[4];
  for (ULONG i = 0; i < a.PhysicalAddressLength; ++i) {
    std::snprintf(part, sizeof part, i == 0 ? "%02X" : "-%02X", a.PhysicalAddress[i]);
    out += part;
  }
  return out;
}

// The counters of one adapter; false when the system has none for it.
bool adapter_row(const IP_ADAPTER_ADDRESSES& a, MIB_IF_ROW2& row) {
  row = MIB_IF_ROW2{};
  row.InterfaceLuid = a.Luid;
  return GetIfEntry2(&row) == NO_ERROR;
}

// The processor power record, laid out as the system fills it.
struct ProcessorPower {
  ULONG Number;
  ULONG MaxMhz;
  ULONG CurrentMhz;
  ULONG MhzLimit;
  ULONG MaxIdleState;
  ULONG CurrentIdleState;
};

}  // namespace

CpuTimes read_cpu_times(const KernelFiles&) {
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) fail("GetSystemTimes", GetLastError());
  // The kernel time includes the idle time.
  const std::uint64_t idle_ticks = ticks(idle);
  const std::uint64_t kernel_ticks = ticks(kernel);
  CpuTimes t;
  t.fields.assign(10, 0);
  t.fields[0] = ticks(user);
  t.fields[2] = kernel_ticks > idle_ticks ? kernel_ticks - idle_ticks : 0;
  t.fields[3] = idle_ticks;
  return t;
}

std::vector<std::filesystem::path> find_cpu_clock_folders(const std::filesystem::path&) { return {}; }

CpuFreq read_cpu_freq(const KernelFiles& files, const std::vector<std::filesystem::path>&) {
  return read_cpu_freq(files);
}

CpuFreq read_cpu_freq(const KernelFiles&) {
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  const DWORD count = si.dwNumberOfProcessors > 0 ? si.dwNumberOfProcessors : 1;
  std::vector<ProcessorPower> cpus(count);
  const LONG status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, cpus.data(),
                                             static_cast<ULONG>(cpus.size() * sizeof(ProcessorPower)));
  if (status != 0) throw std::runtime_error("CPU clock not available");
  CpuFreq f;
  double sum = 0;
  for (const ProcessorPower& p : cpus) {
    sum += p.CurrentMhz;
    f.max = std::max(f.max, static_cast<double>(p.MaxMhz));
  }
  f.current = sum / static_cast<double>(cpus.size());
  return f;
}

Json read_virtual_memory(const KernelFiles&) {
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof m;
  if (!GlobalMemoryStatusEx(&m)) fail("GlobalMemoryStatusEx", GetLastError());
  const std::uint64_t total = m.ullTotalPhys;
  const std::uint64_t available = m.ullAvailPhys;
  const std::uint64_t used = total > available ? total - available : 0;
  // Windows keeps no separate free, active or cached figures: what is
  // available is free.
  Json mem = Json::object();
  mem["total"] = total;
  mem["available"] = available;
  mem["percent"] = percent_of(used, total);
  mem["used"] = used;
  mem["free"] = available;
  return mem;
}

NetIoByInterface read_net_io_by_interface(const KernelFiles&) {
  NetIoByInterface interfaces;
  // By adapter, not the whole interface table: its filter and pseudo
  // interfaces would count the same traffic again.
  for_each_adapter(adapter_list(), [&](const IP_ADAPTER_ADDRESSES& a, const std::string& name) {
    MIB_IF_ROW2 row;
    if (!adapter_row(a, row)) return;
    NetIoCounters c;
    c.bytes_sent = row.OutOctets;
    c.bytes_recv = row.InOctets;
    c.packets_sent = row.OutUcastPkts + row.OutNUcastPkts;
    c.packets_recv = row.InUcastPkts + row.InNUcastPkts;
    c.errin = row.InErrors;
    c.errout = row.OutErrors;
    c.dropin = row.InDiscards;
    c.dropout = row.OutDiscards;
    interfaces.emplace_back(name, c);
  });
  return interfaces;
}

NetIoCounters read_net_io_counters(const KernelFiles& files) { return sum_net_io(read_net_io_by_interface(files)); }

NetIfStatsMap read_net_if_stats(const KernelFiles&) {
  NetIfStatsMap stats;
  for_each_adapter(adapter_list(), [&](const IP_ADAPTER_ADDRESSES& a, const std::string& name) {
    NetIfStats s;
    s.isup = a.OperStatus == IfOperStatusUp;
    s.mtu = a.Mtu;
    // The system gives no duplex; a connected link is taken as full duplex.
    s.duplex = s.isup ? 2 : 0;
    if (a.TransmitLinkSpeed != 0 && a.TransmitLinkSpeed != ~0ull) {
      s.speed = static_cast<long long>(a.TransmitLinkSpeed / 1000000);
    }
    stats.emplace_back(name, s);
  });
  return stats;
}

NetAddrMap read_net_if_addrs() {
  NetAddrMap addrs;
  for_each_adapter(adapter_list(), [&](const IP_ADAPTER_ADDRESSES& a, const std::string& name) {
    std::vector<NetAddress> list;
    if (a.PhysicalAddressLength > 0) list.push_back(NetAddress{kFamilyLink, mac_text(a), "", "", ""});
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a.FirstUnicastAddress; u != nullptr; u = u->Next) {
      const SOCKADDR* sa = u->Address.lpSockaddr;
      if (sa == nullptr) continue;
      const std::string text = address_text(sa);
      if (text.empty()) continue;
      if (sa->sa_family == AF_INET) {
        list.push_back(NetAddress{kFamilyIpv4, text, ipv4_mask(u->OnLinkPrefixLength), "", ""});
      } else {
        list.push_back(NetAddress{kFamilyIpv6, text, "", "", ""});
      }
    }
    addrs.emplace_back(name, std::move(list));
  });
  return addrs;
}

TemperatureMap read_temperatures(const KernelFiles&) { return {}; }

std::vector<std::string> find_temperature_inputs(const std::filesystem::path&) { return {}; }

TemperatureMap read_temperatures(const KernelFiles&, const std::vector<std::string>&) { return {}; }

std::vector<Partition> read_disk_partitions(const std::filesystem::path&) {
  std::vector<Partition> out;
  wchar_t drives[512] = {};
  const DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(std::size(drives) - 1), drives);
  if (n == 0 || n >= std::size(drives)) return out;
  for (const wchar_t* d = drives; *d != L'\0'; d += wcslen(d) + 1) {
    const UINT type = GetDriveTypeW(d);
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    wchar_t fs_name[MAX_PATH + 1] = {};
    // A removable drive without a medium has no file system: left out.
    if (!GetVolumeInformationW(d, nullptr, 0, nullptr, nullptr, nullptr, fs_name, MAX_PATH + 1)) continue;
    const std::string root = wide_to_utf8(d);
    out.push_back(Partition{root, root, wide_to_utf8(fs_name)});
  }
  return out;
}

DiskUsage read_disk_usage(const std::filesystem::path&, const std::string& mountpoint) {
  ULARGE_INTEGER caller_free{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(utf8_to_wide(mountpoint).c_str(), &caller_free, &total, &free)) {
    fail("no usage for " + mountpoint, GetLastError());
  }
  DiskUsage u;
  u.total = total.QuadPart;
  u.free = free.QuadPart;
  u.used = u.total > u.free ? u.total - u.free : 0;
  u.percent = percent_of(u.used, u.total);
  return u;
}

long long count_processes(const std::filesystem::path&) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) fail("CreateToolhelp32Snapshot", GetLastError());
  long long count = 0;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) ++count;
  CloseHandle(snap);
  return count;
}

}  // namespace cs::platform
