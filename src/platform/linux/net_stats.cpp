#include "platform/os_counters.h"
#include "platform/kernel_readers.h"
#include "platform/linux/counter_text.h"
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace cs::platform {

namespace fs = std::filesystem;

namespace {

// Interface lines of /proc/net/dev: name and its sixteen counters.
std::vector<std::pair<std::string, std::vector<std::uint64_t>>> read_net_dev(const KernelFiles& files) {
  const std::string text = files.text(files.root() / "proc/net/dev");
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> rows;
  for_each_line(text, [&](std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;  // the two header lines
    std::string_view name = line.substr(0, colon);
    name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
    std::vector<std::uint64_t> values = leading_counters(line.substr(colon + 1));
    if (values.size() < 16) throw std::runtime_error("odd line in /proc/net/dev: " + std::string(line));
    rows.emplace_back(std::string(name), std::move(values));
  });
  return rows;
}

std::string format_sockaddr(const sockaddr* sa) {
  if (sa == nullptr) return "";
  switch (sa->sa_family) {
    case AF_INET:
    case AF_INET6:
      return address_text(sa);
    case AF_PACKET: {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(sa);
      std::string mac;
      for (int i = 0; i < ll->sll_halen && i < 8; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, i == 0 ? "%02x" : ":%02x", ll->sll_addr[i]);
        mac += part;
      }
      return mac;
    }
    default:
      return "";
  }
}

}  // namespace

NetIoByInterface read_net_io_by_interface(const KernelFiles& files) {
  NetIoByInterface interfaces;
  for (const auto& [name, v] : read_net_dev(files)) {
    NetIoCounters c;
    c.bytes_recv = v[0];
    c.packets_recv = v[1];
    c.errin = v[2];
    c.dropin = v[3];
    c.bytes_sent = v[8];
    c.packets_sent = v[9];
    c.errout = v[10];
    c.dropout = v[11];
    interfaces.emplace_back(name, c);
  }
  return interfaces;
}

NetIoCounters read_net_io_counters(const KernelFiles& files) { return sum_net_io(read_net_io_by_interface(files)); }

NetIfStatsMap read_net_if_stats(const KernelFiles& files) {
  NetIfStatsMap stats;
  for (const auto& row : read_net_dev(files)) {
    const std::string& name = row.first;
    const fs::path dir = files.root() / "sys/class/net" / name;
    NetIfStats s;
    auto flags = files.value(dir / "flags");
    auto oper = files.value(dir / "operstate");
    if (!flags) continue;  // gone between the two reads
    const unsigned long f = std::stoul(*flags, nullptr, 16);
    s.isup = (f & IFF_UP) != 0 && (!oper || *oper == "up" || *oper == "unknown");
    if (auto duplex = files.value(dir / "duplex")) s.duplex = *duplex == "full" ? 2 : *duplex == "half" ? 1 : 0;
    if (auto speed = files.value(dir / "speed")) {
      try {
        s.speed = std::max(0LL, std::stoll(*speed));
      } catch (const std::exception&) {
        s.speed = 0;
      }
    }
    if (auto mtu = files.value(dir / "mtu")) s.mtu = std::stoll(*mtu);
    stats.emplace_back(name, s);
  }
  return stats;
}

NetAddrMap read_net_if_addrs() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw std::runtime_error("getifaddrs failed");
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, &freeifaddrs);
  NetAddrMap addrs;
  for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr || ifa->ifa_name == nullptr) continue;
    NetAddress a;
    a.family = ifa->ifa_addr->sa_family;
    a.address = format_sockaddr(ifa->ifa_addr);
    if (a.address.empty()) continue;
    a.netmask = format_sockaddr(ifa->ifa_netmask);
    if (ifa->ifa_flags & IFF_POINTOPOINT) {
      a.ptp = format_sockaddr(ifa->ifa_dstaddr);
    } else if (ifa->ifa_flags & IFF_BROADCAST) {
      a.broadcast = format_sockaddr(ifa->ifa_broadaddr);
    }
    const std::string name = ifa->ifa_name;
    auto it = std::find_if(addrs.begin(), addrs.end(), [&](const auto& p) { return p.first == name; });
    if (it == addrs.end()) {
      addrs.emplace_back(name, std::vector<NetAddress>{});
      it = std::prev(addrs.end());
    }
    it->second.push_back(std::move(a));
  }
  return addrs;
}

}  // namespace cs::platform
