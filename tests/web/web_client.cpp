#include "web_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace kolven::web::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A bound, never a pause: a login's Argon2id hash takes seconds under ThreadSanitizer on a busy machine.
constexpr auto kWait = 30s;

// Runs `io` until `done` or `wait` has passed; cancels the stream then.
template <class Stream>
bool RunUntil(asio::io_context& io, Stream& stream, const bool& done, std::chrono::milliseconds wait) {
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_until(deadline);
  if (!done) {
    beast::get_lowest_layer(stream).cancel();
    io.restart();
    io.run_for(1s);
  }
  return done;
}

HttpReply ReadReply(asio::io_context& io, beast::tcp_stream& stream) {
  HttpReply reply;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(16 * 1024 * 1024);
  bool done = false;
  beast::error_code error;
  http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
    error = ec;
    done = true;
  });
  if (!RunUntil(io, stream, done, kWait) || error) return reply;
  const auto& res = parser.get();
  reply.status = static_cast<int>(res.result_int());
  for (const auto& field : res)
    reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  reply.body = res.body();
  return reply;
}

bool Connect(beast::tcp_stream& stream, std::uint16_t port, const std::string& source = "127.0.0.1") {
  beast::error_code ec;
  stream.socket().open(tcp::v4(), ec);
  if (!ec) stream.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0), ec);
  if (!ec) stream.socket().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

}  // namespace

std::string HttpReply::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (beast::iequals(key, name)) return value;
  return {};
}

HttpReply Http(std::uint16_t port, const std::string& method, const std::string& target, const Headers& headers,
               const std::string& body, const std::string& source) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  if (!Connect(stream, port, source)) return {};
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers) req.set(name, value);
  if (!body.empty()) req.set(http::field::content_type, "application/x-www-form-urlencoded");
  req.body() = body;
  req.prepare_payload();
  beast::error_code ec;
  http::write(stream, req, ec);
  if (ec) return {};
  return ReadReply(io, stream);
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
  stream_.socket().async_read_some(asio::buffer(&byte, 1), [&](beast::error_code ec, std::size_t) {
    error = ec;
    done = true;
  });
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
  buffer_.consume(buffer_.size());
  return text;
}

std::optional<std::string> WsPage::ReadUntil(const std::vector<std::string>& parts, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto message = Read(left);
    if (!message) return std::nullopt;
    bool all = true;
    for (const std::string& part : parts) all = all && message->find(part) != std::string::npos;
    if (all) return message;
  }
}

}  // namespace kolven::web::test
