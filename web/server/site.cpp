/*
 * Decides how HTTP requests are answered: logging in and out, program lists, page files, and
 * whether a WebSocket upgrade may go ahead. Handle sends a login by POST down its own path,
 * because its password check may finish later and answer through a callback; the rest goes through
 * Respond, which returns its answer at once. The Host header is checked first, then the Origin of
 * a POST or an upgrade, then the login named by the cookie where one is needed. These paths share
 * the logins, the back-off per address and the stored password hash, and a change of the password
 * file ends the logins.
 */
#include "site.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "auth.h"
#include "page_files.h"
#include "private_file.h"

namespace kolven::web {
namespace {

constexpr std::size_t kMaxPasswordFile = 512;

// The sizes are compared first, so b is not read past its end. tolower needs the unsigned char: a
// negative value is undefined behaviour.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Goes by what follows the last dot, in lower case only: "app.min.js" is "js". An unknown type
// goes out as plain bytes, and the nosniff header in Reply keeps the browser from guessing.
std::string_view ContentType(std::string_view name) {
  const auto dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "json") return "application/json";
  return "application/octet-stream";
}

// The name must equal one in the list; no path is built from it, so a request for "../x" gets no
// special meaning.
const PageFile* FindPageFile(std::string_view name) {
  for (const PageFile& file : PageFiles())
    if (file.name == name) return &file;
  return nullptr;
}

// A missing header reads as empty. The view points into the request and must not outlive it.
std::string_view Field(const HttpRequest& request, http::field field) {
  const auto it = request.find(field);
  return it == request.end() ? std::string_view{} : View(it->value());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a form value: '+' is a space and "%41" is 4 * 16 + 1 = 65, 'A'. A broken escape makes
// the whole value nothing rather than a partly decoded text.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Both digits must exist before they are read: in "a%4" the '%' is at 1 and 1 + 2 reaches
      // the size 3, so it is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexDigit(text[i + 1]);
      const int lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The path and the query of a request target.
std::pair<std::string_view, std::string_view> SplitTarget(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

}  // namespace

// The first pair with this name decides, even if its value cannot be decoded. Names are compared
// as they stand, undecoded, and a pair without '=' is passed over. From "a=1&token=x%20y", "token"
// gives "x y".
std::optional<std::string> FormValue(std::string_view form, std::string_view name) {
  while (!form.empty()) {
    const auto amp = form.find('&');
    const std::string_view pair = form.substr(0, amp);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return PercentDecoded(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    form.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// From "a=1; sid=xyz", "sid" gives "xyz". A missing cookie and an empty one both give an empty
// view, so callers treat them alike; the view points into the header.
std::string_view CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    std::string_view item = header.substr(0, semi);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    // The '=' right after the name keeps "sid" from matching "sid2=...", and the size test makes
    // that index valid.
    if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
      return item.substr(name.size() + 1);
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

// A foreign web site can point its own name at this server's address, and the browser then sends
// that name as Host. So only literal addresses, "localhost" and the configured names are accepted;
// address literals cannot be redirected that way.
bool HostHeaderAllowed(std::string_view host, const std::vector<std::string>& names) {
  if (host.empty()) return false;
  std::string_view name = host;
  if (host.front() == '[') {  // [IPv6]:port
    // For "[::1]:8080" the bracket closes at 4: name is "::1" and rest is ":8080". After the
    // bracket may come nothing, or a colon with something behind it.
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || rest.size() == 1)) return false;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address_v6(std::string(name), ec);
    // An address with a zone, such as "fe80::1%2", has a scope id other than 0 and is refused.
    return !ec && address.scope_id() == 0;
  }
  // An IPv6 address without brackets is split here too: "::1" becomes the name ":" with port 1,
  // and that name then fails the tests below.
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    int port = 0;
    const std::string_view digits = host.substr(colon + 1);
    // from_chars stops at the first character that is no digit, so the end is compared as well:
    // "80a" is refused. A minus sign is read, but the range test catches it.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || port < 1 || port > 65535)
      return false;
  }
  boost::system::error_code ec;
  // Only ec matters: a name that parses as an IPv4 address is accepted whatever the address is.
  boost::asio::ip::make_address_v4(std::string(name), ec);
  if (!ec) return true;
  if (EqualsIgnoringCase(name, "localhost")) return true;
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsIgnoringCase(name, n); });
}

