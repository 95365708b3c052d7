/*
 * Runs a TCP server on the loopback that talks Telnet with a client and misbehaves in one chosen
 * way, and a watchdog that ends the process when a step overruns its bound. One thread serves
 * clients one after another: a small parser splits the received bytes into data, recorded under a
 * mutex for the test to query, and requests, whose answers are queued for sending. Destroying the
 * peer closes a pipe, which wakes the thread from its poll.
 */
#include "hostile_peer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "support/resident_memory.h"

namespace kolven::test {
namespace {

// Telnet as the peer speaks it (its own few bytes: the client's codec is
// what is under test).
constexpr char kIac = '\xff', kSb = '\xfa', kSe = '\xf0', kWill = '\xfb', kWont = '\xfc', kDo = '\xfd', kDont = '\xfe';
constexpr char kComPort = 44;
constexpr int kSetupRequests = 5;  // rate, data size, parity, stop size, control
constexpr std::size_t kFloodChunk = 64 * 1024;
constexpr int kDribbleMs = 100;

// `piece` must not be empty, or the loop never ends. The cut to `size` can split the last copy.
std::string Repeat(const std::string& piece, std::size_t size) {
  std::string out;
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

// Broken or odd Telnet around the data "OK\r": a stray SE, a NOP, an option
// nobody asked for, a reply without a value, an empty subnegotiation, and two
// subnegotiations far longer than any reply (one of plain bytes, one of
// doubled 0xFF).
std::string MalformedTelnet() {
  std::string s;
  s += {kIac, kSe, kIac, '\xf1', kIac, kWill, '\x18', kIac, kSb, kComPort, '\x6e', kIac, kSe, kIac, kSb, kIac, kSe};
  // 0x65 is 101, the code takeRequest gives the answer to request 1 (1 + 100).
  s += std::string{kIac, kSb, kComPort, '\x65'} + std::string(200, '\x01') + std::string{kIac, kSe};
  // 400 bytes make 200 whole pairs; an odd length would pair the last 0xFF with the closing IAC,
  // and the SE would no longer end the subnegotiation.
  s += std::string{kIac, kSb, kComPort, '\x65'} + Repeat(std::string{kIac, kIac}, 400) + std::string{kIac, kSe};
  return s + "OK\r";
}

}  // namespace

const char* NameOf(Misbehaviour how) {
  switch (how) {
    case Misbehaviour::FloodAfterSettings: return "FloodAfterSettings";
    case Misbehaviour::FloodDuringNegotiation: return "FloodDuringNegotiation";
    case Misbehaviour::FloodAfterConnect: return "FloodAfterConnect";
    case Misbehaviour::Dribble: return "Dribble";
    case Misbehaviour::Silent: return "Silent";
    case Misbehaviour::EndlessSubnegotiation: return "EndlessSubnegotiation";
    case Misbehaviour::MalformedIac: return "MalformedIac";
    case Misbehaviour::ClosesHalfway: return "ClosesHalfway";
    case Misbehaviour::ResetMidSession: return "ResetMidSession";
    case Misbehaviour::RefusesWithWont: return "RefusesWithWont";
    case Misbehaviour::HttpBanner: return "HttpBanner";
    case Misbehaviour::SshBanner: return "SshBanner";
  }
  return "?";
}

// Port 0 in the zeroed address lets the kernel choose a free port; getsockname then reads back
// which one.
UniqueFd ListenOnLoopback(int backlog, int& port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd.get(), backlog);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// The listener is set up before the thread starts, so `port_` is already filled in when the
// constructor returns.
HostilePeer::HostilePeer(Misbehaviour how) : how_(how) {
  listener_ = ListenOnLoopback(4, port_);
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) == 0) {
    stopRead_.reset(ends[0]);
    stopWrite_.reset(ends[1]);
  }
  thread_ = std::thread([this] { Run(); });
}

HostilePeer::~HostilePeer() {
  stopWrite_.reset();  // the thread sees the pipe's end
  thread_.join();
}

std::string HostilePeer::address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

std::vector<HostilePeer::Arrival> HostilePeer::arrivals() const {
  const std::lock_guard lock(mutex_);
  return arrivals_;
}

