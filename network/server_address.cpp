/*
 * Recognises and splits serial server addresses; the parser starts with the same prefix check, so
 * text can name a server and still fail to parse.
 */
#include "server_address.h"

#include <cctype>
#include <charconv>

namespace kolven::net {

bool IsServerAddress(std::string_view text) {
  if (text.size() < kServerScheme.size()) return false;
  for (std::size_t i = 0; i < kServerScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != kServerScheme[i]) return false;
  return true;
}

std::optional<ServerAddress> ParseServerAddress(std::string_view text) {
  if (!IsServerAddress(text)) return std::nullopt;
  std::string_view rest = text.substr(kServerScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // The last colon starts the port, so [::1]:4001 splits into [::1] and 4001.
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, colon);
  const std::string_view port = rest.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 wants brackets
  if (host.empty() || host.find_first_of("/[] ") != std::string_view::npos) return std::nullopt;
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The digits must reach the end, so "4001x" fails, as does an empty port. The range is tested
  // before the cast, which would turn 70000 into 4464.
  if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) return std::nullopt;
  return ServerAddress{std::string(host), static_cast<std::uint16_t>(number)};
}

}  // namespace kolven::net
