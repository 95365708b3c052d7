/*
 * Accepts connections, keeps track of the open pages and passes messages between them and the
 * units. An accepted socket is handed with its slot to an HTTP connection; a page enters through
 * Opened, which brings it up to date, and leaves through Closed. Its requests arrive in OnMessage,
 * which lets only the page that holds control reach the desk, while news from the units goes out
 * through Broadcast. The accept loop and the timers keep the Impl alive by shared pointer and end
 * themselves once stopped_ is set.
 */
#include "server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <utility>

#include "connections.h"

namespace kolven::web {
namespace {

constexpr std::chrono::seconds kPasswordCheck{2};

}  // namespace
// Each step runs only if the one before succeeded, so ec keeps the first failure and its text is
// what the caller gets. Accepting and the timers start only after the last step.
bool WebServer::Impl::Listen(const std::string& address, std::uint16_t port, std::string& error) {
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
  if (!ec) acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  Accept();
  // The password file is looked at whenever it changes, where the system
  // says so, else every few seconds.
  const bool watched = passwordWatch_.Start(site_.passwordFile(), [weak = weak_from_this()](bool watching) {
    const auto self = weak.lock();
    if (!self || self->stopped_) return;
    self->site_.CheckPasswordFile();
    // The watch has given up: from here on the timer does the checking.
    if (!watching) self->CheckPasswordLater();
  });
  if (!watched) CheckPasswordLater();
  KeepAliveLater();
  return true;
}

void WebServer::Impl::Accept() {
  // Stop closes the acceptor, which completes a pending accept with an error; the test of stopped_
  // then ends the loop. Other errors just lead to the next accept.
  acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (self->stopped_) return;
    if (!ec) {
      beast::error_code peerError;
      const auto endpoint = socket.remote_endpoint(peerError);
      // A client that has already gone may have no address left; such connections are counted
      // together under "?".
      const std::string peer = peerError ? std::string("?") : endpoint.address().to_string();
      const auto it = self->perAddress_.find(peer);
      // The limits are tested before this connection gets its slot: with maxPerAddress at 32, an
      // address counted at 32 has its next connection closed.
      if (self->connections_ >= self->limits_.maxConnections ||
          (it != self->perAddress_.end() && it->second >= self->limits_.maxPerAddress)) {
        beast::error_code ignored;
        socket.close(ignored);  // too many at once: this one waits for nothing
      } else {
        // Small messages go out at once instead of being gathered. A failure is not looked at,
        // since the connection works without this.
        socket.set_option(tcp::no_delay(true), ec);
        self->Serve(ConnectionSlot(self, peer), std::move(socket), peer);
      }
    }
    self->Accept();
  });
}

// serveTls is empty until UseTls sets it. The slot moves on with the socket, into the handshake or
// straight to the HTTP connection.
void WebServer::Impl::Serve(ConnectionSlot slot, tcp::socket socket, const std::string& peer) {
  if (serveTls) return serveTls(std::move(slot), std::move(socket), peer);
  std::make_shared<HttpConnection<beast::tcp_stream>>(std::move(slot), beast::tcp_stream(std::move(socket)), peer)
      ->Read();
}

void WebServer::Impl::CheckPasswordLater() {
  // Setting the expiry cancels a wait still pending, whose handler then gets an error and returns,
  // so a second call starts no second chain of checks.
  passwordTimer_.expires_after(kPasswordCheck);
  passwordTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->stopped_) return;
    self->site_.CheckPasswordFile();
    self->CheckPasswordLater();
  });
}

void WebServer::Impl::KeepAliveLater() {
  // With the default of 30 seconds, pages are pinged every 15: one that is silent after a ping is
  // found at the next.
  keepAliveTimer_.expires_after(limits_.socketIdle / 2);
  keepAliveTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->stopped_) return;
    for (auto& [raw, weak] : self->pages_)
      if (auto page = weak.lock()) page->KeepAlive();
    self->KeepAliveLater();
  });
}

void WebServer::Impl::Stop(std::function<void()> whenClosed) {
  // Set before anything is closed or cancelled, so that the handlers this wakes return without
  // starting again.
  stopped_ = true;
  whenClosed_ = std::move(whenClosed);
  beast::error_code ignored;
  acceptor_.close(ignored);
  passwordTimer_.cancel();
  passwordWatch_.Stop();
  keepAliveTimer_.cancel();
  for (auto& [raw, weak] : pages_)
    if (auto page = weak.lock()) page->Close(websocket::close_code::going_away, "server stopping");
  // With no page open there is no Closed to wait for, so the callback is posted here. The exchange
  // empties the member, so it cannot run a second time.
  if (pages_.empty() && whenClosed_) asio::post(io_, std::exchange(whenClosed_, {}));
}

// A returning page gets its old id back only if the same login owns it and no open page uses it;
// otherwise it gets a new one. So a page that held control as "c3" still holds it after
// reconnecting, while a second tab asking for "c3" becomes, say, "c7".
std::string WebServer::Impl::ClientFor(LoginId login, std::string_view wanted) {
  const auto it = clients_.find(std::string(wanted));
  if (it != clients_.end() && it->second == login) {
    const bool inUse =
        std::any_of(pages_.begin(), pages_.end(), [&](const auto& entry) { return entry.first->client() == wanted; });
    if (!inUse) return it->first;
  }
  std::string client = "c" + std::to_string(nextClient_++);
  clients_.emplace(client, login);
  return client;
}

