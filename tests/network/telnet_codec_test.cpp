// The Telnet layer of a network serial port, fed bytes as a server sends them
// and in pieces as reads return them.
#include "telnet_codec.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kolven::net {
namespace {

// Ints are narrowed to single chars one by one, so zero bytes and values above 127 survive. A
// string built from a plain literal would end at the first zero.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// A COM-PORT-OPTION subnegotiation as the server sends it (value as on the wire).
std::string Sub(int code, const std::string& wireValue) {
  // wireValue goes in as it is: a 0xFF inside the value must already be doubled by the caller. The
  // code is the server's, 100 above the one the reply is looked up by, so Sub(101, ...) is read
  // back with Reply(1).
  return B({kIac, kSb, kOptionComPort, code}) + wireValue + B({kIac, kSe});
}

struct FeedCase {
  const char* name;
  std::vector<std::string> reads;  // what each read from the socket returned
  std::string data;                // serial bytes expected
  std::string answer;              // what the client owes the server
  // Keyed by the client's code, with doubled 0xFF bytes already reduced to one. A code from 0 to
  // 19 that is absent here must have no reply.
  std::map<int, std::string> replies;
  bool accepted = false;
  bool refused = false;
  std::uint64_t notifications = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class Feed : public ::testing::TestWithParam<FeedCase> {};

// One codec takes the pieces of a case in turn, so a command cut between two reads must be
// finished from the state left by the first. The expected data and answer are totals over the
// reads, because the same two strings are passed to each Feed.
TEST_P(Feed, SeparatesDataRepliesAndAnswers) {
  const FeedCase& c = GetParam();
  TelnetCodec codec;
  std::string data, answer;
  for (const auto& piece : c.reads) codec.Feed(piece, data, answer);
  EXPECT_EQ(data, c.data);
  EXPECT_EQ(answer, c.answer);
  for (int code = 0; code < 20; ++code) {
    const auto reply = codec.Reply(static_cast<std::uint8_t>(code));
    const auto want = c.replies.find(code);
    if (want == c.replies.end()) EXPECT_FALSE(reply) << "code " << code;
    else EXPECT_EQ(reply.value_or("<none>"), want->second) << "code " << code;
  }
  EXPECT_EQ(codec.comPortAccepted(), c.accepted);
  EXPECT_EQ(codec.comPortRefused(), c.refused);
  EXPECT_EQ(codec.notifications(), c.notifications);
}

// The rate is sent high byte first: 0xE1 * 256 + 0x00 = 225 * 256 = 57600.
const std::string k57600 = B({0x00, 0x00, 0xE1, 0x00});

// An offer of an unwanted option is refused with the opposite verb, WILL by DONT and DO by WONT,
// while agreement to what the client itself proposes needs no answer. In the endless case the 5000
// bytes of 0xFF are 2500 doubled pairs, so no IAC SE has come and the word after them still
// belongs to the subnegotiation. In the last case IAC DO ends the subnegotiation without SE: the
// value 8 is kept and the DO still counts as acceptance.
INSTANTIATE_TEST_SUITE_P(
    Table, Feed,
    ::testing::Values(
        FeedCase{"PlainData", {":800100\r"}, ":800100\r", "", {}},
        FeedCase{"DoubledFfIsOneDataByte", {B({'a', 0xFF, 0xFF, 'b', 0xFF, 0xFF})}, B({'a', 0xFF, 'b', 0xFF}), "", {}},
        FeedCase{"DoubledFfSplitAcrossReads", {B({'a', 0xFF}), B({0xFF, 'b'})}, B({'a', 0xFF, 'b'}), "", {}},
        FeedCase{"RepliesOutOfOrderMatchedByCode",
                 {Sub(112, B({1})) + Sub(102, B({8})) + Sub(101, k57600) + Sub(105, B({1})) + Sub(103, B({1})) +
                  Sub(104, B({1}))},
                 "",
                 "",
                 {{12, B({1})}, {2, B({8})}, {1, k57600}, {5, B({1})}, {3, B({1})}, {4, B({1})}}},
        FeedCase{
            "ReplySplitAcrossReadsWithDataAround",
            {"ab" + B({kIac}), B({kSb, kOptionComPort}), B({101, 0x00, 0x00}), B({0xE1, 0x00, kIac}), B({kSe}) + "cd"},
            "abcd",
            "",
            {{1, k57600}}},
        FeedCase{"FfInsideAReplyValue",
                 {Sub(101, B({0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}))},
                 "",
                 "",
                 {{1, B({0x00, 0xFF, 0x00, 0xFF})}}},
        FeedCase{"UnsolicitedNotificationsIgnored",
                 {"a" + Sub(107, B({0x30})) + "b" + Sub(106, B({0x60})) + Sub(107, B({0xFF, 0xFF})) + "c"},
                 "abc",
                 "",
                 {},
                 false,
                 false,
                 3},
        FeedCase{"ServerGreetingOfSer2net",
                 {B({kIac, kWill, 3,   kIac,          kDo,  3,     kIac,          kWill, 1,   kIac,          kDont,
                     1,    kIac,  kDo, kOptionBinary, kIac, kWill, kOptionBinary, kIac,  kDo, kOptionComPort})},
                 "",
                 B({kIac, kDont, 3, kIac, kWont, 3, kIac, kDont, 1}),
                 {},
                 true},
        FeedCase{"EachRefusalSaidOnce",
                 {B({kIac, kWill, 1}), B({kIac, kWill, 1, kIac, kDo, 24}), B({kIac, kDo, 24})},
                 "",
                 B({kIac, kDont, 1, kIac, kWont, 24}),
                 {}},
        FeedCase{"ServerRefusesComPortControl", {B({kIac, kDont, kOptionComPort})}, "", "", {}, false, true},
        FeedCase{"ServerWillNotDoComPortControl", {B({kIac, kWont, kOptionComPort})}, "", "", {}, false, true},
        FeedCase{
            "CommandsWithoutMeaningCarryNothing", {B({'x', kIac, 241, 'y', kIac, 249, kIac, kSe, 'z'})}, "xyz", "", {}},
        FeedCase{"OtherOptionsSubnegotiationIgnored", {B({kIac, kSb, 24, 101, 1, 2, kIac, kSe}) + "q"}, "q", "", {}},
        FeedCase{"OversizeSubnegotiationDroppedDataAfterKept",
                 {B({kIac, kSb, kOptionComPort, 101}) + std::string(300, 'v') + B({kIac, kSe}) + "ok"},
                 "ok",
                 "",
                 {}},
        FeedCase{"OversizeSubnegotiationOfDoubledFfDroppedDataAfterKept",
                 {B({kIac, kSb, kOptionComPort, 101}), std::string(300, '\xff'), B({kIac, kSe}) + "ok"},
                 "ok",
                 "",
                 {}},
        FeedCase{"EndlessSubnegotiationTakesNoDataNorReply",
                 {B({kIac, kSb, kOptionComPort, 101}) + std::string(5000, '\xff'), "more" + std::string(64, '\xff')},
                 "",
                 "",
                 {}},
        FeedCase{"SubnegotiationEndedByAnotherCommand",
                 {B({kIac, kSb, kOptionComPort, 102, 8, kIac, kDo, kOptionComPort}) + "d"},
                 "d",
                 "",
                 {{2, B({8})}},
                 true}),
    [](const ::testing::TestParamInfo<FeedCase>& p) { return std::string(p.param.name); });

// What a long subnegotiation costs is counted, never kept: the bytes past the
// longest reply are discarded, and the memory stays that of one reply.
TEST(TelnetLimits, SubnegotiationBytesPastTheLimitAreCountedAsDiscarded) {
  TelnetCodec codec;
  std::string data, answer;
  codec.Feed(B({kIac, kSb, kOptionComPort, 101}), data, answer);
  // Each piece holds 500 whole pairs, so no single IAC is left waiting when the loop ends. With an
  // odd total, the IAC of the closing IAC SE would complete a pair and the subnegotiation would
  // stay open.
  for (int i = 0; i < 1000; ++i) codec.Feed(std::string(1000, '\xff'), data, answer);
  EXPECT_EQ(data, "");
  // All of it: option, code and 500 000 undoubled 0xFF.
  EXPECT_EQ(codec.discarded(), 500'002u);
  // Dropping the long value must not lose the place in the stream: the end mark is still
  // recognised, the bytes behind it are serial data again, and no cut-off rate is offered as a
  // reply.
  codec.Feed(B({kIac, kSe}) + "after", data, answer);
  EXPECT_EQ(data, "after");
  EXPECT_FALSE(codec.Reply(kSetBaudRate));
}

// The six bytes of "before" precede the purge reply and are left out, so the count is the five of
// "after". The count belongs to one code, and a code without a reply gives 0.
TEST(TelnetLimits, DataAfterAReplyIsCountedFromIt) {
  TelnetCodec codec;
  std::string data, answer;
  codec.Feed("before" + Sub(112, B({1})) + "after", data, answer);
  EXPECT_EQ(codec.DataSinceReply(kPurgeData), 5u);
  EXPECT_EQ(codec.DataSinceReply(kSetBaudRate), 0u);  // no reply
  EXPECT_TRUE(codec.spokeTelnet());
  // A fresh codec is needed, since the first one has already met Telnet commands. This stream
  // holds no 0xFF byte, so nothing in it marks the peer as a Telnet server.
  TelnetCodec plain;
  plain.Feed("SSH-2.0-OpenSSH\r\n", data, answer);
  EXPECT_FALSE(plain.spokeTelnet());
}

// Doubling applies to payload only. If the framing were doubled as well, the server would read IAC
// SE as a data byte and wait for an end that never comes.
TEST(TelnetRequests, DoubleFfInDataAndValues) {
  EXPECT_EQ(TelnetCodec::EscapeData(B({'K', 0xFF, '\r', 0xFF})), B({'K', 0xFF, 0xFF, '\r', 0xFF, 0xFF}));
  EXPECT_EQ(TelnetCodec::Request(kSetBaudRate, TelnetCodec::Number(57600)),
            B({kIac, kSb, kOptionComPort, 1, 0x00, 0x00, 0xE1, 0x00, kIac, kSe}));
  // 0xFF bytes of a rate are doubled, the framing IAC SE is not.
  EXPECT_EQ(TelnetCodec::Request(kSetBaudRate, TelnetCodec::Number(0x00FF00FF)),
            B({kIac, kSb, kOptionComPort, 1, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, kIac, kSe}));
  EXPECT_EQ(TelnetCodec::Request(kPurgeData, B({kPurgeReceive})), B({kIac, kSb, kOptionComPort, 12, 1, kIac, kSe}));
  // These are the three proposals that the server greeting case in the table agrees to, which is
  // why that case expects no answer for them.
  EXPECT_EQ(TelnetCodec::Greeting(),
            B({kIac, kWill, kOptionComPort, kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary}));
}

// Round trip through both directions of the doubling. 0xFFFFFFFF is the hardest rate: its four
// bytes become eight on the wire and must come back as four.
TEST(TelnetRequests, RateSentIsTheRateReadBack) {
  TelnetCodec codec;
  std::string data, answer;
  for (std::uint32_t rate : {9600u, 31250u, 57600u, 0xFFFFFFFFu}) {
    const std::string request = TelnetCodec::Request(kSetBaudRate, TelnetCodec::Number(rate));
    // The server's answer carries the value as the request did, under code + 100.
    std::string reply = request;
    // Index 3 is the code, behind IAC, SB and the option number. 1 + 100 = 101 turns the request
    // into the server's answer.
    reply[3] = static_cast<char>(kSetBaudRate + kServerOffset);
    codec.Feed(reply, data, answer);
    // The same codec serves the four rates, so each new reply must replace the one stored before
    // it. A missing reply becomes the empty string, which does not compare equal to a rate.
    EXPECT_EQ(TelnetCodec::NumberOf(codec.Reply(kSetBaudRate).value_or("")), rate);
  }
  // Three bytes are too short for a 32-bit rate and give no value, not a number made from what is
  // there.
  EXPECT_FALSE(TelnetCodec::NumberOf("abc"));
  // A reply stays readable until it is forgotten or replaced. Code that waits for a fresh answer
  // has to clear the old one first, or it would accept the earlier value.
  codec.Forget(kSetBaudRate);
  EXPECT_FALSE(codec.Reply(kSetBaudRate));
  EXPECT_EQ(data, "");
}

}  // namespace
}  // namespace kolven::net
