#include "telnet_codec.h"

namespace kolven::net {
namespace {

char Byte(std::uint8_t b) { return static_cast<char>(b); }

std::string Command(std::uint8_t verb, std::uint8_t option) { return {Byte(kIac), Byte(verb), Byte(option)}; }

}  // namespace

std::string TelnetCodec::Greeting() {
  return Command(kWill, kOptionComPort) + Command(kDo, kOptionBinary) + Command(kWill, kOptionBinary);
}

std::string TelnetCodec::EscapeData(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 4);
  for (char c : data) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
  }
  return out;
}

std::string TelnetCodec::Request(std::uint8_t code, std::string_view value) {
  return std::string{Byte(kIac), Byte(kSb), Byte(kOptionComPort), Byte(code)} + EscapeData(value) +
         std::string{Byte(kIac), Byte(kSe)};
}

std::string TelnetCodec::Number(std::uint32_t value) {
  return {Byte(static_cast<std::uint8_t>(value >> 24)), Byte(static_cast<std::uint8_t>(value >> 16)),
          Byte(static_cast<std::uint8_t>(value >> 8)), Byte(static_cast<std::uint8_t>(value))};
}

std::optional<std::uint32_t> TelnetCodec::NumberOf(std::string_view value) {
  if (value.size() != 4) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : value) n = n << 8 | static_cast<std::uint8_t>(c);
  return n;
}

std::optional<std::string> TelnetCodec::Reply(std::uint8_t code) const {
  const auto it = replies_.find(code);
  if (it == replies_.end()) return std::nullopt;
  return it->second.value;
}

std::uint64_t TelnetCodec::DataSinceReply(std::uint8_t code) const {
  const auto it = replies_.find(code);
  return it == replies_.end() ? 0 : dataCount_ - it->second.dataBefore;
}

void TelnetCodec::Feed(std::string_view in, std::string& data, std::string& answer) {
  // Appends one byte of a subnegotiation's value; past the longest one known
  // the whole subnegotiation is void and its bytes are only counted.
  const auto subByte = [this](char ch) {
    if (subOverflow_) ++discarded_;
    else if (sub_.size() < kMaxSubnegotiation) sub_.push_back(ch);
    else {
      subOverflow_ = true;
      discarded_ += sub_.size() + 1;
      sub_.clear();
    }
  };
  for (char ch : in) {
    const auto b = static_cast<std::uint8_t>(ch);
    switch (state_) {
      case State::Data:
        if (b == kIac) state_ = State::Iac;
        else {
          data.push_back(ch);
          ++dataCount_;
        }
        break;
      case State::SubIac:
        if (b == kIac) {  // a doubled 0xFF inside the value
          subByte(ch);
          state_ = State::Sub;
          break;
        }
        // IAC SE ends it; any other command after IAC ends it too (RFC 855
        // leaves that to the receiver) and is then taken as that command.
        Subnegotiation();
        state_ = State::Data;
        if (b == kSe) break;
        [[fallthrough]];
      case State::Iac:
        state_ = State::Data;
        if (b == kIac) {
          data.push_back(ch);
          ++dataCount_;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::Verb;
          spokeTelnet_ = true;
        } else if (b == kSb) {
          sub_.clear();
          subOverflow_ = false;
          state_ = State::Sub;
          spokeTelnet_ = true;
        }  // NOP, GA, a stray SE and the like carry nothing for a serial port
        break;
      case State::Verb:
        Negotiate(verb_, b, answer);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubIac;
        else subByte(ch);
        break;
    }
  }
}

void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& answer) {
  switch (verb) {
    case kWill:  // the server offers to do `option`: only BINARY was asked for
      if (option != kOptionBinary && !refused_[0][option]) {
        refused_[0][option] = true;
        answer += Command(kDont, option);
      }
      break;
    case kDo:  // the server asks this client to do `option`
      if (option == kOptionComPort) comPortAccepted_ = true;
      else if (option != kOptionBinary && !refused_[1][option]) {
        refused_[1][option] = true;
        answer += Command(kWont, option);
      }
      break;
    case kDont:  // the server will not have this client do COM-PORT-OPTION
    case kWont:  // the server will not do it (or another option, which needs no answer)
      if (option == kOptionComPort) comPortRefused_ = true;
      break;
    default: break;
  }
}

void TelnetCodec::Subnegotiation() {
  if (subOverflow_ || sub_.size() < 2 || static_cast<std::uint8_t>(sub_[0]) != kOptionComPort) return;
  const auto code = static_cast<std::uint8_t>(sub_[1]);
  if (code == kServerOffset + kNotifyLineState || code == kServerOffset + kNotifyModemState) ++notifications_;
  else if (code >= kServerOffset)
    replies_[static_cast<std::uint8_t>(code - kServerOffset)] = {sub_.substr(2), dataCount_};
}

}  // namespace kolven::net