Site::Site(SiteConfig config, SiteHooks hooks)
    : config_(std::move(config)), hooks_(std::move(hooks)), logins_(config_.idle) {
  // The stamp is taken before the file is read: if the file changes in between, the next check
  // sees a different stamp and reads it again. The other way round that change would be missed.
  passwordStamp_ = FileStamp(config_.passwordFile);
  // A file that cannot be read leaves the hash empty, which HasPassword reports as no password.
  // Line ends, as an editor adds them, are cut off because they are not part of the hash.
  passwordHash_ = ReadSmallFile(config_.passwordFile, kMaxPasswordFile).value_or("");
  while (!passwordHash_.empty() && (passwordHash_.back() == '\n' || passwordHash_.back() == '\r'))
    passwordHash_.pop_back();
}

bool Site::HasPassword() {
  CheckPasswordFile();
  return !passwordHash_.empty();
}

// Goes by the file's stamp, not its content: a file written again with the same hash still ends
// the logins. Besides the server's watch or timer, SessionOf and HasPassword call this, so a
// change counts from the next request that needs it.
void Site::CheckPasswordFile() {
  const std::string stamp = FileStamp(config_.passwordFile);
  if (stamp == passwordStamp_) return;
  passwordStamp_ = stamp;
  passwordHash_ = ReadSmallFile(config_.passwordFile, kMaxPasswordFile).value_or("");
  while (!passwordHash_.empty() && (passwordHash_.back() == '\n' || passwordHash_.back() == '\r'))
    passwordHash_.pop_back();
  // The logins are ended before the hooks run, so whoever is told finds them gone already. The ids
  // let the server close the pages that belong to them.
  const std::vector<LoginId> ended = logins_.EndAll();
  if (hooks_.log) hooks_.log("the password changed: every login ended");
  if (hooks_.loginsEnded && !ended.empty()) hooks_.loginsEnded(ended);
}

// Builds the answer with the headers the replies share: nothing is cached, scripts and other
// content come only from this server, and no other site may show the page in a frame.
HttpResponse Site::Reply(const HttpRequest& request, http::status status, std::string body,
                         std::string_view type) const {
  HttpResponse res{status, request.version()};
  res.set(http::field::server, "KolvenWeb");
  res.set(http::field::cache_control, "no-store");
  res.set(http::field::content_type, std::string(type));
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy", "default-src 'self'; connect-src 'self'; frame-ancestors 'none'");
  res.set("Referrer-Policy", "no-referrer");
  res.keep_alive(request.keep_alive());
  res.body() = std::move(body);
  // Sets Content-Length from the body, so it has to come after the body is filled.
  res.prepare_payload();
  return res;
}

HttpResponse Site::LoggedIn(const HttpRequest& request, http::status status, const std::string& token) const {
  HttpResponse res = Reply(request, status);
  // HttpOnly hides the token from scripts, and SameSite=Strict keeps the browser from sending it
  // with requests that other sites start. There is no Max-Age: the browser drops the cookie with
  // its session, and logins_ is given the idle time.
  std::string cookie = std::string(CookieName()) + "=" + token + "; HttpOnly; SameSite=Strict; Path=/";
  // Only with TLS, since browsers do not send a Secure cookie over plain HTTP and the login would
  // be lost.
  if (config_.tls) cookie += "; Secure";
  res.set(http::field::set_cookie, cookie);
  return res;
}

