// The tests' client of a KolvenWeb serving HTTPS: it trusts only the
// certificate it is given (the server's own, made by the test) and checks
// that it names 127.0.0.1, as a browser would.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "web_client.h"

namespace kolven::web::test {

// One request over TLS on a connection of its own; status 0 when the
// handshake or the request failed.
HttpReply Https(const std::string& certificateFile, std::uint16_t port, const std::string& method,
                const std::string& target, const Headers& headers = {}, const std::string& body = {});

// The headers a page of the HTTPS server at `port` sends: its Origin and cookie.
Headers TlsPageHeaders(std::uint16_t port, const std::string& cookie);

// A WebSocket page over TLS.
class TlsPage {
 public:
  explicit TlsPage(const std::string& certificateFile);
  TlsPage(const TlsPage&) = delete;
  TlsPage& operator=(const TlsPage&) = delete;

  // The TLS handshake and the upgrade of /ws with `headers`; on refusal, its HTTP status.
  bool Open(std::uint16_t port, const Headers& headers, int& refusedStatus);
  void Send(const std::string& text);
  // The next message, or nothing when none came within `wait`.
  std::optional<std::string> Read(std::chrono::milliseconds wait);
  std::optional<std::string> ReadUntil(const std::vector<std::string>& parts,
                                       std::chrono::milliseconds wait = std::chrono::seconds(5));

 private:
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>> ws_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace kolven::web::test
