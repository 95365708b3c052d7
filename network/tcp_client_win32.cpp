// The TCP connection of a network serial port over Winsock: resolved and
// connected within a deadline, non-blocking, TCP_NODELAY.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "deadline_io.h"
#include "tcp_client.h"
#include "tcp_lookup.h"
#include "wide_text_win32.h"

namespace kolven::net::tcp {
namespace {

// Winsock is started once for the process and stays up until it ends.
bool WinsockReady() {
  // The static local is initialised once even when several threads arrive together, and a failed
  // start is remembered as well, so later calls return false without trying again.
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// One address: a non-blocking connect waited on until `deadline`.
Connection ConnectTo(const addrinfo& a, Clock::time_point deadline) {
  Connection c;
  // The handle is not inherited, so a child process cannot keep the connection open after this one
  // closes it.
  const SOCKET s = ::WSASocketW(a.ai_family, a.ai_socktype, a.ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  // From here fd owns the socket and every early return closes it; s stays a plain copy for the
  // Winsock calls.
  UniqueFd fd(s == INVALID_SOCKET ? -1 : static_cast<int>(s));  // socket values fit in 32 bits
  int err = fd ? 0 : ::WSAGetLastError();
  u_long nonBlocking = 1;
  if (fd && ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) err = ::WSAGetLastError();
  // The connect is tried only once the socket is known to be non-blocking, as a blocking one would
  // wait without regard to the deadline.
  if (fd && err == 0 && ::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
    err = ::WSAGetLastError();
    // WSAEWOULDBLOCK means the attempt is under way. Once the wait ends, SO_ERROR overwrites err
    // with the outcome: 0 for a connection, otherwise the reason it failed.
    if (err == WSAEWOULDBLOCK) {
      int len = sizeof err;
      if (!deadline_io::AwaitWritable(fd.get(), deadline)) err = WSAETIMEDOUT;
      else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
        err = ::WSAGetLastError();
    }
  }
  if (err != 0) {
    c.failure = err == WSAETIMEDOUT                               ? ConnectFailure::TimedOut
                : err == WSAECONNREFUSED                          ? ConnectFailure::Refused
                : err == WSAEHOSTUNREACH || err == WSAENETUNREACH ? ConnectFailure::NotFound
                                                                  : ConnectFailure::Other;
    c.error = Win32ErrorText(static_cast<unsigned long>(err));
    return c;
  }
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);  // each command leaves at once
  // Ownership moves to the caller only here, so a Connection with a descriptor is always a
  // connected one.
  c.fd = std::move(fd);
  return c;
}

}  // namespace

// Winsock has to be up before Resolve, since getaddrinfo depends on it. The lookup and all
// connection attempts draw on the same deadline, so a slow name server leaves less time for
// connecting.
Connection Connect(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  Connection c;
  if (!WinsockReady()) {
    c.failure = ConnectFailure::Other;
    c.error = "Winsock cannot be started";
    return c;
  }
  const auto lookup = Resolve(host, port, deadline);
  // The lookup thread may still be about to write these fields. When it is late, this call returns
  // and the thread's own shared_ptr keeps the Lookup alive.
  const std::lock_guard lock(lookup->mutex);
  if (!lookup->finished) {
    c.failure = ConnectFailure::TimedOut;
    c.error = "no answer from the name server";
    return c;
  }
  if (lookup->result != 0) {
    c.failure =
        lookup->result == EAI_NONAME || lookup->result == EAI_NODATA ? ConnectFailure::NotFound : ConnectFailure::Other;
    // On Windows getaddrinfo returns Winsock error codes, so the system message table can describe
    // them.
    c.error = Win32ErrorText(static_cast<unsigned long>(lookup->result));
    return c;
  }
  // Each address gets its share of what is left of the limit.
  std::size_t left = 0;
  for (const addrinfo* a = lookup->list; a; a = a->ai_next) ++left;
  for (const addrinfo* a = lookup->list; a; a = a->ai_next, --left) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    // The share is worked out afresh for each address. With three addresses and 9 s left the first
    // gets 3 s; if it is refused at once, the second gets about 4.5 s, and the last one gets all
    // that remains. A failed attempt leaves its error in c, so the caller sees that of the last
    // address tried.
    c = ConnectTo(*a, now + (deadline - now) / static_cast<int>(left));
    if (c.fd) break;
  }
  return c;
}

// Makes a single recv of at most kReadChunk bytes, so Data does not mean the socket is drained.
// Received bytes are added after what out already holds, and error is written only when the result
// is Closed.
ReadResult ReadAvailable(int fd, std::string& out, std::string& error) {
  char buffer[kReadChunk];
  const int n = ::recv(static_cast<SOCKET>(fd), buffer, sizeof buffer, 0);
  if (n > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
    return ReadResult::Data;
  }
  if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return ReadResult::Nothing;
  error = n == 0 ? "the server closed the connection" : Win32ErrorText(static_cast<unsigned long>(::WSAGetLastError()));
  return ReadResult::Closed;
}

// Ends only the sending direction: the peer sees the end of the stream, while data from it can
// still be read.
void ShutdownWrite(int fd) { ::shutdown(static_cast<SOCKET>(fd), SD_SEND); }

}  // namespace kolven::net::tcp
