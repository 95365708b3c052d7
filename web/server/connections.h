// The server's connections, for any stream: an HTTP connection that reads
// requests under the limits and answers them, and the WebSocket page it
// becomes. Templates on the stream, so that the plain server (server.cpp)
// and the TLS one (server_tls.cpp) share them; the state they share is
// WebServer::Impl's. Private to the server's sources.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <map>
#include <set>

#include "file_watch.h"
#include "server.h"

namespace kolven::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Message = std::shared_ptr<const std::string>;

// A WebSocket close code of the application: the login behind the page ended.
inline constexpr std::uint16_t kLoginEnded = 4001;

class ConnectionSlot;

// What the server needs of an open page, whatever its stream.
class Page : public std::enable_shared_from_this<Page> {
 public:
  Page(std::string peer, LoginId login) : peer_(std::move(peer)), login_(login) {}
  virtual ~Page() = default;
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  const std::string& peer() const { return peer_; }
  const std::string& client() const { return client_; }
  LoginId login() const { return login_; }

  virtual void Send(const Message& message) = 0;
  // Runs every half of the idle limit, for every page at once.
  virtual void KeepAlive() = 0;
  // Closes after what is queued has gone.
  virtual void Close(std::uint16_t code, std::string_view reason) = 0;
  void Close(websocket::close_code code, std::string_view reason) { Close(static_cast<std::uint16_t>(code), reason); }

 protected:
  std::string peer_;
  std::string client_;
  LoginId login_;
};

class WebServer::Impl : public std::enable_shared_from_this<WebServer::Impl> {
 public:
  Impl(asio::io_context& io, Site& site, UnitDesk& desk, ServerLimits limits)
      : io_(io),
        site_(site),
        desk_(desk),
        limits_(limits),
        acceptor_(io),
        passwordTimer_(io),
        passwordWatch_(io),
        keepAliveTimer_(io) {}

  void Log(const std::string& line) const {
    if (log) log(line);
  }

  bool Listen(const std::string& address, std::uint16_t port, std::string& error);
  void Accept();
  // Serves a new connection over plain TCP or, when set, TLS.
  void Serve(ConnectionSlot slot, tcp::socket socket, const std::string& peer);
  void CheckPasswordLater();
  void KeepAliveLater();
  void Stop(std::function<void()> whenClosed);

  // The pages.
  void Opened(const std::shared_ptr<Page>& page);
  void Closed(Page& page);
  void OnMessage(Page& page, const std::string& text);
  void Broadcast(const Message& message);
  void SendControl();
  void EndLogins(const std::vector<LoginId>& ids);
  // The client id for a new page of `login`: `wanted` when that id was this
  // login's and no open page has it, else a new one.
  std::string ClientFor(LoginId login, std::string_view wanted);

  asio::io_context& io_;
  Site& site_;
  UnitDesk& desk_;
  ServerLimits limits_;
  tcp::acceptor acceptor_;
  asio::steady_timer passwordTimer_;  // looks at the password file where no watch can
  FileWatch passwordWatch_;
  asio::steady_timer keepAliveTimer_;  // one for all pages, so that still pages wake the server together
  std::size_t connections_ = 0;
  std::map<std::string, std::size_t> perAddress_;  // open connections by client address
  std::map<Page*, std::weak_ptr<Page>> pages_;
  std::map<std::string, LoginId> clients_;  // every client id handed out, with its login
  std::uint64_t nextClient_ = 1;
  std::string holder_;  // the client id in control; empty: nobody
  bool stopped_ = false;
  std::function<void()> whenClosed_;  // after a stop, once the last page has closed
  // The server object is gone: connections that outlive it until their
  // io_context ends must not reach the site or the units any more.
  bool detached_ = false;
  std::function<void(const std::string&)> log;
  // Set by UseTls: starts a connection's TLS handshake, then serves it.
  std::function<void(ConnectionSlot slot, tcp::socket socket, const std::string& peer)> serveTls;
};

// Counts a connection, in all and for its address, for as long as it lives.
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<WebServer::Impl> server, std::string address)
      : server_(std::move(server)), address_(std::move(address)) {
    ++server_->connections_;
    ++server_->perAddress_[address_];
  }
  ~ConnectionSlot() {
    if (!server_) return;
    --server_->connections_;
    if (--server_->perAddress_[address_] == 0) server_->perAddress_.erase(address_);
  }
  ConnectionSlot(ConnectionSlot&& other) noexcept = default;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  WebServer::Impl& server() const { return *server_; }

 private:
  std::shared_ptr<WebServer::Impl> server_;
  std::string address_;
};

// One WebSocket page: its stream, its buffer and the queue of messages to send.
template <class Stream>
class PageSocket : public Page {
 public:
  PageSocket(ConnectionSlot slot, Stream stream, std::string peer, LoginId login)
      : Page(std::move(peer), login), slot_(std::move(slot)), ws_(std::move(stream)) {}
  ~PageSocket() override {
    if (open_) slot_.server().Closed(*this);
  }