bool Site::HostAllowed(const HttpRequest& request) const {
  return HostHeaderAllowed(Field(request, http::field::host), config_.hostNames);
}

bool Site::OwnOrigin(const HttpRequest& request) const {
  const std::string_view origin = Field(request, http::field::origin);
  const std::string_view scheme = config_.tls ? "https://" : "http://";
  if (!origin.starts_with(scheme)) return false;
  return EqualsIgnoringCase(origin.substr(scheme.size()), Field(request, http::field::host));
}

std::optional<LoginId> Site::SessionOf(const HttpRequest& request, Clock::time_point now) {
  // Comes before the lookup, so that a token from before a password change is no longer found.
  CheckPasswordFile();
  const std::string_view token = CookieValue(Field(request, http::field::cookie), CookieName());
  if (token.empty()) return std::nullopt;
  return logins_.Find(token, now);
}

void Site::Handle(const HttpRequest& request, const std::string& peer, Clock::time_point now, Answer answer) {
  const bool login = SplitTarget(View(request.target())).first == "/login" && request.method() == http::verb::post;
  // A login that fails either test falls through to Respond, which makes the same tests and gives
  // the matching refusal.
  if (login && HostAllowed(request) && OwnOrigin(request)) return Login(request, peer, now, std::move(answer));
  answer(Respond(request, peer, now));
}

// The order matters: the Host is settled before the Origin is compared with it, and both before a
// path is acted on. Paths that need a login ask SessionOf themselves; the page files need none, as
// the login page must load first.
HttpResponse Site::Respond(const HttpRequest& request, const std::string& peer, Clock::time_point now) {
  if (!HostAllowed(request)) return Reply(request, http::status::forbidden, "Host not allowed\n");
  const auto [path, query] = SplitTarget(View(request.target()));
  const bool get = request.method() == http::verb::get;
  const bool post = request.method() == http::verb::post;
  // Every POST changes state: it must come from the server's own page.
  if (post && !OwnOrigin(request)) return Reply(request, http::status::forbidden, "Origin not allowed\n");

  if (path == "/login" && get) return LoginByLink(request, peer, now);
  if (path == "/logout" && post) return Logout(request);
  if (path == "/api/me" && get) {
    if (!SessionOf(request, now)) return Reply(request, http::status::unauthorized, "{}", "application/json");
    return Reply(request, http::status::ok,
                 "{\"version\":" + JsonUtf8(config_.version) + ",\"protocol\":" + JsonUtf8(kProtocolVersion) + "}",
                 "application/json");
  }
  if (path.starts_with("/api/programs/") && get) {
    if (!SessionOf(request, now)) return Reply(request, http::status::unauthorized, "Log in first\n");
    return Programs(request, path.substr(std::string_view("/api/programs/").size()));
  }
  if (path == "/ws") return Reply(request, http::status::bad_request, "WebSocket only\n");
  // A page file at its name; "/" is the page itself. (A target need not
  // start with '/': "*", "http://host/x", "?x" are no files.)
  const PageFile* file = path == "/"             ? FindPageFile("index.html")
                         : path.starts_with("/") ? FindPageFile(path.substr(1))
                                                 : nullptr;
  // A known file asked for with another method is 405, an unknown name 404. The body is copied,
  // since the response owns its text.
  if (file != nullptr) {
    if (!get) return Reply(request, http::status::method_not_allowed);
    return Reply(request, http::status::ok, std::string(file->body), ContentType(file->name));
  }
  return Reply(request, http::status::not_found, "Not found\n");
}

// Nothing means the login may go on. Both ways to log in ask this before they look at a token or
// password, so during the wait even the right one is refused.
std::optional<HttpResponse> Site::BackingOff(const HttpRequest& request, const std::string& peer,
                                             Clock::time_point now) {
  const auto wait = backoff_.Wait(peer, now);
  if (wait.count() <= 0) return std::nullopt;
  HttpResponse res = Reply(request, http::status::too_many_requests, "Too many failed logins: wait\n");
  // HTTP reads this number as seconds, so the wait has to be counted in seconds.
  res.set(http::field::retry_after, std::to_string(wait.count()));
  return res;
}

