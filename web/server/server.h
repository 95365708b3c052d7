// The HTTP and WebSocket server on Boost.Beast: one small object per
// connection that owns its stream and buffer, an expiry on every read and
// write, the parser's limits before the first read, the WebSocket's message
// limit before its accept, and one path that logs and drops a connection.
// Everything runs on the thread that runs the io_context; the units post
// their news to it.
#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol.h"
#include "site.h"

namespace kolven::web {

// What the server asks of the units (the installation).
class UnitDesk {
 public:
  virtual ~UnitDesk() = default;
  // Every unit's state now, in unit order.
  virtual std::vector<UnitView> Views() = 0;
  // Runs `request` on its unit; `done` is called later on the server's
  // thread with "" when it was carried out, else the reason's key.
  virtual void Submit(const ClientRequest& request, std::function<void(const std::string& error)> done) = 0;
};

struct ServerLimits {
  // Connections beyond these, in all and from one client address, are
  // closed at once.
  std::size_t maxConnections = 128;
  std::size_t maxPerAddress = 32;
  // Each request (the next one on a kept-alive connection too) must arrive within.
  std::chrono::seconds requestTime{10};
  // Every half of this the WebSocket pages are pinged, all at once; a page
  // that answered nothing since the last ping is dropped.
  std::chrono::seconds socketIdle{30};
  // A page that reads slower than its messages come is dropped.
  std::size_t maxQueuedMessages = 256;
};

class WebServer {
 public:
  WebServer(boost::asio::io_context& io, Site& site, UnitDesk& desk, ServerLimits limits = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Serves HTTPS (TLS 1.2 and later) with the certificate chain and the
  // private key of these PEM files, from the next connection on. False with
  // `error` set (never the key's content) when they cannot be used: missing,
  // unreadable, the key open to other users or not the certificate's, or a
  // build without TLS.
  bool UseTls(const std::string& certificateFile, const std::string& keyFile, std::string& error);

  // Starts listening on `address`:`port` (0: any free port). False with
  // `error` set when the address cannot be used.
  bool Listen(const std::string& address, std::uint16_t port, std::string& error);
  // The port listened on.
  std::uint16_t Port() const;
  // Closes the listener and tells every page that the server is going
  // away; `whenClosed` runs on the server's thread once no page is open.
  void Stop(std::function<void()> whenClosed = {});

  // News from the units, sent to every page.
  void PublishState(const UnitView& view);
  void PublishPrograms(int unit, const std::vector<ProgramLine>& lines);
  // Ends the pages of these logins (logout, password change).
  void EndLogins(const std::vector<LoginId>& ids);

  // A line for the log, with the time (never a secret).
  std::function<void(const std::string&)> log;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kolven::web
