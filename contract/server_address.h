// Where a network serial port is: "rfc2217://HOST:PORT", the target of a port
// entry that names an RFC 2217 serial server instead of a device
// (ln -s rfc2217://rack-pi:4001 ~/.config/kolven/ports/COM5). The port map,
// which lists such entries, and the network ports, which reach them, agree
// on it.
#pragma once

#include <cctype>
#include <charconv>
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
inline bool IsServerAddress(std::string_view text) {
  if (text.size() < kServerScheme.size()) return false;
  for (std::size_t i = 0; i < kServerScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != kServerScheme[i]) return false;
  return true;
}

// HOST and PORT of "rfc2217://HOST:PORT" (an IPv6 host in brackets:
// rfc2217://[::1]:4001); nothing when `text` is not of that form or the port
// is not 1..65535.
inline std::optional<ServerAddress> ParseServerAddress(std::string_view text) {
  if (!IsServerAddress(text)) return std::nullopt;
  std::string_view rest = text.substr(kServerScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, colon);
  const std::string_view port = rest.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 wants brackets
  if (host.empty() || host.find_first_of("/[] ") != std::string_view::npos) return std::nullopt;
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) return std::nullopt;
  return ServerAddress{std::string(host), static_cast<std::uint16_t>(number)};
}

}  // namespace kolven::net
