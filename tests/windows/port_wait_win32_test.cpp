// The session host's wait on Windows: its own stop, the owner's wake event,
// input on a socket (a network port) and on an event (a serial port).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <thread>

#include "port_wait.h"

namespace kolven::host {
namespace {

using Clock = PortWait::Clock;
using std::chrono::milliseconds;
constexpr milliseconds kLong{30000};  // a bound that only a fault reaches

int AsDescriptor(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }

TEST(WinPortWait, StopFromAnotherThreadEndsTheWaitAndEveryLaterOne) {
  PortWait wait;
  std::thread stopper([&] { wait.Stop(); });
  EXPECT_EQ(wait.Await(-1, Clock::now() + kLong), WaitEnd::Woken);
  stopper.join();
  EXPECT_TRUE(wait.stopped());
  EXPECT_EQ(wait.Await(-1, Clock::now() + kLong), WaitEnd::Woken);
}

TEST(WinPortWait, TheWakeEventAndPortInputEndTheWaitAndNothingEndsItAtTheDeadline) {
  HANDLE wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE input = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  PortWait wait(AsDescriptor(wake));
  EXPECT_EQ(wait.Await(AsDescriptor(input), Clock::now() + milliseconds(20)), WaitEnd::Deadline);
  ::SetEvent(input);
  EXPECT_EQ(wait.Await(AsDescriptor(input), Clock::now() + kLong), WaitEnd::Input);
  ::ResetEvent(input);
  ::SetEvent(wake);
  EXPECT_EQ(wait.Await(AsDescriptor(input), Clock::now() + kLong), WaitEnd::Woken);
  EXPECT_FALSE(wait.stopped());
  ::CloseHandle(wake);
  ::CloseHandle(input);
}

// A connected pair of loopback sockets.
struct SocketPair {
  SOCKET a = INVALID_SOCKET, b = INVALID_SOCKET;
  SocketPair() {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof at;
    ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
    a = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ::connect(a, reinterpret_cast<sockaddr*>(&at), sizeof at);
    b = ::accept(listener, nullptr, nullptr);
    ::closesocket(listener);
  }
  ~SocketPair() {
    ::closesocket(a);
    ::closesocket(b);
    ::WSACleanup();
  }
};

TEST(WinPortWait, BytesOnASocketEndTheWaitUntilTheyAreRead) {
  SocketPair pair;
  ASSERT_NE(pair.b, INVALID_SOCKET);
  const int port = static_cast<int>(pair.b);
  PortWait wait;
  EXPECT_EQ(wait.Await(port, Clock::now() + milliseconds(20)), WaitEnd::Deadline);
  ASSERT_EQ(::send(pair.a, "ab", 2, 0), 2);
  EXPECT_EQ(wait.Await(port, Clock::now() + kLong), WaitEnd::Input);
  EXPECT_EQ(wait.Await(port, Clock::now() + kLong), WaitEnd::Input);  // still unread
  char bytes[2];
  ASSERT_EQ(::recv(pair.b, bytes, 2, 0), 2);
  EXPECT_EQ(wait.Await(port, Clock::now() + milliseconds(20)), WaitEnd::Deadline);
  // The wait leaves the socket as it found it: readable with recv.
  ASSERT_EQ(::send(pair.a, "c", 1, 0), 1);
  EXPECT_EQ(wait.Await(port, Clock::now() + kLong), WaitEnd::Input);
  EXPECT_EQ(::recv(pair.b, bytes, 1, 0), 1);
}

}  // namespace
}  // namespace kolven::host
