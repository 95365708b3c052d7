// What a UART at one rate makes of bytes sent at another, worked out by hand
// from the frames (start bit, eight data bits least significant first, stop
// bit) sampled in the middle of the receiver's bit times.
#include "line_noise.h"

#include <gtest/gtest.h>

#include <string>

namespace kolven::sim {
namespace {

using namespace std::string_literals;

TEST(LineNoise, BytesHeardAtAnotherRate) {
  struct Case {
    const char* name;
    std::string sent;
    unsigned sentRate, heardRate;
    std::string heard;
  } cases[] = {
      {"same rate", ":800000\r"s, 57600, 57600, ":800000\r"s},
      // Six receiver bits per sent bit: the start bit fills the low five bits;
      // ':' = 0x3A has edges after its start bit at d1->d2 and d5->d6, the
      // first and last frames end in a low stop sample (framing errors).
      {"':' at 9600 heard at 57600", ":"s, 9600, 57600, "\0\xE0\0"s},
      {"zero at 9600 heard at 57600", "\0"s, 9600, 57600, "\0"s},
      // One receiver bit spans six sent bits: after a zero byte's start bit
      // the receiver reads the stop bit and the idle line.
      {"zero at 57600 heard at 9600", "\0"s, 57600, 9600, "\xFF"s},
      // 0xFF is low only for its start bit, shorter than half a bit at 9600.
      {"0xFF at 57600 heard at 9600", "\xFF"s, 57600, 9600, ""s},
      {"nothing sent", ""s, 9600, 57600, ""s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeardAt(c.sent, c.sentRate, c.heardRate), c.heard);
  }
}

// A connect's answer heard at the wrong rate, in either direction, shows
// neither the status text nor a line end: the host sees no line at all.
TEST(LineNoise, AStatusAnswerAtTheWrongRateIsNoLine) {
  for (const std::string answer : {":800000\rR14\rA00PLAY      PRG 01\r", ":000000\r", ":800000\r"})
    for (const auto& [sent, heard] : {std::pair{57600u, 9600u}, std::pair{9600u, 57600u}}) {
      SCOPED_TRACE(answer + " " + std::to_string(sent));
      const std::string garbled = HeardAt(answer, sent, heard);
      EXPECT_FALSE(garbled.empty());
      EXPECT_EQ(garbled.find(':'), std::string::npos);
      EXPECT_EQ(garbled.find('\r'), std::string::npos);
    }
}

}  // namespace
}  // namespace kolven::sim
