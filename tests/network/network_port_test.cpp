// Network ports through a real RFC 2217 server: ser2net on loopback in front
// of a pseudo-terminal, reached through a port entry that names the server.
#include "network_port.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "com_port_io.h"
#include "com_ports.h"
#include "kolven_contract.h"
#include "port_map.h"
#include "serial/pty_fixture.h"
#include "support/poll_until.h"
#include "support/ser2net_server.h"
#include "unique_fd.h"
#include "wire_time.h"

namespace kolven {
namespace {

using namespace std::chrono_literals;
using test::PollUntil;
using test::Ser2net;
using testing::PrivatePortMap;
using testing::Pty;

constexpr unsigned kPort = 5;

speed_t LineSpeed(const Pty& pty) {
  const termios t = pty.settings();
  return ::cfgetospeed(&t);
}

// Reads `count` bytes from the port, waiting on its descriptor (bounded).
std::string ReadBytes(PortIo& io, unsigned port, std::size_t count) {
  std::string got;
  PollUntil(
      [&] {
        for (std::int32_t c; got.size() < count && (c = io.ReadByte(port)) >= 0;) got.push_back(static_cast<char>(c));
        return got.size() >= count;
      },
      5s);
  return got;
}

class NetworkPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh)";
    server_ = std::make_unique<Ser2net>(device_.slavePath(), Ser2net::CharDelay::Off);
    ASSERT_TRUE(server_->running());
    map_.link("COM" + std::to_string(kPort), server_->address());
  }
  void TearDown() override { io_.Close(kPort); }

  PrivatePortMap map_;
  Pty device_;  // the serial port on the server's side
  std::unique_ptr<Ser2net> server_;
  ComPortIo io_;
};

TEST_F(NetworkPortTest, AnEntryNamingAServerIsListedAsPresent) {
  const auto entries = ScanPortEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "COM5");
  EXPECT_EQ(entries[0].device, server_->address());
  EXPECT_TRUE(entries[0].present);
  EXPECT_EQ(PortServer(kPort), server_->address());
  std::vector<std::string> list;
  EXPECT_EQ(EnumComPorts(&list, true), 1);
  EXPECT_EQ(list, std::vector<std::string>{"5: RFC 2217 serial server "});
  EXPECT_EQ(EntryTarget(io_.DevicePath(kPort)), server_->address());
}

TEST_F(NetworkPortTest, DataCrossesBothWaysWithFfAndTheLineFollowsTheRate) {
  ASSERT_TRUE(io_.Open(kPort, kRateIdle, 0)) << io_.LastError();
  EXPECT_GE(io_.Descriptor(kPort), 0);
  EXPECT_TRUE(PollUntil([&] { return LineSpeed(device_) == B9600; }));

  const std::string out{'K', '\xff', '3', '\r', '\xff', '\xff'};
  EXPECT_EQ(io_.Write(kPort, out), 1);
  EXPECT_EQ(device_.receive(out.size()), out);

  const std::string in{'\xff', ':', '8', '\xff', '\r'};
  device_.send(in);
  EXPECT_EQ(ReadBytes(io_, kPort, in.size()), in);
  // Protocol bytes (the server's notifications, replies) never count.
  EXPECT_EQ(io_.RxCount(kPort), 0);

  ASSERT_TRUE(io_.SetRate(kPort, kRateSession));
  EXPECT_EQ(LineSpeed(device_), B57600);  // the server answered once it had set it
  device_.send(":800100\r");
  EXPECT_EQ(ReadBytes(io_, kPort, 8), ":800100\r");
  EXPECT_TRUE(io_.SetRate(kPort, 31250));
  EXPECT_FALSE(io_.SetRate(kPort + 1, kRateSession));  // not open
}

TEST_F(NetworkPortTest, RateChangeWaitsUntilWrittenBytesLeftAtTheOldRate) {
  ASSERT_TRUE(io_.Open(kPort, kRateIdle, 0)) << io_.LastError();
  const std::string block(96, 'x');  // 100 ms on the wire at 9600 bit/s
  const auto written = std::chrono::steady_clock::now();
  ASSERT_EQ(io_.Write(kPort, block), 1);
  ASSERT_TRUE(io_.SetRate(kPort, kRateSession));
  EXPECT_GE(std::chrono::steady_clock::now() - written, 100ms);
  EXPECT_EQ(device_.receive(block.size()), block);
}

// A loopback TCP relay of the test's between the port and the server: it
// notes when each piece the port sends has arrived, and passes everything on
// both ways unchanged.
class Relay {
 public:
  struct Arrival {
    std::chrono::steady_clock::time_point when;
    std::string bytes;
  };

