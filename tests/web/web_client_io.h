// What the tests' plain and TLS clients share: bounded runs of an
// io_context, one request and its answer, reading a page until a message.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "web_client.h"

namespace kolven::web::test::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A bound, never a pause: a login's Argon2id hash takes seconds under ThreadSanitizer on a busy machine.
inline constexpr auto kWait = 30s;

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

inline bool Connect(beast::tcp_stream& stream, std::uint16_t port, const std::string& source = "127.0.0.1") {
  beast::error_code ec;
  stream.socket().open(tcp::v4(), ec);
  if (!ec) stream.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0), ec);
  if (!ec) stream.socket().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

template <class Stream>
HttpReply ReadReply(asio::io_context& io, Stream& stream) {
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

// Sends one request on a connected `stream` and reads its answer.
template <class Stream>
HttpReply Exchange(asio::io_context& io, Stream& stream, std::uint16_t port, const std::string& method,
                   const std::string& target, const Headers& headers, const std::string& body) {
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

// Reads `page` until a message containing every one of `parts` came;
// nothing when `wait` passed first.
template <class Page>
std::optional<std::string> ReadUntil(Page& page, const std::vector<std::string>& parts,
                                     std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto message = page.Read(left);
    if (!message) return std::nullopt;
    bool all = true;
    for (const std::string& part : parts) all = all && message->find(part) != std::string::npos;
    if (all) return message;
  }
}

}  // namespace kolven::web::test::detail
