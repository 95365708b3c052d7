// The network port against servers that misbehave (tests/support's hostile
// peers on loopback): each open, read and close ends within its limit, the
// memory stays bounded whatever the peer sends, and a failed open names what
// the peer did.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "network_port.h"
#include "support/hostile_peer.h"
#include "support/poll_until.h"
#include "support/resident_memory.h"

namespace kolven {
// A failure's kind by name in a failing check's message.
void PrintTo(ComFailure why, std::ostream* os) {
  constexpr const char* kNames[] = {"None", "InvalidArgument", "Missing", "Permission", "Busy", "Settings", "Other"};
  *os << kNames[static_cast<int>(why)];
}
}  // namespace kolven

namespace kolven::net {
namespace {

using namespace std::chrono_literals;
using test::HostilePeer;
using test::Misbehaviour;
using test::PollUntil;

// What a limit may be overrun by on a loaded machine: the last read and its
// decoding. A step that does not end is what this catches.
constexpr auto kSlack = 1500ms;
// For the test's own loops of thousands of calls, slow under the sanitizers
// on a loaded machine: what they can show is a call that never returns.
constexpr auto kLoopHang = 30s;
// Generous: a port keeps a few kilobytes; a read loop that never yields
// gathered hundreds of megabytes within seconds.
constexpr long kMaxGrowthKb = 32 * 1024;

// Runs `step` under a StepGuard of `bound`; returns how long it took.
template <class Step>
std::chrono::milliseconds Bounded(const char* what, std::chrono::milliseconds bound, Step step) {
  const test::StepGuard guard(what, bound);
  step();
  return guard.elapsed();
}

// What is checked on an open port, by kind of peer.
enum class Then {
  Nothing,
  FloodStaysBounded,  // the queue capped, the excess counted, the writes still go out
  NothingArrives,     // the endless subnegotiation: discarded and counted
  DataAndPurgeKept,   // "OK\r" out of broken Telnet; what follows the purge's answer kept
  LostWhenReset,      // a write makes the peer reset: the port sees the connection end
};

struct HostileCase {
  Misbehaviour how;
  bool opens;
  ComFailure why;
  const char* error;
  Then then;
};

// A failing case names its peer, not the bytes of the case.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << test::NameOf(c.how); }

class HostilePeers : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePeers, OpenReadAndCloseEndInTimeAndTheFailureNamesThePeer) {
  const HostileCase& c = GetParam();
  HostilePeer peer(c.how);
  const long rssBefore = test::VmRssKb();
  std::unique_ptr<NetworkPort> port;
  NetworkPort::Failure failure;
  const auto opened = Bounded("the open", kOpenLimit + kSlack,
                              [&] { port = NetworkPort::Open(*ParseServerAddress(peer.address()), {}, failure); });
  RecordProperty("openMs", static_cast<int>(opened.count()));
  EXPECT_LE(opened, kOpenLimit + kSlack);
  ASSERT_EQ(port != nullptr, c.opens) << failure.error;
  EXPECT_EQ(failure.why, c.why);
  EXPECT_EQ(failure.error, c.error);
  if (!port) return;