  explicit Relay(int serverPort) : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_.get(), 1);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, serverPort] { Run(serverPort); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  std::string address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  std::vector<Arrival> arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
  }

  void Run(int serverPort) {
    pollfd waiting{listener_.get(), POLLIN, 0};
    while (!stop_ && ::poll(&waiting, 1, 10) <= 0) {}
    if (stop_) return;
    const UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
    const UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in a = Loopback(serverPort);
    if (!client || ::connect(server.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return;
    const int on = 1;
    ::setsockopt(server.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    pollfd ends[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
    char buffer[4096];
    while (!stop_) {
      if (::poll(ends, 2, 10) <= 0) continue;
      for (int from = 0; from < 2; ++from) {
        if (ends[from].revents == 0) continue;
        const ssize_t n = ::recv(ends[from].fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;  // one end closed: the relay ends, the other end sees it close
        const auto when = std::chrono::steady_clock::now();
        if (from == 0) {
          std::lock_guard lock(mutex_);
          arrivals_.push_back({when, std::string(buffer, static_cast<std::size_t>(n))});
        }
        ::send(ends[1 - from].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
    }
  }

  UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::thread thread_;
};

// The server applies a rate request the moment it takes it, so the request
// may leave the port only once the bytes written before it have left the
// server's port at the old rate: counted from the write, that is a lower
// bound on when the request reaches the server, whatever the machine's load.
TEST_F(NetworkPortTest, TheRateRequestReachesTheServerOnlyAfterTheWrittenBytesWireTime) {
  struct Case {
    std::int32_t from, to;
    unsigned fromBits, toBits;
    std::string bytes;
  };
  const Case cases[] = {
      {kRateIdle, kRateSession, 9600, 57600, "E\r"},                 // the connect: 2.08 ms
      {kRateSession, kRateIdle, 57600, 9600, "Q\r"},                 // the end of a session: 0.35 ms
      {kRateIdle, kRateSession, 9600, 57600, std::string(12, 'x')},  // 12.5 ms
  };
  Relay relay(server_->port());
  std::filesystem::remove(map_.dir() + "/COM" + std::to_string(kPort));
  map_.link("COM" + std::to_string(kPort), relay.address());
  ASSERT_TRUE(io_.Open(kPort, kRateIdle, 0)) << io_.LastError();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_TRUE(io_.SetRate(kPort, c.from));
    const std::string request = net::TelnetCodec::Request(net::kSetBaudRate, net::TelnetCodec::Number(c.toBits));
    const std::size_t before = relay.arrivals().size();
    const auto written = std::chrono::steady_clock::now();
    ASSERT_EQ(io_.Write(kPort, c.bytes), 1);
    ASSERT_TRUE(io_.SetRate(kPort, c.to));
    EXPECT_EQ(device_.receive(c.bytes.size()), c.bytes);

    const auto arrivals = relay.arrivals();
    const auto asked =
        std::find_if(arrivals.begin() + static_cast<std::ptrdiff_t>(before), arrivals.end(),
                     [&](const Relay::Arrival& a) { return a.bytes.find(request) != std::string::npos; });
    ASSERT_NE(asked, arrivals.end()) << "no request for " << c.toBits << " bit/s reached the server";
    const auto wire = WireTime(c.bytes.size(), c.fromBits);
    EXPECT_GE(asked->when - written, wire);
  }
}

TEST_F(NetworkPortTest, PurgeDropsWhatArrivedAndKeepsWhatComesLater) {
  ASSERT_TRUE(io_.Open(kPort, kRateIdle, 0)) << io_.LastError();
  device_.send("stale\r");
  ASSERT_TRUE(PollUntil([&] { return io_.RxCount(kPort) == 6; }));
  io_.PurgeRx(kPort);
  EXPECT_EQ(io_.RxCount(kPort), 0);
  EXPECT_EQ(io_.ReadByte(kPort), -1);
  device_.send("new\r");
  EXPECT_EQ(ReadBytes(io_, kPort, 4), "new\r");
}

TEST_F(NetworkPortTest, AServerThatDiesEndsThePortAndItOpensAgainWhenTheServerIsBack) {
  ASSERT_TRUE(io_.Open(kPort, kRateSession, 0)) << io_.LastError();
  server_->Kill();
  // The connection's end shows on the descriptor; from then on nothing
  // arrives, nothing can be waited on and writes fail.
  EXPECT_TRUE(PollUntil([&] { return io_.RxCount(kPort) == 0 && io_.Descriptor(kPort) < 0; }));
  EXPECT_EQ(io_.Write(kPort, "?\r"), 0);
  EXPECT_EQ(io_.ReadByte(kPort), -1);
  EXPECT_FALSE(io_.SetRate(kPort, kRateIdle));
  io_.Close(kPort);
  EXPECT_FALSE(io_.Open(kPort, kRateIdle, 0));
  EXPECT_EQ(io_.LastFailure(), ComFailure::Missing);

  ASSERT_TRUE(server_->Start());
  ASSERT_TRUE(io_.Open(kPort, kRateIdle, 0)) << io_.LastError();
  device_.send("back\r");
  EXPECT_EQ(ReadBytes(io_, kPort, 5), "back\r");
}

TEST_F(NetworkPortTest, CloseLeavesTheServerFreeForTheNextOpenAtOnce) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(io_.Open(kPort, i % 2 ? kRateSession : kRateIdle, 0)) << "round " << i << ": " << io_.LastError();
    io_.Close(kPort);
  }
}

TEST_F(NetworkPortTest, ASecondClientIsRefusedInTheServersWords) {
  ASSERT_TRUE(io_.Open(kPort, kRateIdle, 0)) << io_.LastError();
  // Another program on this machine (or another PC) asks the same server.
  ASSERT_TRUE(net::NetPort(kPort));
  net::NetworkPort::Failure failure;
  const auto other = net::NetworkPort::Open(*net::ParseServerAddress(server_->address()), {}, failure);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(failure.why, ComFailure::Busy);
  EXPECT_EQ(failure.error, "Port already in use");
  // Within this program the number is never opened twice.
  EXPECT_FALSE(io_.Open(kPort, kRateIdle, 0));
  EXPECT_EQ(io_.LastFailure(), ComFailure::Busy);
  // The first client was not disturbed.
  device_.send("still\r");
  EXPECT_EQ(ReadBytes(io_, kPort, 6), "still\r");
}

// ------------------------------------------------ servers that cannot serve

// A loopback TCP listener of the test's; `greeting` is what it says to each
// client it accepts (nothing: it accepts nothing and never answers).
class Listener {
 public:
  explicit Listener(int backlog) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_.get(), backlog);
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  std::string address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // Takes the next client and says `bytes` to it (the client is kept).
  void AcceptAndSay(const std::string& bytes) {
    clients_.emplace_back(::accept(fd_.get(), nullptr, nullptr));
    ::send(clients_.back().get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

 private:
  UniqueFd fd_;
  int port_ = 0;
  std::vector<UniqueFd> clients_;
};

// What stands at a case's address for the length of its open.
struct Scene {
  std::optional<Listener> listener;
  std::thread server;
  std::vector<UniqueFd> queued;  // clients that fill a listener's queue
  ~Scene() {
    if (server.joinable()) server.join();
  }
};

struct RefusalCase {
  const char* name;
  std::function<std::string(Scene&)> serve;  // sets the scene up, returns the entry's target
  ComFailure why;
  const char* error;
};

const RefusalCase kRefusals[] = {
    {"NobodyListensRefusedAtOnce",
     [](Scene&) { return "rfc2217://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()); }, ComFailure::Missing,
     "Connection refused"},
    {"PlainTcpServiceWithoutTelnet", [](Scene& s) { return s.listener.emplace(8).address(); }, ComFailure::Settings,
     "no COM-port control (RFC 2217) from the server within 2 s"},
    {"TelnetServerWithoutComPortControl",
     [](Scene& s) {
       Listener& telnet = s.listener.emplace(8);
       s.server = std::thread([&telnet] {
         telnet.AcceptAndSay(std::string{'\xff', '\xfe', ',', '\xff', '\xfb', '\x01'});
       });
       return telnet.address();
     },
     ComFailure::Settings, "the server refuses COM-port control (RFC 2217)"},
    // A server whose queue of waiting clients is full answers no one: the
    // connect itself gives up at the limit.
    {"FullQueueOfWaitingClients",
     [](Scene& s) {
       const Listener& full = s.listener.emplace(0);
       for (int i = 0; i < 4; ++i) {
         s.queued.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
         sockaddr_in a{};
         a.sin_family = AF_INET;
         a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         a.sin_port = htons(static_cast<std::uint16_t>(full.port()));
         ::connect(s.queued.back().get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
       }
       return full.address();
     },
     ComFailure::Missing, "no answer within 2 s"},
    {"NotAnAddressOfThisLayer", [](Scene&) { return std::string("rfc2217://127.0.0.1"); }, ComFailure::Other,
     "not a server address of the form rfc2217://HOST:PORT"},
};

class CannotServe : public ::testing::TestWithParam<RefusalCase> {};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

TEST_P(CannotServe, EachServerThatCannotServeSaysWhy) {
  const RefusalCase& c = GetParam();
  PrivatePortMap map;
  ComPortIo io;
  Scene scene;
  map.link("COM5", c.serve(scene));
  EXPECT_FALSE(io.Open(kPort, kRateIdle, 0));
  EXPECT_EQ(io.LastFailure(), c.why);
  EXPECT_EQ(io.LastError(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Table, CannotServe, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kolven
