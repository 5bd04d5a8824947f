#include <winsock2.h>
#include <ws2tcpip.h>

#include "core/platform/address.hpp"

namespace kelp::platform {

// inet_pton parses only; it needs no WSAStartup.
std::optional<IpAddress> ParseIpAddress(const std::string& text) {
  IpAddress address;
  if (::inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
  address.v6 = true;
  if (::inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

}  // namespace kelp::platform