  switch (c.then) {
    case Then::Nothing: break;
    case Then::FloodStaysBounded:
      ASSERT_TRUE(PollUntil([&] { return peer.flooded() > 16 * kRxQueueLimit; }, 10s));
      Bounded("reads under a flood", kLoopHang, [&] {
        // Each call takes in one read: the queue never holds more than its
        // cap, and what did not fit is counted.
        for (int i = 0; i < 1000; ++i) EXPECT_LE(static_cast<std::size_t>(port->RxCount()), kRxQueueLimit);
        for (std::size_t i = 0; i < 2 * kRxQueueLimit; ++i) EXPECT_GE(port->ReadByte(), 0);
      });
      EXPECT_GT(port->dropped(), 0u);
      EXPECT_TRUE(port->Write("K1\r"));
      EXPECT_TRUE(PollUntil([&] { return peer.Received("K1\r"); }, 5s));
      Bounded("a purge under a flood", kReplyLimit + kSlack, [&] { port->PurgeRx(); });
      break;
    case Then::NothingArrives:
      ASSERT_TRUE(PollUntil(
          [&] {
            EXPECT_EQ(port->RxCount(), 0);
            return port->discarded() > 64 * kRxQueueLimit;
          },
          10s));
      EXPECT_EQ(port->dropped(), 0u);
      break;
    case Then::DataAndPurgeKept: {
      ASSERT_TRUE(port->Write("?\r"));
      std::string got;
      ASSERT_TRUE(PollUntil([&] {
        for (std::int32_t b; (b = port->ReadByte()) >= 0;) got.push_back(static_cast<char>(b));
        return got.size() >= 3;
      }));
      EXPECT_EQ(got, "OK\r");
      port->PurgeRx();
      got.clear();
      EXPECT_TRUE(PollUntil([&] {
        for (std::int32_t b; (b = port->ReadByte()) >= 0;) got.push_back(static_cast<char>(b));
        return got.size() >= 6;
      }));
      EXPECT_EQ(got, "after\r");
      break;
    }
    case Then::LostWhenReset:
      EXPECT_TRUE(port->Write("?\r"));
      EXPECT_TRUE(PollUntil([&] { return port->RxCount() == 0 && port->Descriptor() < 0; }, 5s));
      EXPECT_EQ(port->lostReason(), "Connection reset by peer");
      EXPECT_FALSE(port->Write("?\r"));
      break;
  }
  const auto closed = Bounded("the close", kCloseLimit + kSlack, [&] { port.reset(); });
  RecordProperty("closeMs", static_cast<int>(closed.count()));
  EXPECT_LE(closed, kCloseLimit + kSlack);
  const long growth = test::VmRssKb() - rssBefore;
  EXPECT_LE(growth, kMaxGrowthKb) << "VmRSS grew by " << growth << " KiB";
}

constexpr const char* kNoControl = "no COM-port control (RFC 2217) from the server within 2 s";

INSTANTIATE_TEST_SUITE_P(
    Table, HostilePeers,
    testing::Values(
        HostileCase{Misbehaviour::FloodAfterSettings, true, ComFailure::None, "", Then::FloodStaysBounded},
        HostileCase{Misbehaviour::FloodDuringNegotiation, true, ComFailure::None, "", Then::FloodStaysBounded},
        HostileCase{Misbehaviour::EndlessSubnegotiation, true, ComFailure::None, "", Then::NothingArrives},
        HostileCase{Misbehaviour::MalformedIac, true, ComFailure::None, "", Then::DataAndPurgeKept},
        HostileCase{Misbehaviour::ResetMidSession, true, ComFailure::None, "", Then::LostWhenReset},
        HostileCase{Misbehaviour::Dribble, false, ComFailure::Settings,
                    "the server does not answer the line's settings within 2 s", Then::Nothing},
        HostileCase{Misbehaviour::Silent, false, ComFailure::Settings, kNoControl, Then::Nothing},
        HostileCase{Misbehaviour::ClosesHalfway, false, ComFailure::Other, "the server closed the connection",
                    Then::Nothing},
        HostileCase{Misbehaviour::RefusesWithWont, false, ComFailure::Settings,
                    "the server refuses COM-port control (RFC 2217)", Then::Nothing},
        HostileCase{Misbehaviour::HttpBanner, false, ComFailure::Other,
                    "not a serial server (it says \"HTTP/1.1 400 Bad Request Content-Length: 0 Connection: close\")",
                    Then::Nothing},
        HostileCase{Misbehaviour::SshBanner, false, ComFailure::Other,
                    "not a serial server (it says \"SSH-2.0-OpenSSH_9.2p1 Debian-2 Invalid SSH identification "
                    "string.\")",
                    Then::Nothing}),
    [](const testing::TestParamInfo<HostileCase>& p) { return std::string(test::NameOf(p.param.how)); });

}  // namespace
}  // namespace kolven::net
