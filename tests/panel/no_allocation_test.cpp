// Once warm, display and status lines cost no heap allocation: neither in
// ProcessLine nor in the tick's receiver. A binary of its own, because it
// replaces the global operator new to count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "session.h"

namespace {
// Every replaced operator new below adds to this count, so a test takes a reading, runs the code
// under test and compares the difference.
long g_allocations = 0;  // the tests are single-threaded

void* CountedAlloc(std::size_t size) {
  ++g_allocations;
  // malloc(0) may return null, which would be taken for a failure here, so a request for 0 bytes
  // asks for 1.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
// Memory from the operators above comes from malloc, so each matching delete, sized or not, has to
// hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kolven {
namespace {

class QuietPort final : public PortIo {
 public:
  // The input stays in rx while next marks the first unread byte, so setting next back to 0
  // replays it without building a string.
  std::string rx;
  std::size_t next = 0;
  bool Open(unsigned, std::int32_t, std::uint8_t) override { return true; }
  void Close(unsigned) override {}
  std::int32_t Write(unsigned, std::string_view) override { return 1; }
  std::int32_t RxCount(unsigned) override { return static_cast<std::int32_t>(rx.size() - next); }
  // The cast keeps high bytes positive: 0xC8 comes back as 200, not as a negative number that
  // could be confused with the -1 for an empty queue.
  std::int32_t ReadByte(unsigned) override { return next < rx.size() ? static_cast<unsigned char>(rx[next++]) : -1; }
  void PurgeRx(unsigned) override { next = rx.size(); }
  bool SetRate(unsigned, std::int32_t) override { return true; }
};

class QuietHost final : public SessionHost {
 public:
  // Must be set before the session can call UpdateActions, which dereferences it. The session
  // takes the host in its constructor, so the pointer can only follow afterwards.
  Session* session = nullptr;
  int changes = 0;
  void UpdateActions() override { session->DisConActionUpdate(); }
  void AppendProgramLine(std::string_view, bool) override {}
  void RepaintLcd() override {}
  void Beep() override {}
  void ShowError(const std::string&) override {}
  void Sleep(int) override {}
  // Only lines are interpreted here: the session never waits.
  WaitClock::time_point Now() override { return {}; }
  void AwaitInput(unsigned, std::chrono::milliseconds) override {}
};

const std::vector<std::string> kLines = {
    "A00 PLAY   P01   ",
    "a40\x7E\x7F\xC8",
    "S>",
    "s",
    "P45",
    "PZZ",
    "C0C",
    "C0F",
    "L40",
    "l00",
    ":800100",
    ":000000",
    ":8001FF",
    "A45",
    "Z",
    "\nA00x",
    "R12",
    "R07:05:0000000:0000960",
    "RS2:00:01:02:03",
};

TEST(NoAllocationTest, ProcessLineOnceWarm) {
  for (const SessionVariant* variant : {&kMasterVariant, &kSlaveVariant}) {
    QuietPort port;
    QuietHost host;
    Session session(*variant, host, port);
    host.session = &session;
    const auto listening = session.lcd().Listen([&host](int) { ++host.changes; });
    session.OpenStoredPort(1);
    // The warm-up pass lets first-use allocations happen before the count is read.
    for (const std::string& line : kLines) session.ProcessLine(line);
    const long before = g_allocations;
    // 50 rounds of 19 lines make 950 calls, and a single allocation in them fails the test.
    for (int round = 0; round < 50; ++round)
      for (const std::string& line : kLines) session.ProcessLine(line);
    EXPECT_EQ(g_allocations - before, 0);
    // Shows that the listener really ran, in the warm-up or the counted rounds.
    EXPECT_GT(host.changes, 0);
  }
}

TEST(NoAllocationTest, TickReceiverOnceWarm) {
  QuietPort port;
  QuietHost host;
  Session session(kMasterVariant, host, port);
  host.session = &session;
  session.OpenStoredPort(1);
  for (const std::string& line : kLines) port.rx += line + '\r';
  port.rx += std::string(Session::kMaxLine + 10, 'x') + '\r';  // an over-long line too
  session.Timer1Timer();
  const long before = g_allocations;
  for (int round = 0; round < 50; ++round) {
    // Without the rewind RxCount would give 0 and the later ticks would have nothing to receive.
    port.next = 0;
    session.Timer1Timer();
  }
  EXPECT_EQ(g_allocations - before, 0);
  EXPECT_EQ(port.next, port.rx.size());
}

}  // namespace
}  // namespace kolven