void Site::Login(const HttpRequest& request, const std::string& peer, Clock::time_point now, Answer answer) {
  if (auto refusal = BackingOff(request, peer, now)) return answer(std::move(*refusal));
  const auto token = FormValue(request.body(), "token");
  // A form with a token is decided by the token alone; a password beside it is not looked at.
  if (token) {
    const bool ok = startToken_.Redeem(*token);
    if (ok && startTokenUsed) startTokenUsed();
    return answer(LoginChecked(request, peer, ok, now));
  }
  auto password = FormValue(request.body(), "password");
  // A missing field or an unset password counts as a failed login, with the same answer as a wrong
  // password. HasPassword also rereads a changed file, so the hash used below is the current one.
  if (!password || !HasPassword()) return answer(LoginChecked(request, peer, false, now));
  // One check at a time per address: guesses sent side by side would
  // otherwise all pass the back-off before the first failure counts.
  if (checking_.contains(peer)) {
    HttpResponse res = Reply(request, http::status::too_many_requests, "A login from here is being checked: wait\n");
    res.set(http::field::retry_after, "1");
    return answer(res);
  }
  // Must be taken out again on each way out, by done or by the refusal below; otherwise this
  // address could not log in by password any more.
  checking_.insert(peer);
  // The answer needs the request's head alone: the password is not kept.
  auto done = [this, head = std::make_shared<const HttpRequest>(request.base()), peer, now, stored = passwordHash_,
               answer](bool matches) {
    checking_.erase(peer);
    // A password changed during the check: the old one no longer logs in.
    answer(LoginChecked(*head, peer, matches && stored == passwordHash_, now));
  };
  // Without the hook the check runs right here and blocks the caller meanwhile. With it, done may
  // be called later, and since it captures this, the Site must still exist then.
  if (!hooks_.checkPassword) return done(PasswordMatches(passwordHash_, *password));
  // False means the check was not accepted, so the answer is given here instead of by done. It
  // does not count as a failed login: the password was never compared.
  if (!hooks_.checkPassword(passwordHash_, std::move(*password), done)) {
    checking_.erase(peer);
    if (hooks_.log) hooks_.log(peer + " login refused: too many logins are being checked");
    HttpResponse res = Reply(request, http::status::service_unavailable, "Too many logins at once: try again\n");
    res.set(http::field::retry_after, "1");
    answer(res);
  }
}

// Where token and password logins meet: a failure lengthens the back-off, a success clears it and
// creates the login. If a check asked for at second 10 ends at second 12, both count from 12.
HttpResponse Site::LoginChecked(const HttpRequest& request, const std::string& peer, bool ok, Clock::time_point asked) {
  // The time of the answer: the slow check may have taken a while.
  const auto now = std::max(asked, Clock::now());
  if (!ok) {
    // The wait counts from the answer: the slow check must not use it up.
    backoff_.Failed(peer, now);
    if (hooks_.log) hooks_.log(peer + " login refused");
    return Reply(request, http::status::unauthorized, "Wrong password\n");
  }
  backoff_.Succeeded(peer);
  if (hooks_.log) hooks_.log(peer + " logged in");
  return LoggedIn(request, http::status::no_content, logins_.Create(now));
}

