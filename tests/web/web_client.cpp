#include "web_client.h"
#include "web_client_io.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <functional>

namespace kolven::web::test {

using namespace detail;
namespace websocket = beast::websocket;

std::string HttpReply::Header(const std::string& name) const {
  // Field names compare without regard to case, and the first match wins, so of two Set-Cookie
  // fields only the first is seen.
  for (const auto& [key, value] : headers)
    if (beast::iequals(key, name)) return value;
  return {};
}

HttpReply Http(std::uint16_t port, const std::string& method, const std::string& target, const Headers& headers,
               const std::string& body, const std::string& source) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  if (!Connect(stream, port, source)) return {};
  return Exchange(io, stream, port, method, target, headers, body);
}

HttpReply RawHttp(std::uint16_t port, const std::string& raw) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  if (!Connect(stream, port)) return {};
  beast::error_code ec;
  asio::write(stream.socket(), asio::buffer(raw), ec);  // the server may answer and close before all is sent
  return ReadReply(io, stream);
}

Headers PageHeaders(std::uint16_t port, const std::string& cookie) {
  Headers headers{{"Origin", "http://127.0.0.1:" + std::to_string(port)}};
  if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
  return headers;
}

std::string CookieFrom(const HttpReply& reply) {
  const std::string set = reply.Header("Set-Cookie");
  // "a=b; Path=/" gives "a=b". Without a ';' find returns npos and the whole value stays; without
  // the header the result is "".
  return set.substr(0, set.find(';'));
}

QuietConnection::QuietConnection(std::uint16_t port, const std::string& source) : stream_(io_) {
  connected_ = Connect(stream_, port, source);
}

void QuietConnection::Send(const std::string& bytes) {
  beast::error_code ec;
  asio::write(stream_.socket(), asio::buffer(bytes), ec);
}

bool QuietConnection::ClosedWithin(std::chrono::milliseconds wait) {
  char byte = 0;
  bool done = false;
  beast::error_code error;
  // One byte is enough: if the server sends data instead of closing, the read succeeds without an
  // error and the answer is false.
  stream_.socket().async_read_some(asio::buffer(&byte, 1), [&](beast::error_code ec, std::size_t) {
    error = ec;
    done = true;
  });
  return RunUntil(io_, stream_, done, wait) && (error == asio::error::eof || error == asio::error::connection_reset);
}

bool QuietConnection::ReadToEndWithin(std::chrono::milliseconds wait) {
  std::array<char, 4096> bytes;
  bool done = false;
  beast::error_code error;
  // Each successful read starts the next from its own handler, so a single deadline covers the
  // whole chain, however much arrives.
  std::function<void()> readMore = [&] {
    stream_.socket().async_read_some(asio::buffer(bytes), [&](beast::error_code ec, std::size_t) {
      if (!ec) return readMore();
      error = ec;
      done = true;
    });
  };
  readMore();
  return RunUntil(io_, stream_, done, wait) && (error == asio::error::eof || error == asio::error::connection_reset);
}

WsPage::WsPage() : ws_(io_) {}
WsPage::~WsPage() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

bool WsPage::Open(std::uint16_t port, const Headers& headers, int& refusedStatus, const std::string& target) {
  refusedStatus = 0;
  if (!Connect(beast::get_lowest_layer(ws_), port)) return false;
  // The stream keeps the decorator after this call, so it holds its own copy of the headers.
  ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  websocket::response_type res;
  bool done = false;
  beast::error_code error;
  std::string host = "127.0.0.1:" + std::to_string(port);
  for (const auto& [name, value] : headers)
    if (beast::iequals(name, "Host")) host = value;
  ws_.async_handshake(res, host, target, [&](beast::error_code ec) {
    error = ec;
    done = true;
  });
  if (!RunUntil(io_, ws_, done, kWait)) return false;
  if (error) {
    // A declined upgrade leaves the server's answer in `res`, which is how a 401 or 403 gets to
    // the caller.
    refusedStatus = static_cast<int>(res.result_int());
    return false;
  }
  ws_.text(true);
  return true;
}

void WsPage::Send(const std::string& text) {
  beast::error_code ec;
  ws_.write(asio::buffer(text), ec);
}

std::optional<std::string> WsPage::Read(std::chrono::milliseconds wait) {
  if (closed_) return std::nullopt;
  bool done = false;
  beast::error_code error;
  ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
    error = ec;
    done = true;
  });
  if (!RunUntil(io_, ws_, done, wait)) return std::nullopt;
  if (error) {
    closed_ = true;
    closeCode_ = ws_.reason().code;
    return std::nullopt;
  }
  std::string text = beast::buffers_to_string(buffer_.data());
  // async_read appends to the buffer, so without this the next message would begin with this one.
  buffer_.consume(buffer_.size());
  return text;
}

std::optional<std::string> WsPage::ReadUntil(const std::vector<std::string>& parts, std::chrono::milliseconds wait) {
  // The qualifier is needed: inside the class the plain name finds this member, not the shared
  // template.
  return detail::ReadUntil(*this, parts, wait);
}

}  // namespace kolven::web::test
