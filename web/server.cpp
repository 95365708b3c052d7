/*
 * Serves the panel over HTTP and WebSocket on one io_context. Impl accepts sockets, HttpConnection
 * reads and answers one request at a time through Site, and a granted upgrade moves its stream and
 * its slot into a PageSocket. Page messages go to Impl::OnMessage, which checks login and control
 * before it passes a unit request to the desk; results return through a callback, while unit
 * states and program lists are broadcast. The page, client and connection tables have no lock, so
 * calls have to come on the thread that runs the io_context. Connections stay alive through the
 * shared_ptr in their pending handlers.
 */
#include "server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <map>
#include <set>

namespace kolven::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Message = std::shared_ptr<const std::string>;

// A WebSocket close code of the application: the login behind the page ended.
constexpr std::uint16_t kLoginEnded = 4001;
constexpr std::chrono::seconds kPasswordCheck{2};

}  // namespace

class PageSocket;

class WebServer::Impl : public std::enable_shared_from_this<WebServer::Impl> {
 public:
  Impl(asio::io_context& io, Site& site, UnitDesk& desk, ServerLimits limits)
      : io_(io), site_(site), desk_(desk), limits_(limits), acceptor_(io), passwordTimer_(io) {}

  void Log(const std::string& line) const {
    if (log) log(line);
  }

  bool Listen(const std::string& address, std::uint16_t port, std::string& error);
  void Accept();
  void CheckPasswordLater();
  void Stop();

  // The pages.
  void Opened(const std::shared_ptr<PageSocket>& page);
  void Closed(PageSocket& page);
  void OnMessage(PageSocket& page, const std::string& text);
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
  asio::steady_timer passwordTimer_;
  std::size_t connections_ = 0;
  std::map<std::string, std::size_t> perAddress_;  // open connections by client address
  // Keyed by raw pointer so that Closed, called from a page's destructor, can still find the
  // entry. The weak_ptr lets a page die with its last handler.
  std::map<PageSocket*, std::weak_ptr<PageSocket>> pages_;
  std::map<std::string, LoginId> clients_;  // every client id handed out, with its login
  std::uint64_t nextClient_ = 1;
  // Control belongs to a client id, not to a page, so it survives a reload: the same login can
  // come back and ask for the id again.
  std::string holder_;  // the client id in control; empty: nobody
  bool stopped_ = false;
  std::function<void(const std::string&)> log;
};

namespace {

// Counts a connection, in all and for its address, for as long as it lives.
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<WebServer::Impl> server, std::string address)
      : server_(std::move(server)), address_(std::move(address)) {
    ++server_->connections_;
    ++server_->perAddress_[address_];
  }
  ~ConnectionSlot() {
    // A moved-from slot has no server. HttpConnection passes its slot to the PageSocket, and the
    // count must fall once for the two of them.
    if (!server_) return;
    --server_->connections_;
    // Erasing at zero keeps the map no larger than the number of open connections.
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

}  // namespace

// One WebSocket page: its stream, its buffer and the queue of messages to send.
class PageSocket : public std::enable_shared_from_this<PageSocket> {
 public:
  PageSocket(ConnectionSlot slot, beast::tcp_stream stream, std::string peer, LoginId login)
      : slot_(std::move(slot)), ws_(std::move(stream)), peer_(std::move(peer)), login_(login) {}
  ~PageSocket() {
    // Only a page that finished its handshake was registered by Opened and has to be undone. slot_
    // is still usable, since members are destroyed after this body.
    if (open_) slot_.server().Closed(*this);
  }
  PageSocket(const PageSocket&) = delete;
  PageSocket& operator=(const PageSocket&) = delete;

  const std::string& peer() const { return peer_; }
  const std::string& client() const { return client_; }
  LoginId login() const { return login_; }