void WebServer::Impl::Opened(const std::shared_ptr<Page>& page) {
  pages_.emplace(page.get(), page);
  if (stopped_) return page->Close(websocket::close_code::going_away, "server stopping");
  site_.PageOpened(page->login());
  Log(page->peer() + " " + page->client() + " page opened");
  // The page learns its own id first, then who holds control, then the units' states. It is
  // already in pages_, so later changes reach it by Broadcast.
  page->Send(std::make_shared<const std::string>(HelloMessage(page->client(), site_.version())));
  page->Send(std::make_shared<const std::string>(ControlMessage(holder_, holder_ == page->client())));
  for (const UnitView& view : desk_.Views()) page->Send(std::make_shared<const std::string>(StateMessage(view)));
}

void WebServer::Impl::Closed(Page& page) {
  pages_.erase(&page);
  // The WebServer is gone, and the site and the desk, held by reference, may be too: nothing past
  // this line may touch them.
  if (detached_) return;
  // Only the holder's id is kept for its page's return: the ids stay as
  // many as the open pages, plus one.
  if (page.client() != holder_) clients_.erase(page.client());
  site_.PageClosed(page.login(), Clock::now());
  Log(page.peer() + " " + page.client() + " page closed");
  if (stopped_ && pages_.empty() && whenClosed_) std::exchange(whenClosed_, {})();
}

// The pages share one immutable text, so a long program list is not copied for each of them.
void WebServer::Impl::Broadcast(const Message& message) {
  for (auto& [raw, weak] : pages_)
    if (auto page = weak.lock()) page->Send(message);
}

// Unlike Broadcast this builds a text per page, because the message says whether the receiver
// itself is the holder.
void WebServer::Impl::SendControl() {
  for (auto& [raw, weak] : pages_)
    if (auto page = weak.lock())
      page->Send(std::make_shared<const std::string>(ControlMessage(holder_, holder_ == page->client())));
}

// The ids go first, and control with them if the holder's login ended, so a page coming back
// cannot claim its old id. The last call tells the remaining pages who holds control now.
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

void WebServer::Impl::OnMessage(Page& page, const std::string& text) {
  // Holds the page by reference, so it is good only during this call; the desk's later answer uses
  // a weak pointer instead.
  const auto send = [&page](std::string message) {
    page.Send(std::make_shared<const std::string>(std::move(message)));
  };
  // A login can end while its page stays open, so it is checked again for each message.
  if (!site_.LoginLive(page.login(), Clock::now())) {
    page.Close(kLoginEnded, "login ended");
    return;
  }
  std::optional<std::int64_t> id;
  const auto request = ParseRequest(text, id);
  if (!request) return send(ResultMessage(id, "bad-request"));
  // Handled before the holder test, since a page without control must be able to take it. The
  // former holder is not asked, only told by SendControl.
  if (request->type == RequestType::TakeControl) {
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
  if (holder_ != page.client()) {
    Log(who + " refused: not in control");
    return send(ResultMessage(id, "not-in-control"));
  }
  std::weak_ptr<Page> weak = page.shared_from_this();
  // The page may be closed before the desk answers: the outcome is still logged, but the result is
  // dropped.
  desk_.Submit(*request, [self = shared_from_this(), weak, id, who](const std::string& error) {
    self->Log(who + (error.empty() ? "" : " refused: " + error));
    if (auto target = weak.lock()) target->Send(std::make_shared<const std::string>(ResultMessage(id, error)));
  });
}

WebServer::WebServer(asio::io_context& io, Site& site, UnitDesk& desk, ServerLimits limits)
    : impl_(std::make_shared<Impl>(io, site, desk, limits)) {}

WebServer::~WebServer() {
  // Replaces a callback that has not run yet with an empty one, so no later Closed calls into an
  // owner that may be gone.
  impl_->Stop({});
  impl_->detached_ = true;
}

bool WebServer::Listen(const std::string& address, std::uint16_t port, std::string& error) {
  // The log function is copied here, so it has to be set before Listen.
  impl_->log = log;
  return impl_->Listen(address, port, error);
}

// Asks the socket itself, so after listening on port 0 this gives the port the system chose; 0
// means not listening.
std::uint16_t WebServer::Port() const {
  beast::error_code ec;
  const auto endpoint = impl_->acceptor_.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void WebServer::Stop(std::function<void()> whenClosed) { impl_->Stop(std::move(whenClosed)); }

void WebServer::PublishState(const UnitView& view) {
  impl_->Broadcast(std::make_shared<const std::string>(StateMessage(view)));
}

void WebServer::PublishPrograms(int unit, const std::vector<ProgramLine>& lines) {
  impl_->Broadcast(std::make_shared<const std::string>(ProgramsMessage(unit, lines)));
}

void WebServer::EndLogins(const std::vector<LoginId>& ids) { impl_->EndLogins(ids); }

}  // namespace kolven::web
