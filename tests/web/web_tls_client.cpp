/*
 * Makes HTTPS requests and opens WebSocket pages over TLS against a server on 127.0.0.1. Both
 * paths build a context that trusts one certificate, then connect and shake hands through the same
 * helper, and stop there if it fails. A request then hands its stream to the shared exchange code,
 * while a page upgrades the stream at /ws and keeps it, with its io_context and read buffer, for
 * later sends and reads.
 */
#include "web_tls_client.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "web_client_io.h"

namespace kolven::web::test {

using namespace detail;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;

namespace {

// A client's TLS settings that trust `certificateFile` alone.
ssl::context TrustOnly(const std::string& certificateFile) {
  ssl::context context(ssl::context::tls_client);
  beast::error_code ec;
  // The error is not reported here: a file that fails to load leaves nothing trusted, so under
  // verify_peer the handshake fails instead.
  context.load_verify_file(certificateFile, ec);
  context.set_verify_mode(ssl::verify_peer);
  return context;
}

// Connects `stream` to the server at `port` and shakes hands, checking its
// certificate for 127.0.0.1.
template <class TlsStream>
bool Handshake(asio::io_context& io, TlsStream& stream, std::uint16_t port) {
  if (!Connect(beast::get_lowest_layer(stream), port)) return false;
  // Set before the handshake, which is when it is called. Given an IP address, it looks for that
  // address among the certificate's subject alternative names.
  stream.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
  bool done = false;
  beast::error_code error;
  stream.async_handshake(ssl::stream_base::client, [&](beast::error_code ec) {
    error = ec;
    done = true;
  });
  return RunUntil(io, stream, done, kWait) && !error;
}

}  // namespace

HttpReply Https(const std::string& certificateFile, std::uint16_t port, const std::string& method,
                const std::string& target, const Headers& headers, const std::string& body) {
  asio::io_context io;
  ssl::context tls = TrustOnly(certificateFile);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  if (!Handshake(io, stream, port)) return {};
  return Exchange(io, stream, port, method, target, headers, body);
}

Headers TlsPageHeaders(std::uint16_t port, const std::string& cookie) {
  Headers headers{{"Origin", "https://127.0.0.1:" + std::to_string(port)}};
  if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
  return headers;
}

// ws_ refers to io_ and tls_, so the class declares it after both: they are built before it and
// destroyed after it.
TlsPage::TlsPage(const std::string& certificateFile) : tls_(TrustOnly(certificateFile)), ws_(io_, tls_) {}

bool TlsPage::Open(std::uint16_t port, const Headers& headers, int& refusedStatus) {
  refusedStatus = 0;
  if (!Handshake(io_, ws_.next_layer(), port)) return false;
  // The decorator runs while the upgrade request is being built, so it has to be in place before
  // async_handshake.
  ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  websocket::response_type res;
  bool done = false;
  beast::error_code error;
  ws_.async_handshake(res, "127.0.0.1:" + std::to_string(port), "/ws", [&](beast::error_code ec) {
    error = ec;
    done = true;
  });
  if (!RunUntil(io_, ws_, done, kWait)) return false;
  // An answer other than the upgrade ends in an error with the server's reply in `res`, for
  // example 403. A failed TLS handshake returned earlier and leaves 0.
  if (error) refusedStatus = static_cast<int>(res.result_int());
  ws_.text(true);
  return !error;
}

void TlsPage::Send(const std::string& text) {
  beast::error_code ec;
  ws_.write(asio::buffer(text), ec);
}

std::optional<std::string> TlsPage::Read(std::chrono::milliseconds wait) {
  bool done = false;
  beast::error_code error;
  ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
    error = ec;
    done = true;
  });
  if (!RunUntil(io_, ws_, done, wait) || error) return std::nullopt;
  std::string text = beast::buffers_to_string(buffer_.data());
  // async_read appends to the buffer, so without this the next message would come back with this
  // one in front of it.
  buffer_.consume(buffer_.size());
  return text;
}

std::optional<std::string> TlsPage::ReadUntil(const std::vector<std::string>& parts, std::chrono::milliseconds wait) {
  return detail::ReadUntil(*this, parts, wait);
}

}  // namespace kolven::web::test