  void Accept(HttpRequest request, std::string client) {
    client_ = std::move(client);
    beast::get_lowest_layer(ws_).expires_never();  // the stream's own time-outs take over
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = slot_.server().limits_.requestTime;
    timeout.idle_timeout = slot_.server().limits_.socketIdle;
    // Pings go out on a quiet connection, so an idle but reachable browser is not cut off by
    // idle_timeout.
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.read_message_max(kMessageLimit);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(beast::http::field::server, "KolvenWeb"); }));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
  }

  void Send(const Message& message) {
    if (closing_ || !open_) return;
    // The count includes the message being written. A page that takes messages more slowly than
    // they come reaches the limit and is closed, which bounds the memory it can tie up.
    if (queue_.size() >= slot_.server().limits_.maxQueuedMessages) {
      Close(websocket::close_code::policy_error, "too slow");
      return;
    }
    queue_.push_back(message);
    // The front message stays queued while it is written, so a size of 1 means that no write was
    // under way. Example: A enters an empty queue and is written at once; B makes the size 2 and
    // waits until OnWrite has popped A.
    if (queue_.size() == 1) Write();
  }

  // Closes after what is queued has gone.
  void Close(websocket::close_code code, std::string_view reason) { Close(static_cast<std::uint16_t>(code), reason); }
  void Close(std::uint16_t code, std::string_view reason) {
    // A second request to close is ignored, so the first code and reason are the ones that count.
    if (closing_ || !open_) return;
    closing_ = true;
    queue_.clear();
    closeReason_.code = code;
    closeReason_.reason.assign(reason.data(), reason.size());
    if (!writing_) StartClose();
  }

 private:
  void OnAccept(beast::error_code ec) {
    if (ec) return slot_.server().Log(peer_ + " WebSocket handshake failed: " + ec.message());
    // Set before Opened, because Send drops messages while open_ is false and Opened sends the
    // greeting. Read comes last, so the greeting is queued ahead of any reply.
    open_ = true;
    slot_.server().Opened(shared_from_this());
    Read();
  }

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      if (ec == websocket::error::message_too_big)
        slot_.server().Log(peer_ + " " + client_ + " dropped: message over " + std::to_string(kMessageLimit) +
                           " bytes");
      return;  // closed, timed out or failed: the page goes with the last reference
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // Once the page is closing, messages are still read but dropped. A binary message is passed on
    // as an empty text, so its bytes are not parsed.
    if (!closing_) slot_.server().OnMessage(*this, ws_.got_text() ? text : std::string());
    Read();
  }

  void Write() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
  }

  void OnWrite(beast::error_code ec) {
    writing_ = false;
    // After a failed write the front message stays queued, so Send does not see a size of 1 again
    // and starts no further write.
    if (ec) return;
    if (!queue_.empty()) queue_.pop_front();
    if (closing_) return StartClose();
    if (!queue_.empty()) Write();
  }

  void StartClose() {
    ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) {});
  }

  // Declared first and so destroyed last: the connection counts against the limits until its
  // stream has gone.
  ConnectionSlot slot_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<Message> queue_;
  std::string peer_;
  std::string client_;
  LoginId login_;
  websocket::close_reason closeReason_;
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;
};

namespace {

// One HTTP connection: reads requests under the limits, answers them, and
// hands an accepted upgrade to a PageSocket.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(ConnectionSlot slot, tcp::socket socket, std::string peer)
      : slot_(std::move(slot)), stream_(std::move(socket)), peer_(std::move(peer)) {}

  void Read() {
    // A Beast parser serves a single message, so each request gets a new one.
    parser_.emplace();
    LimitRequest(*parser_);
    buffer_.clear();
    // The deadline covers the wait for a request as well as its transfer, so an idle keep-alive
    // connection also ends after requestTime.
    stream_.expires_after(slot_.server().limits_.requestTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

 private:
  void OnRead(beast::error_code ec) {
    // The peer has gone or was too slow, so the connection ends without an answer. A broken limit
    // or a protocol error gets one from Refuse.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted)
      return Shut();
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
        // Leaves out the last character of the body: a closing line break, like the one Refuse
        // writes, would split the log entry.
        server.Log(peer_ + " WebSocket refused: " + refusal.body().substr(0, refusal.body().size() - 1));
        refusal.keep_alive(false);
        return Write(std::move(refusal));
      }
      const std::string_view target = View(request.target());
      // target is a view into the request, so it has to be used up before parser_->release() moves
      // the message out.
      const auto query = target.find('?');
      const auto wanted =
          query == std::string_view::npos ? std::nullopt : FormValue(target.substr(query + 1), "client");
      // For the target /ws?client=c3 the page asks for id c3; ClientFor decides whether it gets
      // that one or a new one.
      const std::string client = server.ClientFor(*login, wanted.value_or(""));
      stream_.expires_never();
      // The moves leave slot_ without a server, so nothing in this object may call slot_.server()
      // afterwards. The connection count does not change, and with no new read started this object
      // goes when the handler ends.
      auto page = std::make_shared<PageSocket>(std::move(slot_), std::move(stream_), peer_, *login);
      page->Accept(parser_->release(), client);
      return;
    }
    // The answer may come later (a password's check): nothing is read meanwhile.
    server.site_.Handle(request, peer_, now,
                        [self = shared_from_this()](HttpResponse response) { self->Write(std::move(response)); });
  }

  // A request that broke a limit or the protocol: a short answer, then the end.
  void Refuse(http::status status, beast::error_code ec) {
    slot_.server().Log(peer_ + " request refused: " + ec.message());
    HttpResponse res{status, 11};
    res.set(http::field::server, "KolvenWeb");
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::string(http::obsolete_reason(status)) + "\n";
    // Without keep-alive need_eof() is true, so Write's handler shuts the connection instead of
    // reading on. After a parse error the start of a next request could not be found reliably.
    res.keep_alive(false);
    res.prepare_payload();
    Write(std::move(res));
  }

