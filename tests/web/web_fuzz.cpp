/*
 * Runs one input through the server's HTTP request parser and site, or through its message parser
 * and JSON writers, and returns the first broken rule as text. RunInput picks the path by the
 * lowest bit of the first byte. An empty result covers both input that was properly rejected and
 * input that passed the checks. HTTP inputs share one Site, built on first use.
 */
#include "web_fuzz.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "protocol.h"
#include "site.h"

namespace kolven::web::fuzz {
namespace {

namespace http = boost::beast::http;

Site& TheSite() {
  static Site site(SiteConfig{"1.0.0", {"rack-pc"}, false, "/nonexistent/KolvenWeb.pass", std::chrono::minutes(30)},
                   SiteHooks{[](int) {
                               // The program text holds a quote, a 0x01 and a 0xff, bytes that
                               // JSON cannot carry as they are.
                               return std::optional<std::vector<ProgramLine>>(
                                   std::vector<ProgramLine>{{"01: \"x\"\x01\xff", false}, {"04: __", true}});
                             },
                             [](const std::vector<LoginId>&) {},
                             [](const std::string&) {},
                             {}});
  return site;
}

// A JSON string the server wrote holds no raw control byte.
bool CleanJson(const std::string& text) {
  // Where char is signed, bytes from 0x80 up would be negative and count as control bytes without
  // the cast.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

std::string RunHttp(std::string_view bytes) {
  http::request_parser<http::string_body> parser;
  LimitRequest(parser);
  parser.eager(true);
  boost::beast::error_code ec;
  // Fed as a slow client sends it: what arrived so far, from where the
  // parser stopped taking.
  std::size_t used = 0;
  std::size_t received = 0;
  while (!parser.is_done()) {
    // The input grows by 7 to 19 bytes a turn, up to 7, 21, 36, 53 and so on, capped at its size,
    // so the cuts fall at uneven places.
    received = std::min(bytes.size(), received + 7 + received % 13);
    const std::size_t n = parser.put(boost::asio::buffer(bytes.data() + used, received - used), ec);
    used += n;
    // need_more only says that the piece ended too early; any other error is a rejected request,
    // which is a fine outcome.
    if (ec == http::error::need_more) ec = {};
    if (ec) return "";
    if (n == 0 && received == bytes.size()) return "";  // an unfinished request
  }
  if (ec || !parser.is_done()) return "";
  const HttpRequest& request = parser.get();
  if (request.body().size() > kBodyLimit) return "a body over its limit was accepted";
  // A fixed time, so that a replayed input does not depend on the clock.
  const auto now = Clock::time_point{} + std::chrono::hours(1);
  HttpResponse res;  // without a checkPassword hook every answer comes at once
  TheSite().Handle(request, "127.0.0.1", now, [&res](HttpResponse answer) { res = std::move(answer); });
  // A response nobody filled in has status 200 but no Cache-Control, so the check after this one
  // catches a missing answer.
  const unsigned status = res.result_int();
  if (status < 200 || status > 599) return "status " + std::to_string(status);
  if (res.find(http::field::cache_control) == res.end()) return "an answer without Cache-Control";
  if (res.result() == http::status::ok && View(request.target()).starts_with("/api/"))
    return "an API answered without a login";
  HttpResponse refusal;
  if (TheSite().CheckUpgrade(request, "127.0.0.1", now, refusal)) return "an upgrade without a login was accepted";
  if (refusal.result() != http::status::forbidden && refusal.result() != http::status::unauthorized)
    return "an upgrade refused with " + std::to_string(refusal.result_int());
  return "";
}

std::string RunMessage(std::string_view text) {
  std::optional<std::int64_t> id;
  const auto request = ParseRequest(text, id);
  if (request) {
    if (request->unit < 0 || request->unit > 7) return "unit " + std::to_string(request->unit);
    if (request->type == RequestType::Key && (request->key < 1 || request->key > 7))
      return "key " + std::to_string(request->key);
    if (request->id != id) return "the request's id differs from the one read";
  }
  if (!CleanJson(ResultMessage(id, "bad-request"))) return "a raw control byte in a result";
  UnitView view;
  // substr shortens its count to what is there, so short and empty texts work too.
  view.rows[0].assign(text.substr(0, 16));
  view.reason.assign(text.substr(0, 40));
  const std::string state = StateMessage(view);
  if (!CleanJson(state)) return "a raw control byte in a state";
  if (!CleanJson(JsonLatin1(text))) return "a raw control byte in a JSON text";
  return "";
}

}  // namespace

std::string RunInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return "";
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  return (data[0] & 1) == 0 ? RunHttp(rest) : RunMessage(rest);
}

}  // namespace kolven::web::fuzz
