#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "deadline_io.h"
#include "tcp_client.h"
#include "tcp_lookup.h"

namespace kolven::net::tcp {
namespace {

// One address: a non-blocking connect waited on until `deadline`.
Connection ConnectTo(const addrinfo& a, Clock::time_point deadline) {
  Connection c;
  UniqueFd fd(::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol));
  int err = fd ? 0 : errno;
  if (fd && ::connect(fd.get(), a.ai_addr, a.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      socklen_t len = sizeof err;
      if (!deadline_io::AwaitWritable(fd.get(), deadline)) err = ETIMEDOUT;
      else if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
  }
  if (err != 0) {
    c.failure = err == ETIMEDOUT                            ? ConnectFailure::TimedOut
                : err == ECONNREFUSED                       ? ConnectFailure::Refused
                : err == EHOSTUNREACH || err == ENETUNREACH ? ConnectFailure::NotFound
                                                            : ConnectFailure::Other;
    c.error = std::strerror(err);
    return c;
  }
  const int on = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // each command leaves at once
  c.fd = std::move(fd);
  return c;
}

// A server that leaves Nagle's algorithm on holds a short answer until what
// it sent before is acknowledged, and Linux delays an acknowledgement up to
// 40 ms while this side has nothing to send: through ser2net the recorder's
// answer to "E" came about 40 ms late. Asked after each read, as the kernel
// falls back to delaying.
void AcknowledgeAtOnce(int fd) {
#ifdef TCP_QUICKACK
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
  (void)fd;
#endif
}

}  // namespace

Connection Connect(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  const auto lookup = Resolve(host, port, deadline);
  const std::lock_guard lock(lookup->mutex);
  Connection c;
  if (!lookup->finished) {
    c.failure = ConnectFailure::TimedOut;
    c.error = "no answer from the name server";
    return c;
  }
  if (lookup->result != 0) {
    c.failure =
        lookup->result == EAI_NONAME || lookup->result == EAI_NODATA ? ConnectFailure::NotFound : ConnectFailure::Other;
    c.error = ::gai_strerror(lookup->result);
    return c;
  }
  // Each address gets its share of what is left of the limit: an address
  // that never answers (an IPv6 route that goes nowhere) leaves time for the
  // next one.
  std::size_t left = 0;
  for (const addrinfo* a = lookup->list; a; a = a->ai_next) ++left;
  for (const addrinfo* a = lookup->list; a; a = a->ai_next, --left) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    c = ConnectTo(*a, now + (deadline - now) / static_cast<int>(left));
    if (c.fd) break;
  }
  return c;
}

ReadResult ReadAvailable(int fd, std::string& out, std::string& error) {
  char buffer[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      AcknowledgeAtOnce(fd);
      return ReadResult::Data;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::Nothing;
    error = n == 0 ? "the server closed the connection" : std::strerror(errno);
    return ReadResult::Closed;
  }
}

void ShutdownWrite(int fd) { ::shutdown(fd, SHUT_WR); }

}  // namespace kolven::net::tcp