  void Write(HttpResponse response) {
    // async_write does not copy the response, so the handler shares it and keeps it alive until
    // the write has ended.
    auto res = std::make_shared<HttpResponse>(std::move(response));
    stream_.expires_after(slot_.server().limits_.requestTime);
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec || res->need_eof()) return self->Shut();
      self->Read();
    });
  }

  void Shut() {
    beast::error_code ignored;
    // Ends the sending side only; the socket itself closes when the last handler lets go of this
    // object.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  using Server = WebServer::Impl;
  ConnectionSlot slot_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string peer_;
};

}  // namespace

bool WebServer::Impl::Listen(const std::string& address, std::uint16_t port, std::string& error) {
  boost::system::error_code ec;
  // make_address takes a numeric address and looks up no names. The steps after it run only while
  // ec is clear, so the caller gets the first failure.
  const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
  if (!ec) acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  // Reached only once the socket listens, so a failed Listen leaves neither the accept loop nor
  // the password timer running.
  Accept();
  CheckPasswordLater();
  return true;
}

void WebServer::Impl::Accept() {
  acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    // Stop() closes the acceptor, which ends this wait with an error; without the flag the loop
    // would start another accept.
    if (self->stopped_) return;
    if (!ec) {
      beast::error_code peerError;
      const auto endpoint = socket.remote_endpoint(peerError);
      // A peer that has already gone has no address to ask for; such connections share the entry
      // "?".
      const std::string peer = peerError ? std::string("?") : endpoint.address().to_string();
      const auto it = self->perAddress_.find(peer);
      // The new socket is not counted yet, hence >=: with a limit of 8 and 8 open, the next one is
      // closed.
      if (self->connections_ >= self->limits_.maxConnections ||
          (it != self->perAddress_.end() && it->second >= self->limits_.maxPerAddress)) {
        beast::error_code ignored;
        socket.close(ignored);  // too many at once: this one waits for nothing
      } else {
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<HttpConnection>(ConnectionSlot(self, peer), std::move(socket), peer)->Read();
      }
    }
    self->Accept();
  });
}

// Each turn arms the next only after its check is done, so a slow look at the password file delays
// the following one and never overlaps it.
void WebServer::Impl::CheckPasswordLater() {
  passwordTimer_.expires_after(kPasswordCheck);
  passwordTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    // cancel() cannot recall a handler that is already queued, so the flag is tested as well.
    if (ec || self->stopped_) return;
    self->site_.CheckPasswordFile();
    self->CheckPasswordLater();
  });
}

// May run twice, by Stop() and then by the destructor: Close ignores a page that is already
// closing. stopped_ is not reset, so a stopped server cannot accept again.
void WebServer::Impl::Stop() {
  stopped_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  passwordTimer_.cancel();
  for (auto& [raw, weak] : pages_)
    if (auto page = weak.lock()) page->Close(websocket::close_code::going_away, "server stopping");
}

// An id goes back only to the login it was made for. Example: c3 of login 1 was in control when
// its page closed. If login 1 asks for c3 it gets it; login 2 asking for c3 gets a new id.
std::string WebServer::Impl::ClientFor(LoginId login, std::string_view wanted) {
  const auto it = clients_.find(std::string(wanted));
  if (it != clients_.end() && it->second == login) {
    const bool inUse =
        std::any_of(pages_.begin(), pages_.end(), [&](const auto& entry) { return entry.first->client() == wanted; });
    // An id that an open page still uses is not given out again, as with a duplicated tab;
    // otherwise both pages would pass as the holder.
    if (!inUse) return it->first;
  }
  std::string client = "c" + std::to_string(nextClient_++);
  clients_.emplace(client, login);
  return client;
}

void WebServer::Impl::Opened(const std::shared_ptr<PageSocket>& page) {
  pages_.emplace(page.get(), page);
  site_.PageOpened(page->login());
  Log(page->peer() + " " + page->client() + " page opened");
  // The page learns its own id first, then who is in control, then the state of the units. It is
  // already in pages_, so later changes reach it as broadcasts.
  page->Send(std::make_shared<const std::string>(HelloMessage(page->client(), site_.version())));
  page->Send(std::make_shared<const std::string>(ControlMessage(holder_, holder_ == page->client())));
  for (const UnitView& view : desk_.Views()) page->Send(std::make_shared<const std::string>(StateMessage(view)));
}

// Runs inside the page's destructor, so the page can be read here but no longer shared:
// shared_from_this() would throw.
void WebServer::Impl::Closed(PageSocket& page) {
  pages_.erase(&page);
  // Only the holder's id is kept for its page's return: the ids stay as
  // many as the open pages, plus one.
  if (page.client() != holder_) clients_.erase(page.client());
  site_.PageClosed(page.login(), Clock::now());
  Log(page.peer() + " " + page.client() + " page closed");
}

