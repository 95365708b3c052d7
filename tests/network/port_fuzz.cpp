/*
 * Plays one fuzz input first through the Telnet codec alone, then through a real NetworkPort
 * connected over loopback to a server that sends the input as its script. An empty result means
 * the checks held; otherwise the text names the one that failed. The server and its single thread
 * are shared by successive inputs and hold one script at a time, so the script is set before the
 * port opens and calls must not overlap. Destroying the port on return ends the server's read loop
 * and frees it for the next client.
 */
#include "port_fuzz.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "network_port.h"
#include "support/hostile_peer.h"
#include "telnet_codec.h"
#include "unique_fd.h"

namespace kolven::fuzz {
namespace {

// The server: accepts one client per script, sends the script, says the end
// of its stream and reads until the client has gone. One thread for all
// inputs.
class ScriptedServer {
 public:
  ScriptedServer() {
    int port = 0;
    listener_ = test::ListenOnLoopback(4, port);
    address_.host = "127.0.0.1";
    address_.port = static_cast<std::uint16_t>(port);
    std::thread([this] { Run(); }).detach();  // lives as long as the process
  }

  const net::ServerAddress& address() const { return address_; }

  // The script for the next client.
  void Next(std::string script) {
    const std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }

 private:
  void Run() {
    for (;;) {
      const UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      std::string script;
      {
        // Copied under the lock, so that a slow send never holds up Next().
        const std::lock_guard lock(mutex_);
        script = script_;
      }
      std::string_view left(script);
      while (!left.empty()) {
        const ssize_t n = ::send(client.get(), left.data(), left.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(n));
      }
      ::shutdown(client.get(), SHUT_WR);
      char sink[4096];
      // Closing with unread input could make TCP reset the connection and cost the client the end
      // of the script.
      while (::recv(client.get(), sink, sizeof sink, 0) > 0) {}
    }
  }

  UniqueFd listener_;
  net::ServerAddress address_;
  std::mutex mutex_;
  std::string script_;
};

std::string Handshake() {
  using net::TelnetCodec;
  std::string s{static_cast<char>(net::kIac), static_cast<char>(net::kDo), static_cast<char>(net::kOptionComPort)};
  const auto reply = [](std::uint8_t code, std::string_view value) {
    std::string r = TelnetCodec::Request(code, value);
    // Byte 3, after IAC, SB and the option, is the command code; a server's reply carries it
    // raised by the offset.
    r[3] = static_cast<char>(code + net::kServerOffset);
    return r;
  };
  s += reply(net::kSetBaudRate, TelnetCodec::Number(9600));
  for (std::uint8_t code : {net::kSetDataSize, net::kSetParity, net::kSetStopSize, net::kSetControl})
    s += reply(code, std::string(1, '\x01'));
  return s;
}

// `piece` must be at least 1 or the loop never advances; 10 bytes in pieces of 4 are fed as 4, 4
// and 2.
std::string CheckCodec(std::string_view stream, std::size_t piece) {
  net::TelnetCodec codec;
  std::string data, answer;
  for (std::size_t at = 0; at < stream.size(); at += piece) codec.Feed(stream.substr(at, piece), data, answer);
  if (data.size() > stream.size()) return "more data than bytes sent";
  if (codec.discarded() > stream.size()) return "more discarded than bytes sent";
  // DONT and WONT, three bytes each, at most once per option.
  if (answer.size() > 2 * 256 * 3) return "a refusal said twice";
  for (int code = 0; code < 256; ++code)
    if (auto reply = codec.Reply(static_cast<std::uint8_t>(code));
        reply && reply->size() > net::TelnetCodec::kMaxSubnegotiation)
      return "a reply longer than any subnegotiation kept";
  return {};
}

}  // namespace

std::string RunScript(const std::uint8_t* data, std::size_t size) {
  static ScriptedServer server;
  if (size == 0) return {};
  const bool answers = (data[0] & 1) != 0;
  // The first byte steers the run: 0x07 has bit 0 set, so the handshake is sent first, and gives
  // pieces of 1 + 3 = 4 bytes. The range is 1 to 128.
  const std::size_t piece = 1 + (data[0] >> 1);
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  if (std::string failure = CheckCodec(stream, piece); !failure.empty()) return failure;

  server.Next(answers ? Handshake() + stream : stream);
  net::NetworkPort::Failure failure;
  auto port = net::NetworkPort::Open(server.address(), {}, failure);
  // A refused open is a valid outcome, provided it gives a reason.
  if (!port) return failure.why == ComFailure::None ? "an open failed without a reason" : std::string();
  std::size_t read = 0;
  for (;;) {
    if (static_cast<std::size_t>(port->RxCount()) > net::kRxQueueLimit) return "the receive queue outgrew its cap";
    std::int32_t b;
    while ((b = port->ReadByte()) >= 0) ++read;
    if (port->Descriptor() < 0) break;
    pollfd p{port->Descriptor(), POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return "the server's end never showed";
  }
  // The handshake is not in this bound, so its bytes leaking through as data can break it.
  if (read > stream.size()) return "more data read than bytes sent";
  port->PurgeRx();
  port->SetRate(57600);
  if (port->Write("?\r")) return "a write on a lost connection succeeded";
  return {};
}

}  // namespace kolven::fuzz