// Searches the arrivals joined together, so text split over several is found; `when` is the time
// of the one that completed it. For "E\r" arriving as "E" and then "\r", that is the second.
bool HostilePeer::Received(const std::string& text, Clock::time_point* when) const {
  const std::lock_guard lock(mutex_);
  std::string all;
  for (const Arrival& a : arrivals_) {
    all += a.data;
    if (all.find(text) != std::string::npos) {
      if (when) *when = a.when;
      return true;
    }
  }
  return false;
}

void HostilePeer::Run() {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client) continue;
    Serve(client.get());
    if (how_ == Misbehaviour::ResetMidSession) {
      const linger reset{1, 0};  // close with RST instead of FIN
      ::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
  }
}

// One client until it goes, the peer hangs up on it, or the peer stops.
void HostilePeer::Serve(int client) {
  // The parser state outlives each recv, so a sequence split between two segments is still
  // understood.
  enum class In { Data, Iac, Verb, Sub, SubIac } in = In::Data;
  char verb = 0;
  std::string sub, out;
  int answered = 0;
  bool flooding = how_ == Misbehaviour::FloodDuringNegotiation;
  bool hangUp = false;
  const std::string floodData =
      Repeat(how_ == Misbehaviour::EndlessSubnegotiation ? std::string{kIac, kIac} : std::string("A00FLOOD FLOOD  \r"),
             kFloodChunk);
  std::size_t floodAt = 0;
  const bool dribble = how_ == Misbehaviour::Dribble;
  if (how_ == Misbehaviour::SshBanner) out = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";

  // Runs when the fifth setup answer has been queued. The subnegotiation opened here is never
  // closed: its flood is doubled 0xFF, which Telnet reads as data, so no IAC SE forms.
  const auto settingsAnswered = [&] {
    if (how_ == Misbehaviour::FloodAfterSettings) flooding = true;
    if (how_ == Misbehaviour::EndlessSubnegotiation) {
      out += std::string{kIac, kSb, kComPort};
      flooding = true;
    }
  };
  const auto takeData = [&](const std::string& data) {
    {
      const std::lock_guard lock(mutex_);
      arrivals_.push_back({Clock::now(), data});
    }
    if (how_ == Misbehaviour::ResetMidSession) hangUp = true;
    if (how_ == Misbehaviour::MalformedIac) out += MalformedTelnet();
    if (how_ == Misbehaviour::FloodAfterConnect && data.find("E\r") != std::string::npos) {
      out += ":800100\r";  // remote mode, then the flood
      flooding = true;
    }
  };
  // Answers a request with its code plus 100 and its own value, 0xFF doubled again. In
  // ClosesHalfway the first two setup requests are answered and the next request of any kind gets
  // a hang-up instead.
  const auto takeRequest = [&] {
    if (sub.size() < 2 || sub[0] != kComPort) return;
    const bool setup = sub[1] >= 1 && sub[1] <= kSetupRequests;
    if (how_ == Misbehaviour::ClosesHalfway && answered == 2) {
      hangUp = true;
      return;
    }
    out += std::string{kIac, kSb, kComPort, static_cast<char>(sub[1] + 100)};
    for (const char c : sub.substr(2)) {
      out.push_back(c);
      if (c == kIac) out.push_back(c);
    }
    out += {kIac, kSe};
    // Data right behind the purge's answer, in the same segment: kept.
    if (how_ == Misbehaviour::MalformedIac && sub[1] == 12) out += "after\r";
    // Only setup requests count, and the equality holds once: a sixth, such as a later rate
    // change, does not trigger the step again.
    if (setup && ++answered == kSetupRequests) settingsAnswered();
  };

  for (;;) {
    // Dribble must not wait for POLLOUT: a writable socket would wake poll at once, while the
    // timeout is what spaces the bytes. At one byte per 100 ms of quiet, a ten-byte answer takes
    // at least a second.
    const bool wantOut = !dribble && (!out.empty() || flooding);
    pollfd fds[2] = {{client, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {stopRead_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, dribble && !out.empty() ? kDribbleMs : -1);
    if (ready < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (dribble && ready == 0 && !out.empty()) {
      if (::send(client, out.data(), 1, MSG_NOSIGNAL) == 1) out.erase(0, 1);
      continue;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      std::string data;
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        switch (in) {
          case In::Data:
            if (c == kIac) in = In::Iac;
            else data.push_back(c);
            break;
          case In::Iac:
            in = In::Data;
            if (c == kIac) data.push_back(c);
            else if (c == kWill || c == kWont || c == kDo || c == kDont) {
              verb = c;
              in = In::Verb;
            } else if (c == kSb) {
              sub.clear();
              in = In::Sub;
            }
            break;
          case In::Verb:
            in = In::Data;
            // Only an offer of the serial-port option gets a reply; other verbs and options are
            // passed over without one.
            if (verb == kWill && c == kComPort && how_ != Misbehaviour::Silent) {
              if (how_ == Misbehaviour::RefusesWithWont) out += {kIac, kWont, kComPort};
              else if (how_ != Misbehaviour::HttpBanner && how_ != Misbehaviour::SshBanner)
                out += {kIac, kDo, kComPort};
            }
            break;
          case In::Sub:
            if (c == kIac) in = In::SubIac;
            else sub.push_back(c);
            break;
          case In::SubIac:
            if (c == kIac) {
              sub.push_back(c);
              in = In::Sub;
            } else {
              in = In::Data;
              if (how_ != Misbehaviour::Silent && how_ != Misbehaviour::HttpBanner && how_ != Misbehaviour::SshBanner &&
                  how_ != Misbehaviour::RefusesWithWont)
                takeRequest();
            }
            break;
        }
      }
      if (n > 0 && how_ == Misbehaviour::HttpBanner) {
        out = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        hangUp = true;
      }
      // `hangUp` also marks the line as queued, so input that comes before it is sent adds no
      // second one.
      if (n > 0 && how_ == Misbehaviour::SshBanner && !hangUp) {
        out += "Invalid SSH identification string.\r\n";
        hangUp = true;
      }
      if (!data.empty()) takeData(data);
    }
    // The reset drops what is still queued; the other hang-ups wait until `out` has been sent.
    if (hangUp && how_ == Misbehaviour::ResetMidSession) return;
    if (!dribble && !out.empty()) {
      const ssize_t n = ::send(client, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) out.erase(0, static_cast<std::size_t>(n));
      else if (n < 0 && errno != EAGAIN) return;
    }
    if (hangUp && out.empty()) return;
    // The flood waits for an empty `out`, so it never cuts into a queued answer. One send per turn
    // lets the loop look at the stop pipe and the client's input in between.
    if (flooding && out.empty()) {
      const ssize_t n =
          ::send(client, floodData.data() + floodAt, floodData.size() - floodAt, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        flooded_ += static_cast<std::uint64_t>(n);
        floodAt = (floodAt + static_cast<std::size_t>(n)) % floodData.size();
      } else if (n < 0 && errno != EAGAIN) {
        return;
      }
    }
  }
}

// Shared by the guard and its detached thread, so it lives until the later of the two lets go.
struct StepGuard::Watch {
  std::mutex mutex;
  std::condition_variable cv;
  bool left = false;
};

// Expiry ends the whole process, since a stuck step cannot be unwound from another thread; _Exit
// skips destructors and exit handlers, which might block too. The mutex stays locked during the
// report, so a step that ends just then waits in the guard's destructor.
StepGuard::StepGuard(std::string what, std::chrono::milliseconds bound)
    : watch_(std::make_shared<Watch>()), start_(std::chrono::steady_clock::now()) {
  std::thread([watch = watch_, what = std::move(what), bound] {
    std::unique_lock lock(watch->mutex);
    if (watch->cv.wait_for(lock, bound, [&] { return watch->left; })) return;
    std::fprintf(stderr, "FAILED: %s did not end within %lld ms (VmRSS %ld KiB)\n", what.c_str(),
                 static_cast<long long>(bound.count()), VmRssKb());
    std::fflush(stderr);
    std::_Exit(1);
  }).detach();
}

StepGuard::~StepGuard() {
  // Setting the flag under the mutex keeps the wake-up from falling between the thread's check and
  // its wait.
  const std::lock_guard lock(watch_->mutex);
  watch_->left = true;
  watch_->cv.notify_all();
}

std::chrono::milliseconds StepGuard::elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
}

}  // namespace kolven::test
