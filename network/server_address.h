// Where a network serial port is: "rfc2217://HOST:PORT", the target of a port
// entry that names an RFC 2217 serial server instead of a device
// (ln -s rfc2217://rack-pi:4001 ~/.config/kolven/ports/COM5).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolven::net {

inline constexpr std::string_view kServerScheme = "rfc2217://";

struct ServerAddress {
  std::string host;  // a name, an IPv4 address or an IPv6 address (without brackets)
  std::uint16_t port = 0;
};

// Whether `text` names a serial server (it starts with rfc2217://, any case),
// well formed or not: such a link leads to no file.
bool IsServerAddress(std::string_view text);

// HOST and PORT of "rfc2217://HOST:PORT" (an IPv6 host in brackets:
// rfc2217://[::1]:4001); nothing when `text` is not of that form or the port
// is not 1..65535.
std::optional<ServerAddress> ParseServerAddress(std::string_view text);

}  // namespace kolven::net
