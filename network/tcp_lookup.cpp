/*
 * Looks up a host with getaddrinfo, a blocking call that takes no time limit, and still returns by
 * the deadline. A numeric address is answered on the spot; a name goes to a detached thread that
 * shares the Lookup with the caller. Whichever of them lets go last frees the address list, so the
 * caller may leave while the thread runs on.
 */
#include "tcp_lookup.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <thread>

namespace kolven::net::tcp {

Lookup::Lookup() : result(EAI_AGAIN) {}

Lookup::~Lookup() {
  if (list) ::freeaddrinfo(list);
}

std::shared_ptr<Lookup> Resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  auto lookup = std::make_shared<Lookup>();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  const std::string service = std::to_string(port);
  // An address in digits needs no resolver and no thread.
  lookup->result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &lookup->list);
  // EAI_NONAME here means the host is not written in digits. Success or another error is final,
  // and no lock is needed because no second thread exists yet.
  if (lookup->result != EAI_NONAME) {
    lookup->finished = true;
    return lookup;
  }
  hints.ai_flags = AI_NUMERICSERV;
  // The strings and hints are captured by value because the thread can outlive this call.
  std::thread([lookup, host, service, hints] {
    addrinfo* list = nullptr;
    const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    const std::lock_guard lock(lookup->mutex);
    lookup->result = result;
    lookup->list = list;
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  std::unique_lock lock(lookup->mutex);
  // The predicate also covers a thread that finished before the wait began.
  lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; });
  return lookup;
}

}  // namespace kolven::net::tcp