// Opened from a link, so the browser sends no Origin to compare; the token, which can be redeemed
// once, stands in for it. Respond has already checked the Host.
HttpResponse Site::LoginByLink(const HttpRequest& request, const std::string& peer, Clock::time_point now) {
  if (auto refusal = BackingOff(request, peer, now)) return std::move(*refusal);
  const auto token = FormValue(SplitTarget(View(request.target())).second, "token");
  if (!token || !startToken_.Redeem(*token)) {
    // A link without a token, or with one that cannot be decoded, counts as a failure just like a
    // wrong one.
    backoff_.Failed(peer, now);
    if (hooks_.log) hooks_.log(peer + " start link refused");
    return Reply(request, http::status::unauthorized, "This link was used already or is wrong\n");
  }
  if (startTokenUsed) startTokenUsed();
  backoff_.Succeeded(peer);
  if (hooks_.log) hooks_.log(peer + " logged in by the start link");
  HttpResponse res = LoggedIn(request, http::status::see_other, logins_.Create(now));
  // The browser goes on to "/", which takes the token out of the address it shows.
  res.set(http::field::location, "/");
  return res;
}

// The token is ended on the server too, so a copy of the cookie is worth nothing afterwards. The
// hook gets the login's id, with which the server can close its pages.
HttpResponse Site::Logout(const HttpRequest& request) {
  const std::string_view token = CookieValue(Field(request, http::field::cookie), CookieName());
  const auto ended = token.empty() ? std::nullopt : logins_.End(token);
  if (!ended) return Reply(request, http::status::unauthorized, "Not logged in\n");
  if (hooks_.loginsEnded) hooks_.loginsEnded({*ended});
  HttpResponse res = Reply(request, http::status::no_content);
  // A browser replaces a cookie only if name and path match the ones it was set with; Max-Age=0
  // then deletes it.
  std::string cookie = std::string(CookieName()) + "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0";
  if (config_.tls) cookie += "; Secure";
  res.set(http::field::set_cookie, cookie);
  return res;
}

// For "3.csv" the part before the dot is "3", giving unit 3. "12.csv" has two characters and
// leaves unit at -1, "8.csv" gives 8 and "x.csv" 72: the range test refuses all three.
HttpResponse Site::Programs(const HttpRequest& request, std::string_view name) {
  const bool csv = name.ends_with(".csv");
  const bool json = name.ends_with(".json");
  const std::string_view number = name.substr(0, name.rfind('.'));
  int unit = -1;
  if ((csv || json) && number.size() == 1) unit = number[0] - '0';
  if (unit < 0 || unit > 7) return Reply(request, http::status::not_found, "Not found\n");
  // Nothing if there is no hook or it has no list for this unit; an empty list, in contrast, is
  // sent as a file.
  const auto lines = hooks_.programs ? hooks_.programs(unit) : std::nullopt;
  if (!lines) return Reply(request, http::status::not_found, "No program list was read yet\n");
  HttpResponse res = csv ? Reply(request, http::status::ok, ProgramsCsv(*lines), "text/csv; charset=utf-8")
                         : Reply(request, http::status::ok, ProgramsJson(unit, *lines), "application/json");
  // The file name is built from the checked number, not from the request's text, so nothing
  // foreign gets into the header.
  res.set(http::field::content_disposition,
          "attachment; filename=\"programs-" + std::to_string(unit) + (csv ? ".csv\"" : ".json\""));
  return res;
}

// Gives the login the new page will belong to, or nothing with refusal filled in. The result holds
// for this moment only; OnMessage asks again for each message.
std::optional<LoginId> Site::CheckUpgrade(const HttpRequest& request, const std::string&, Clock::time_point now,
                                          HttpResponse& refusal) {
  if (!HostAllowed(request)) {
    refusal = Reply(request, http::status::forbidden, "Host not allowed\n");
    return std::nullopt;
  }
  // Needed although an upgrade is a GET: browsers let pages of other sites open WebSockets to this
  // server, and only the Origin tells them apart.
  if (!OwnOrigin(request)) {
    refusal = Reply(request, http::status::forbidden, "Origin not allowed\n");
    return std::nullopt;
  }
  const auto login = SessionOf(request, now);
  if (!login) refusal = Reply(request, http::status::unauthorized, "Log in first\n");
  return login;
}

}  // namespace kolven::web
