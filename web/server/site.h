// What the server answers to each HTTP request, apart from the network: the
// page's files, login and logout, the account's own API and the checks in
// front of all of it (Host, Origin, session cookie, failed-login back-off).
// The WebSocket's upgrade passes the same checks here before the server
// accepts it. Runs on the server's thread alone; a password's slow check is
// handed to a hook (a worker thread) and answered when it is back.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "auth.h"
#include "protocol.h"

namespace kolven::web {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// Beast's string views as the standard's.
inline std::string_view View(boost::beast::string_view text) { return {text.data(), text.size()}; }

// What a client may send: the request line and headers, a body (a login
// form), a WebSocket message; more ends the connection.
inline constexpr std::uint32_t kHeaderLimit = 8 * 1024;
inline constexpr std::uint64_t kBodyLimit = 4 * 1024;
inline constexpr std::size_t kMessageLimit = 4 * 1024;

// Sets the limits on a request parser before its first read.
inline void LimitRequest(http::request_parser<http::string_body>& parser) {
  parser.header_limit(kHeaderLimit);
  parser.body_limit(kBodyLimit);
}

struct SiteConfig {
  std::string version;                 // the program's version
  std::vector<std::string> hostNames;  // names the Host header may give besides IP literals and localhost
  bool tls = false;                    // served over TLS: https origins, Secure cookies
  std::string passwordFile;            // where the password's hash is kept
  std::chrono::minutes idle{30};       // a login unused this long (with no page open) ends
};

// What the site needs from the rest of the server.
struct SiteHooks {
  // The last program list read of unit 0..7; nothing when none was read.
  std::function<std::optional<std::vector<ProgramLine>>(int unit)> programs;
  // These logins ended (logout, password change): their pages must go.
  std::function<void(const std::vector<LoginId>&)> loginsEnded;
  // A line for the log (never a secret).
  std::function<void(const std::string&)> log;
  // Checks `password` against the `stored` hash elsewhere and calls `done`
  // later on the server's thread; false when no check can be queued now.
  // Unset: the check runs at once, on the caller's thread.
  std::function<bool(std::string stored, std::string password, std::function<void(bool matches)> done)> checkPassword;
};

class Site {
 public:
  static constexpr std::string_view kCookie = "kolven_session";
  static constexpr std::string_view kTlsCookie = "__Host-kolven_session";

  Site(SiteConfig config, SiteHooks hooks);

  // Hands the answer to `request` from client address `peer` to `answer`:
  // at once, or for a login with a password when its check is back.
  using Answer = std::function<void(HttpResponse)>;
  void Handle(const HttpRequest& request, const std::string& peer, Clock::time_point now, Answer answer);

  // Whether `request` may become a WebSocket: the Host, the server's own
  // Origin and a live login. The login's id, or nothing and `refusal` set.
  std::optional<LoginId> CheckUpgrade(const HttpRequest& request, const std::string& peer, Clock::time_point now,
                                      HttpResponse& refusal);

  const std::string& version() const { return config_.version; }

  // A new one-time start link's token (the previous one stops working).
  std::string IssueStartToken() { return startToken_.Issue(); }
  bool StartTokenPending() const { return startToken_.Pending(); }
  // Called when a start link was used, to print a new one.
  std::function<void()> startTokenUsed;

  // Whether a password is stored now.
  bool HasPassword();
  // Looks whether the password file changed; when it did, every login ends.
  void CheckPasswordFile();
  const std::string& passwordFile() const { return config_.passwordFile; }

  // Pages hold their login open while they are connected.
  void PageOpened(LoginId id) { logins_.PageOpened(id); }
  void PageClosed(LoginId id, Clock::time_point now) { logins_.PageClosed(id, now); }
  bool LoginLive(LoginId id, Clock::time_point now) const { return logins_.Live(id, now); }

 private:
  HttpResponse Respond(const HttpRequest& request, const std::string& peer, Clock::time_point now);
  void Login(const HttpRequest& request, const std::string& peer, Clock::time_point now, Answer answer);
  // The answer to a login asked at `asked` whose secret was found right (`ok`) or wrong.
  HttpResponse LoginChecked(const HttpRequest& request, const std::string& peer, bool ok, Clock::time_point asked);
  // 429 with the seconds to wait, when `peer` must wait.
  std::optional<HttpResponse> BackingOff(const HttpRequest& request, const std::string& peer, Clock::time_point now);
  HttpResponse LoginByLink(const HttpRequest& request, const std::string& peer, Clock::time_point now);
  HttpResponse Logout(const HttpRequest& request);
  HttpResponse Programs(const HttpRequest& request, std::string_view name);
  HttpResponse Reply(const HttpRequest& request, http::status status, std::string body = {},
                     std::string_view type = "text/plain; charset=utf-8") const;
  HttpResponse LoggedIn(const HttpRequest& request, http::status status, const std::string& token) const;
  std::optional<LoginId> SessionOf(const HttpRequest& request, Clock::time_point now);
  bool HostAllowed(const HttpRequest& request) const;
  bool OwnOrigin(const HttpRequest& request) const;
  std::string_view CookieName() const { return config_.tls ? kTlsCookie : kCookie; }

  SiteConfig config_;
  SiteHooks hooks_;
  Logins logins_;
  OneTimeToken startToken_;
  LoginBackoff backoff_;
  std::string passwordStamp_;  // FileStamp of the password file when last read
  std::string passwordHash_;
  std::set<std::string> checking_;  // addresses whose password is being checked: one at a time each
};

// The value of `name` in an application/x-www-form-urlencoded body or query
// (percent escapes and '+' decoded); nothing when absent or malformed.
std::optional<std::string> FormValue(std::string_view form, std::string_view name);

// The value of cookie `name` in a Cookie header; empty when absent.
std::string_view CookieValue(std::string_view header, std::string_view name);

// Whether a Host header names this server acceptably: an IP literal
// (bracketed for IPv6), "localhost" or one of `names` (letter case ignored),
// with an optional port.
bool HostHeaderAllowed(std::string_view host, const std::vector<std::string>& names);

}  // namespace kolven::web
