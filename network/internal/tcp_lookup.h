// A host name looked up within a deadline: getaddrinfo on a thread of its
// own, which may outlive a caller that gave up at its deadline. The same on
// POSIX and on Winsock (which the caller has started).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tcp_client.h"

struct addrinfo;

namespace kolven::net::tcp {

// The answer of getaddrinfo, shared with the thread that asks for it.
struct Lookup {
  Lookup();
  ~Lookup();
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int result;  // getaddrinfo's answer; EAI_AGAIN until it came
  addrinfo* list = nullptr;
};

// An address in digits at once; a name on a thread, waited for until
// `deadline` (`finished` says whether the answer came).
std::shared_ptr<Lookup> Resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline);

}  // namespace kolven::net::tcp
