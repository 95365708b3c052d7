/*
 * Runs a serial line over a TCP connection to an RFC 2217 server and keeps the open lines in a
 * table by COM number. Received bytes enter through Pump, where the codec separates serial data
 * for rx_ from replies it remembers and from protocol answers that go straight back through Send.
 * A purge or rate change forgets the old reply, sends its request, then pumps until a new reply or
 * a deadline. A lost connection empties fd_, and sending and pumping fail from then on.
 */
#include "network_port.h"

#include <algorithm>
#include <array>
#include <thread>

#include "deadline_io.h"
#include "line_rate.h"
#include "tcp_client.h"

namespace kolven::net {
namespace {

using Clock = std::chrono::steady_clock;

// The requests that set the line up, each answered by its code + 100.
constexpr std::array<std::uint8_t, 5> kSetupCodes{kSetBaudRate, kSetDataSize, kSetParity, kSetStopSize, kSetControl};

// The printable part of what a server said before it closed, e.g. ser2net's
// "Port already in use".
std::string ServerWords(std::string_view said) {
  std::string words;
  // A run of unprintable bytes becomes one space, and none is kept at either end:
  // "\r\nBusy\r\nretry\r\n" gives "Busy retry".
  for (char c : said)
    if (c >= ' ' && c <= '~') words.push_back(c);
    else if (!words.empty() && words.back() != ' ') words.push_back(' ');
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

std::string Byte(std::uint8_t b) { return std::string(1, static_cast<char>(b)); }

}  // namespace

NetworkPort::NetworkPort(UniqueFd fd, std::uint32_t bitRate) : fd_(std::move(fd)), bitRate_(bitRate) {}

NetworkPort::~NetworkPort() {
  // An invalid fd_ means Lose has already closed the socket, so no end is awaited.
  if (!fd_) return;
  tcp::ShutdownWrite(fd_.get());
  const auto deadline = Clock::now() + kCloseLimit;
  std::string ignored, error;
  while (tcp::ReadAvailable(fd_.get(), ignored, error) != tcp::ReadResult::Closed &&
         deadline_io::AwaitReadable(fd_.get(), deadline))
    ignored.clear();
}

std::unique_ptr<NetworkPort> NetworkPort::Open(const ServerAddress& server, const LineFormat& format,
                                               Failure& failure) {
  // One deadline spans lookup, connect and negotiation, so a slow connect leaves less time for the
  // settings. The messages that say "2 s" repeat kOpenLimit by hand.
  const auto deadline = Clock::now() + kOpenLimit;
  tcp::Connection c = tcp::Connect(server.host, server.port, deadline);
  if (!c.fd) {
    failure.why = c.failure == tcp::ConnectFailure::Other ? ComFailure::Other : ComFailure::Missing;
    failure.error = c.failure == tcp::ConnectFailure::TimedOut ? "no answer within 2 s" : c.error;
    return nullptr;
  }
  // The port owns the socket from here on, so a failed negotiation also closes it through the
  // destructor, with its wait for the server's end.
  std::unique_ptr<NetworkPort> port(new NetworkPort(std::move(c.fd), format.bitRate));
  failure = port->Negotiate(format, deadline);
  if (failure.why != ComFailure::None) return nullptr;
  return port;
}

NetworkPort::Failure NetworkPort::Negotiate(const LineFormat& format, Clock::time_point deadline) {
  // Said the server's way: a server that refuses a client sends its reason
  // as text and closes ("Port already in use").
  const auto lost = [this]() -> Failure {
    // Text outside telnet commands lands in rx_ as if it were serial data, which is why the
    // refusal is looked for there before rx_ is cleared.
    const std::string words = ServerWords(rx_);
    if (!words.empty()) return {ComFailure::Busy, words};
    return {ComFailure::Other, lostReason_};
  };
  if (!Send(TelnetCodec::Greeting())) return lost();
  const bool answered = AwaitUntil([this] { return codec_.comPortAccepted() || codec_.comPortRefused(); }, deadline);
  // AwaitUntil returns false both for a lost connection and for a timeout; only fd_ tells them
  // apart, so it is tested first.
  if (!fd_) return lost();
  if (codec_.comPortRefused()) return {ComFailure::Settings, "the server refuses COM-port control (RFC 2217)"};
  if (!answered) return {ComFailure::Settings, "no COM-port control (RFC 2217) from the server within 2 s"};

  const std::string setup = TelnetCodec::Request(kSetBaudRate, TelnetCodec::Number(format.bitRate)) +
                            TelnetCodec::Request(kSetDataSize, Byte(8)) +
                            TelnetCodec::Request(kSetParity, Byte(format.parity)) +
                            TelnetCodec::Request(kSetStopSize, Byte(format.stopSize)) +
                            TelnetCodec::Request(kSetControl, Byte(kControlNoFlow));
  const auto allAnswered = [this] {
    return std::all_of(kSetupCodes.begin(), kSetupCodes.end(),
                       [&](std::uint8_t code) { return codec_.Reply(code).has_value(); });
  };
  if (!Send(setup) || !AwaitUntil(allAnswered, deadline)) {
    if (!fd_) return lost();
    return {ComFailure::Settings, "the server does not answer the line's settings within 2 s"};
  }
  const auto rate = TelnetCodec::NumberOf(codec_.Reply(kSetBaudRate).value_or(""));
  if (!rate || !RateAccepted(format.bitRate, *rate))
    return {ComFailure::Settings, "the server cannot set " + std::to_string(format.bitRate) + " bit/s"};
  rx_.clear();  // a fresh open starts with an empty receive queue
  rxHead_ = 0;
  return {};
}

bool NetworkPort::Send(std::string_view bytes) {
  if (!fd_) return false;
  // A send that stops partway may leave half a command in the stream, and later bytes would be
  // read as its rest. The connection is therefore given up, not retried.
  if (deadline_io::SendAll(fd_.get(), bytes, Clock::now() + kCloseLimit)) return true;
  Lose("the connection to the server is lost");
  return false;
}

void NetworkPort::Lose(std::string reason) {
  fd_.reset();
  // The first reason stays, as later failures only follow from it.
  if (lostReason_.empty()) lostReason_ = std::move(reason);
}

bool NetworkPort::Pump() {
  if (!fd_) return false;
  std::string in, error;
  const tcp::ReadResult result = tcp::ReadAvailable(fd_.get(), in, error);
  // The queue is reset only once everything in it was read; otherwise new bytes are appended and
  // rxHead_ still points at the next unread one.
  if (rxHead_ == rx_.size()) {
    rx_.clear();
    rxHead_ = 0;
  }
  std::string answer;
  codec_.Feed(in, rx_, answer);
  if (result == tcp::ReadResult::Closed) {
    Lose(error);
    return false;
  }
  return answer.empty() || Send(answer);
}

// Pumps before testing and tests before waiting, so a reply that has already arrived counts
// without another wait.
template <class Ready>
bool NetworkPort::AwaitUntil(Ready ready, Clock::time_point deadline) {
  for (;;) {
    if (!Pump()) return false;
    if (ready()) return true;
    if (!deadline_io::AwaitReadable(fd_.get(), deadline)) return false;
  }
}

bool NetworkPort::Write(std::string_view data) {
  if (data.empty()) return fd_.valid();
  if (!Send(TelnetCodec::EscapeData(data))) return false;
  // Ten bits per byte (start, eight data, stop) at the current rate.
  const auto wire = std::chrono::microseconds(static_cast<std::int64_t>(data.size()) * 10'000'000 / bitRate_);
  // Writes queue up on the wire: one made while earlier bytes are still leaving starts after them,
  // one on an idle line starts now. Twelve bytes at 9600 bit/s add 12.5 ms. Escaping is not
  // counted, since it exists only on the TCP side.
  wireFreeAt_ = std::max(wireFreeAt_, Clock::now()) + wire;
  return true;
}

std::int32_t NetworkPort::RxCount() {
  Pump();
  // Bytes queued before the connection was lost are still counted and can still be read.
  return static_cast<std::int32_t>(rx_.size() - rxHead_);
}

std::int32_t NetworkPort::ReadByte() {
  if (rxHead_ == rx_.size()) Pump();
  if (rxHead_ == rx_.size()) return -1;
  // The cast through an unsigned byte makes 0xFF come out as 255, not as the -1 that means empty.
  return static_cast<std::uint8_t>(rx_[rxHead_++]);
}

void NetworkPort::PurgeRx() {
  // The server's buffer is emptied when it takes the request; what it sent
  // before its answer was received before the purge.
  codec_.Forget(kPurgeData);
  if (Send(TelnetCodec::Request(kPurgeData, Byte(kPurgeReceive))))
    AwaitUntil([this] { return codec_.Reply(kPurgeData).has_value(); }, Clock::now() + kReplyLimit);
  // The local queue is emptied even when the server did not answer in time.
  rx_.clear();
  rxHead_ = 0;
}

bool NetworkPort::SetRate(std::uint32_t bitRate) {
  if (!fd_ || bitRate == 0) return false;
  std::this_thread::sleep_until(wireFreeAt_ + kRateChangeMargin);
  // Without this the reply from the open or the last change would satisfy the wait at once.
  codec_.Forget(kSetBaudRate);
  if (!Send(TelnetCodec::Request(kSetBaudRate, TelnetCodec::Number(bitRate)))) return false;
  if (!AwaitUntil([this] { return codec_.Reply(kSetBaudRate).has_value(); }, Clock::now() + kReplyLimit)) return false;
  const auto rate = TelnetCodec::NumberOf(*codec_.Reply(kSetBaudRate));
  if (!rate || !RateAccepted(bitRate, *rate)) return false;
  // Changed only after the server confirmed, because Write computes wire times from it.
  bitRate_ = bitRate;
  return true;
}

// ------------------------------------------------------- the process's table

namespace {

// Entry port - 1 owns the port, so COM5 is table[4]; null means closed.
std::array<std::unique_ptr<NetworkPort>, kComPortCount> table;
ComFailure lastFailure = ComFailure::None;
std::string lastError;

}  // namespace

bool NetOpen(unsigned port, std::string_view server, const LineFormat& format) {
  lastFailure = ComFailure::None;
  lastError.clear();
  // A zero rate must stop here, since Write divides by it.
  if (port < 1 || port > kComPortCount || format.bitRate == 0) {
    lastFailure = ComFailure::InvalidArgument;
    return false;
  }
  auto& slot = table[port - 1];
  if (slot) {  // never opened twice
    lastFailure = ComFailure::Busy;
    lastError = "already open in this program";
    return false;
  }
  const auto address = ParseServerAddress(server);
  if (!address) {
    lastFailure = ComFailure::Other;
    lastError = "not a server address of the form rfc2217://HOST:PORT";
    return false;
  }
  NetworkPort::Failure failure;
  // A failed open leaves the slot null, so the same number can be tried again.
  slot = NetworkPort::Open(*address, format, failure);
  lastFailure = failure.why;
  lastError = failure.error;
  return slot != nullptr;
}

// The table keeps ownership; the pointer is dangling after NetClose.
NetworkPort* NetPort(unsigned port) { return port >= 1 && port <= kComPortCount ? table[port - 1].get() : nullptr; }

void NetClose(unsigned port) {
  // Destroying the port may block while the server's end is awaited.
  if (port >= 1 && port <= kComPortCount) table[port - 1].reset();
}

ComFailure NetLastFailure() { return lastFailure; }
const std::string& NetLastError() { return lastError; }

}  // namespace kolven::net
