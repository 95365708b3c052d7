// The Telnet side of a network serial port (RFC 854, 855, 856 and the
// COM-PORT-OPTION of RFC 2217), without sockets: bytes from the server go in,
// data bytes and the answers owed to the server come out, and the requests to
// the server are built here. network_port.cpp puts it on a TCP connection.
//
//   TelnetCodec codec;
//   send(codec.Greeting());                      // WILL COM-PORT-OPTION, BINARY both ways
//   codec.Feed(received, data, answer);          // data: the serial bytes
//   send(answer);                                // refusals of what was not asked for
//   send(TelnetCodec::Request(kSetBaudRate, TelnetCodec::Number(57600)));
//   if (auto v = codec.Reply(kSetBaudRate)) ...  // matched by code, not by order
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kolven::net {

// Telnet commands (RFC 854) and the options this client uses.
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kOptionBinary = 0;    // RFC 856
inline constexpr std::uint8_t kOptionComPort = 44;  // RFC 2217

// COM-PORT-OPTION commands from the client; the server answers each with its
// code + 100 (kServerOffset).
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLineState = 6;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

// Values of those commands.
inline constexpr std::uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3;
inline constexpr std::uint8_t kControlNoFlow = 1;  // SET-CONTROL: no flow control
inline constexpr std::uint8_t kPurgeReceive = 1;   // PURGE-DATA: the server's receive buffer

class TelnetCodec {
 public:
  // What the client says first: WILL COM-PORT-OPTION, DO BINARY, WILL BINARY.
  static std::string Greeting();
  // Serial data for the wire: every 0xFF doubled.
  static std::string EscapeData(std::string_view data);
  // IAC SB COM-PORT-OPTION `code` `value` IAC SE, 0xFF inside the value doubled.
  static std::string Request(std::uint8_t code, std::string_view value);
  // A 32-bit value in network byte order, as SET-BAUDRATE carries it.
  static std::string Number(std::uint32_t value);
  // The number in a 4-byte value; nothing for another length.
  static std::optional<std::uint32_t> NumberOf(std::string_view value);

  // Takes bytes from the server, in pieces of any size: serial data (IAC IAC
  // undoubled) is appended to `data`, the answers owed to the server (DONT or
  // WONT for options it offered or asked for that this client did not ask
  // for) to `answer`. A subnegotiation longer than kMaxSubnegotiation is
  // discarded as a whole; the data after its end is kept.
  void Feed(std::string_view in, std::string& data, std::string& answer);

  // The longest subnegotiation taken (COM-PORT values are a few bytes).
  static constexpr std::size_t kMaxSubnegotiation = 64;

  // The server agreed to COM-PORT-OPTION (DO) or refused it (DONT / WONT).
  bool comPortAccepted() const { return comPortAccepted_; }
  bool comPortRefused() const { return comPortRefused_; }
  // The value of the last reply to the client command `code`, nothing while
  // none came since the last Forget(code).
  std::optional<std::string> Reply(std::uint8_t code) const;
  // How many data bytes came after that reply (0 while there is none): what
  // the server sent after it answered.
  std::uint64_t DataSinceReply(std::uint8_t code) const;
  void Forget(std::uint8_t code) { replies_.erase(code); }
  // NOTIFY-LINESTATE and NOTIFY-MODEMSTATE seen (parsed and otherwise ignored).
  std::uint64_t notifications() const { return notifications_; }
  // Bytes of subnegotiations longer than any this client knows, discarded
  // (an endless one discards everything after its start).
  std::uint64_t discarded() const { return discarded_; }
  // Whether the server has said any Telnet command: a peer that never did
  // is no Telnet server at all.
  bool spokeTelnet() const { return spokeTelnet_; }

 private:
  enum class State : std::uint8_t { Data, Iac, Verb, Sub, SubIac };
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& answer);
  void Subnegotiation();

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::string sub_;  // option byte and value of the subnegotiation being read
  bool subOverflow_ = false;
  bool comPortAccepted_ = false;
  bool comPortRefused_ = false;
  bool refused_[2][256] = {};  // [0] DONT sent, [1] WONT sent, per option: said once
  struct StoredReply {
    std::string value;
    std::uint64_t dataBefore = 0;  // data bytes received before it
  };
  std::map<std::uint8_t, StoredReply> replies_;
  std::uint64_t notifications_ = 0;
  std::uint64_t dataCount_ = 0;
  std::uint64_t discarded_ = 0;
  bool spokeTelnet_ = false;
};

}  // namespace kolven::net
