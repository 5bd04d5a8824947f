#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Numeric network addresses, as text parsers of the system read them.
namespace kelp::platform {

struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // an IPv4 address fills the first 4
};

// The address text names ("127.0.0.1", "::1"), or nullopt when it is no
// numeric address (a host name).
std::optional<IpAddress> ParseIpAddress(const std::string& text);

}  // namespace kelp::platform