  void Accept(HttpRequest request, std::string client) {
    client_ = std::move(client);
    beast::get_lowest_layer(ws_).expires_never();  // the stream's own time-outs take over
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = slot_.server().limits_.requestTime;
    timeout.idle_timeout = websocket::stream_base::none();  // the server's KeepAlive instead
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard_ = true; });
    ws_.read_message_max(kMessageLimit);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(beast::http::field::server, "KolvenWeb"); }));
    ws_.async_accept(request, [self = Self()](beast::error_code ec) { self->OnAccept(ec); });
  }

  void Send(const Message& message) override {
    if (closing_ || !open_) return;
    if (queue_.size() >= slot_.server().limits_.maxQueuedMessages) {
      Close(websocket::close_code::policy_error, "too slow");
      return;
    }
    queue_.push_back(message);
    if (queue_.size() == 1) Write();
  }

  // Pings the page; one that answered neither the last run's ping nor
  // anything else since is dropped instead.
  void KeepAlive() override {
    if (!open_ || closing_) return;
    if (pinged_ && !heard_) {
      slot_.server().Log(peer_ + " " + client_ + " dropped: no answer to a ping");
      beast::get_lowest_layer(ws_).close();
      return;
    }
    heard_ = false;
    pinged_ = true;
    if (pinging_) return;  // the last ping still waits behind a write
    pinging_ = true;
    ws_.async_ping({}, [self = Self()](beast::error_code) { self->pinging_ = false; });
  }

  using Page::Close;
  void Close(std::uint16_t code, std::string_view reason) override {
    if (closing_ || !open_) return;
    closing_ = true;
    queue_.clear();
    closeReason_.code = code;
    closeReason_.reason.assign(reason.data(), reason.size());
    if (!writing_) StartClose();
  }

 private:
  std::shared_ptr<PageSocket> Self() { return std::static_pointer_cast<PageSocket>(shared_from_this()); }

  void OnAccept(beast::error_code ec) {
    if (ec) return slot_.server().Log(peer_ + " WebSocket handshake failed: " + ec.message());
    open_ = true;
    slot_.server().Opened(shared_from_this());
    Read();
  }

  void Read() {
    ws_.async_read(buffer_, [self = Self()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      if (ec == websocket::error::message_too_big)
        slot_.server().Log(peer_ + " " + client_ + " dropped: message over " + std::to_string(kMessageLimit) +
                           " bytes");
      return;  // closed, timed out or failed: the page goes with the last reference
    }
    heard_ = true;
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (!closing_) slot_.server().OnMessage(*this, ws_.got_text() ? text : std::string());
    Read();
  }

  void Write() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()),
                    [self = Self()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
  }

  void OnWrite(beast::error_code ec) {
    writing_ = false;
    if (ec) return;
    if (!queue_.empty()) queue_.pop_front();
    if (closing_) return StartClose();
    if (!queue_.empty()) Write();
  }

  void StartClose() {
    ws_.async_close(closeReason_, [self = Self()](beast::error_code) {});
  }

  ConnectionSlot slot_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<Message> queue_;
  websocket::close_reason closeReason_;
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool heard_ = false;    // a message or a control frame came since the last KeepAlive
  bool pinged_ = false;   // a KeepAlive has run: the next one wants an answer
  bool pinging_ = false;  // a ping is under way
};

// One HTTP connection: reads requests under the limits, answers them, and
// hands an accepted upgrade to a PageSocket.
template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(ConnectionSlot slot, Stream stream, std::string peer)
      : slot_(std::move(slot)), stream_(std::move(stream)), peer_(std::move(peer)) {}

  void Read() {
    parser_.emplace();
    LimitRequest(*parser_);
    buffer_.clear();
    beast::get_lowest_layer(stream_).expires_after(slot_.server().limits_.requestTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

 private:
  void OnRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted)
      return Shut();
    if (ec && !parser_->got_some()) return Shut();  // gone before a request: nothing to answer
    if (ec == http::error::header_limit) return Refuse(http::status::request_header_fields_too_large, ec);
    if (ec == http::error::body_limit) return Refuse(http::status::payload_too_large, ec);
    if (ec) return Refuse(http::status::bad_request, ec);
    Server& server = slot_.server();
    const auto now = Clock::now();
    HttpRequest& request = parser_->get();
    if (websocket::is_upgrade(request) && View(request.target()).starts_with("/ws")) {
      HttpResponse refusal;
      const auto login = server.site_.CheckUpgrade(request, peer_, now, refusal);
      if (!login) {
        server.Log(peer_ + " WebSocket refused: " + refusal.body().substr(0, refusal.body().size() - 1));
        refusal.keep_alive(false);
        return Write(std::move(refusal));
      }
      const std::string_view target = View(request.target());
      const auto query = target.find('?');
      const auto wanted =
          query == std::string_view::npos ? std::nullopt : FormValue(target.substr(query + 1), "client");
      const std::string client = server.ClientFor(*login, wanted.value_or(""));
      beast::get_lowest_layer(stream_).expires_never();
      auto page = std::make_shared<PageSocket<Stream>>(std::move(slot_), std::move(stream_), peer_, *login);
      page->Accept(parser_->release(), client);
      return;
    }
    // The answer may come later (a password's check): nothing is read meanwhile.
    server.site_.Handle(request, peer_, now,
                        [self = this->shared_from_this()](HttpResponse response) { self->Write(std::move(response)); });
  }

  // A request that broke a limit or the protocol: a short answer, then the end.
  void Refuse(http::status status, beast::error_code ec) {
    slot_.server().Log(peer_ + " request refused: " + ec.message());
    HttpResponse res{status, 11};
    res.set(http::field::server, "KolvenWeb");
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::string(http::obsolete_reason(status)) + "\n";
    res.keep_alive(false);
    res.prepare_payload();
    Write(std::move(res));
  }

  void Write(HttpResponse response) {
    auto res = std::make_shared<HttpResponse>(std::move(response));
    beast::get_lowest_layer(stream_).expires_after(slot_.server().limits_.requestTime);
    http::async_write(stream_, *res, [self = this->shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec || res->need_eof()) return self->Shut();
      self->Read();
    });
  }

  void Shut() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  using Server = WebServer::Impl;
  ConnectionSlot slot_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string peer_;
};

}  // namespace kolven::web