// The pages share one constant string; their queues hold pointers to it, not copies.
void WebServer::Impl::Broadcast(const Message& message) {
  for (auto& [raw, weak] : pages_)
    if (auto page = weak.lock()) page->Send(message);
}

// Builds a message per page, unlike Broadcast, because the second argument is true only for the
// page in control.
void WebServer::Impl::SendControl() {
  for (auto& [raw, weak] : pages_)
    if (auto page = weak.lock())
      page->Send(std::make_shared<const std::string>(ControlMessage(holder_, holder_ == page->client())));
}

// The order matters: ids go first, which may free control, then the pages close, and the control
// message comes last. Closing pages ignore it, so it reaches the pages that stay.
void WebServer::Impl::EndLogins(const std::vector<LoginId>& ids) {
  const auto ended = [&](LoginId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (!ended(it->second)) {
      ++it;
      continue;
    }
    if (it->first == holder_) holder_.clear();
    it = clients_.erase(it);
  }
  for (auto& [raw, weak] : pages_)
    if (auto page = weak.lock(); page && ended(page->login())) page->Close(kLoginEnded, "login ended");
  SendControl();
}

void WebServer::Impl::OnMessage(PageSocket& page, const std::string& text) {
  const auto send = [&page](std::string message) {
    page.Send(std::make_shared<const std::string>(std::move(message)));
  };
  // Tested for each message, because a login can end while its page is open.
  if (!site_.LoginLive(page.login(), Clock::now())) {
    page.Close(kLoginEnded, "login ended");
    return;
  }
  std::optional<std::int64_t> id;
  const auto request = ParseRequest(text, id);
  if (!request) return send(ResultMessage(id, "bad-request"));
  if (request->type == RequestType::TakeControl) {
    // Taking control asks nobody's consent. A page that already has it changes nothing and is
    // still answered with success.
    if (holder_ != page.client()) {
      Log(page.peer() + " " + page.client() + " takes control" + (holder_.empty() ? "" : " from " + holder_));
      holder_ = page.client();
      SendControl();
    }
    return send(ResultMessage(id, ""));
  }
  const std::string what = request->type == RequestType::Key          ? "key " + std::to_string(request->key)
                           : request->type == RequestType::Connect    ? std::string("connect")
                           : request->type == RequestType::Disconnect ? std::string("disconnect")
                           : request->type == RequestType::List       ? std::string("list")
                           : request->type == RequestType::Release    ? std::string("release")
                                                                      : std::string("reclaim");
  const std::string who = page.peer() + " " + page.client() + " unit " + std::to_string(request->unit) + " " + what;
  // Requests other than TakeControl have to pass here; a page without control gets its refusal and
  // the desk hears nothing.
  if (holder_ != page.client()) {
    Log(who + " refused: not in control");
    return send(ResultMessage(id, "not-in-control"));
  }
  // The desk may answer after the page has gone. The weak_ptr does not hold the page open for
  // that: the result is still logged, just not sent. An empty error means success.
  std::weak_ptr<PageSocket> weak = page.shared_from_this();
  desk_.Submit(*request, [self = shared_from_this(), weak, id, who](const std::string& error) {
    self->Log(who + (error.empty() ? "" : " refused: " + error));
    if (auto target = weak.lock()) target->Send(std::make_shared<const std::string>(ResultMessage(id, error)));
  });
}

WebServer::WebServer(asio::io_context& io, Site& site, UnitDesk& desk, ServerLimits limits)
    : impl_(std::make_shared<Impl>(io, site, desk, limits)) {}

// Pending handlers share the Impl, so dropping impl_ alone would not end the accept loop and the
// timer.
WebServer::~WebServer() { impl_->Stop(); }

bool WebServer::Listen(const std::string& address, std::uint16_t port, std::string& error) {
  // Copied at this point, so log has to be set before Listen; a later change does not reach the
  // Impl.
  impl_->log = log;
  return impl_->Listen(address, port, error);
}

std::uint16_t WebServer::Port() const {
  beast::error_code ec;
  const auto endpoint = impl_->acceptor_.local_endpoint(ec);
  // Gives 0 while the acceptor is not open, as before Listen or after Stop.
  return ec ? 0 : endpoint.port();
}

void WebServer::Stop() { impl_->Stop(); }

void WebServer::PublishState(const UnitView& view) {
  impl_->Broadcast(std::make_shared<const std::string>(StateMessage(view)));
}

void WebServer::PublishPrograms(int unit, const std::vector<ProgramLine>& lines) {
  impl_->Broadcast(std::make_shared<const std::string>(ProgramsMessage(unit, lines)));
}

void WebServer::EndLogins(const std::vector<LoginId>& ids) { impl_->EndLogins(ids); }

}  // namespace kolven::web
