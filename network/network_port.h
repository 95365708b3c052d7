// A serial port on an RFC 2217 server, reached over TCP: the line set up by
// COM-PORT-OPTION commands, serial data in both directions, the bit rate
// changed in place. The process keeps its open network ports by COM number
// (NetOpen, NetPort), beside the serial layer's port table.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "port_io.h"  // ComFailure
#include "server_address.h"
#include "telnet_codec.h"
#include "unique_fd.h"

namespace kolven::net {

// How long an open may take, from the connect to the last reply to the line's
// settings: a window blocks that long at most.
inline constexpr std::chrono::milliseconds kOpenLimit{2000};
// How long a rate change or a close waits for the server at most.
inline constexpr std::chrono::milliseconds kReplyLimit{1000};
inline constexpr std::chrono::milliseconds kCloseLimit{200};
// What a rate change adds to the time the written bytes need on the wire.
// The bytes and the rate request travel one in-order TCP stream, so both
// reach the server one network latency after they were sent: the margin
// covers only the difference between the two latencies, not the latency.
// It must stay small: the recorder answers "E" at the new rate about 1 ms
// after the CR has left at the old one.
inline constexpr std::chrono::microseconds kRateChangeMargin{500};

// The receive queue holds at most this many serial bytes, as a UART's
// driver buffer does: what does not fit is dropped and counted.
inline constexpr std::size_t kRxQueueLimit = 4096;

struct LineFormat {
  std::uint32_t bitRate = 9600;
  std::uint8_t parity = kParityNone;  // SET-PARITY value
  std::uint8_t stopSize = 1;          // SET-STOPSIZE value: 1 or 2 stop bits
};

class NetworkPort {
 public:
  struct Failure {
    ComFailure why = ComFailure::None;
    std::string error;  // in the server's or the system's words
  };

  // Connects to `server` and sets the line to `format`, 8 data bits, no flow
  // control, within kOpenLimit. Null on failure, `failure` then says why.
  static std::unique_ptr<NetworkPort> Open(const ServerAddress& server, const LineFormat& format, Failure& failure);
  // Ends the connection: the server's end is awaited (at most kCloseLimit,
  // whatever the server sends meanwhile) so that the port is free for the
  // next open as soon as this returns.
  ~NetworkPort();
  NetworkPort(const NetworkPort&) = delete;
  NetworkPort& operator=(const NetworkPort&) = delete;

  // Sends `data` (at most a short bounded wait while the network is
  // congested); false when the connection is gone.
  bool Write(std::string_view data);
  // Serial bytes received and not yet read (protocol bytes never count).
  // Each call takes in at most one read's worth from the server.
  std::int32_t RxCount();
  // The next serial byte 0..255, -1 when none waits.
  std::int32_t ReadByte();
  // Serial bytes lost because the receive queue was full, since the open.
  std::uint64_t dropped() const { return dropped_; }
  // Bytes of over-long or endless subnegotiations discarded.
  std::uint64_t discarded() const { return codec_.discarded(); }
  // Drops what was received so far, here and in the server's buffer: waits
  // for the server's answer (at most kReplyLimit), so that what the server
  // receives afterwards is kept.
  void PurgeRx();
  // There is no drain across the network: waits until the bytes written so
  // far have left the server's port at the old rate (their wire time in the
  // line's format, plus kRateChangeMargin), then asks for `bitRate` and waits for
  // the server's answer. Serial bytes arriving meanwhile are kept. False when
  // the server does not answer, sets another rate, or the connection is gone.
  bool SetRate(std::uint32_t bitRate);
  // The socket, readable when bytes arrive; -1 once the connection is gone.
  int Descriptor() const { return fd_.get(); }
  // Why the connection ended (empty while it lives).
  const std::string& lostReason() const { return lostReason_; }

 private:
  using Clock = std::chrono::steady_clock;
  NetworkPort(UniqueFd fd, const LineFormat& format);

  // Takes in one read's worth of what the server sent (no waiting); false
  // once the connection is gone.
  bool Pump();
  // Decodes `in` into the receive queue, up to kRxQueueLimit.
  void Take(std::string_view in, std::string& answer);
  // Why an open failed on a server that does not serve: in its own words
  // when it said any, else `reason`.
  Failure Unserved(std::string reason) const;
  bool Send(std::string_view bytes);
  // Pumps until `ready` holds, the connection ends or `deadline` passes.
  template <class Ready>
  bool AwaitUntil(Ready ready, Clock::time_point deadline);
  void Lose(std::string reason);
  Failure Negotiate(const LineFormat& format, Clock::time_point deadline);

  UniqueFd fd_;
  TelnetCodec codec_;
  std::string rx_;  // serial bytes received; read from rxHead_
  std::size_t rxHead_ = 0;
  std::string fresh_;  // the last read, before decoding (reused)
  std::uint64_t dropped_ = 0;
  LineFormat format_;
  Clock::time_point wireFreeAt_{};  // when the bytes written so far have left at bitRate_
  std::string lostReason_;
};

// The process's network ports, by COM number 1..16.
// Opens `port` on `server` ("rfc2217://HOST:PORT"); false when the number or
// the bit rate is out of range, the port is already open, the address is
// malformed or the open fails (NetLastFailure and NetLastError say why).
bool NetOpen(unsigned port, std::string_view server, const LineFormat& format);
// The open network port `port`, or null.
NetworkPort* NetPort(unsigned port);
void NetClose(unsigned port);
ComFailure NetLastFailure();
const std::string& NetLastError();

}  // namespace kolven::net
