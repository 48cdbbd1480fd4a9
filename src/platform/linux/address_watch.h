#pragma once
// The interfaces' addresses, read again only when the kernel has announced a
// change of a link or an address since the last read. The collector asks every
// cycle; addresses change rarely, and asking the kernel for the whole list
// each time costs a netlink conversation.
#include "platform/os_counters.h"

#include <optional>

namespace cs::platform {

class AddressWatch {
 public:
  // Subscribes to the kernel's link and address notices. Without them (no
  // netlink socket) every call reads the list again.
  AddressWatch();
  ~AddressWatch();
  AddressWatch(const AddressWatch&) = delete;
  AddressWatch& operator=(const AddressWatch&) = delete;

  // The addresses as of now; throws as read_net_if_addrs does, and then reads
  // again at the next call.
  const NetAddrMap& addresses();

 private:
  // Drains the notices that came in; true when any did, or when some may have
  // been lost.
  bool changed();

  int socket_ = -1;
  std::optional<NetAddrMap> kept_;
};

}  // namespace cs::platform
