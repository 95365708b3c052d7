// A client of KolvenWeb for the tests: HTTP requests and a WebSocket page,
// on loopback, every wait bounded.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kolven::web::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;  // 0: no answer (closed or timed out)
  Headers headers;
  std::string body;
  std::string Header(const std::string& name) const;
};

// One request on a connection of its own, from the loopback address
// `source`. `headers` may replace Host.
HttpReply Http(std::uint16_t port, const std::string& method, const std::string& target, const Headers& headers = {},
               const std::string& body = {}, const std::string& source = "127.0.0.1");
// Sends `raw` bytes and reads one answer (or the connection's end).
HttpReply RawHttp(std::uint16_t port, const std::string& raw);

// The headers a page of the server at `port` sends: its Origin and cookie.
Headers PageHeaders(std::uint16_t port, const std::string& cookie);
// "kolven_session=…" from a reply's Set-Cookie, or "".
std::string CookieFrom(const HttpReply& reply);

// A connection that sends only what it is told to.
class QuietConnection {
 public:
  QuietConnection(std::uint16_t port, const std::string& source = "127.0.0.1");
  bool connected() const { return connected_; }
  void Send(const std::string& bytes);
  // Whether the server closed it (its end read) within `wait`.
  bool ClosedWithin(std::chrono::milliseconds wait);
  // Reads whatever comes until the server closes it; whether it did within `wait`.
  bool ReadToEndWithin(std::chrono::milliseconds wait);

 private:
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
  bool connected_ = false;
};

// A WebSocket page.
class WsPage {
 public:
  WsPage();
  ~WsPage();
  WsPage(const WsPage&) = delete;
  WsPage& operator=(const WsPage&) = delete;

  // The upgrade of `target` with `headers`; on refusal, its HTTP status.
  bool Open(std::uint16_t port, const Headers& headers, int& refusedStatus, const std::string& target = "/ws");
  void Send(const std::string& text);
  // The next message, or nothing when none came within `wait` (or the
  // socket closed: closeCode() then says how).
  std::optional<std::string> Read(std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Reads until a message containing every one of `parts` came; nothing
  // when `wait` passed first.
  std::optional<std::string> ReadUntil(const std::vector<std::string>& parts,
                                       std::chrono::milliseconds wait = std::chrono::seconds(5));
  int closeCode() const { return closeCode_; }
  bool closed() const { return closed_; }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  int closeCode_ = 0;
  bool closed_ = false;
};

}  // namespace kolven::web::test
