// KolvenWeb's parts on their own: the command line, the request parser and
// the state message, logins and the back-off on a clock the test moves,
// the Host, cookie and form readers, and the password hash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auth.h"
#include "port_io.h"
#include "protocol.h"
#include "site.h"
#include "web_options.h"

namespace kolven::web {
namespace {

using namespace std::chrono_literals;

// Feeds literal inputs to the option, request, header and login code and compares the results
// directly, without starting a server. The parser tests run tables of cases in which a refused row
// has little more than its refusal checked. The login and back-off tests pass the time into each
// call, so hours go by without a sleep. Tests that make tokens or password hashes assert
// InitSecrets first. Each test builds its own objects, so no login or failure count carries over
// from one to another.
TEST(WebCommandLine, TakesPortsSlavesAndAnAddressAndNamesWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int port;
    int slave2;
    std::string host;
    int listenPort;
  };
  const Case cases[] = {
      {{}, true, 0, 0, "127.0.0.1", 8080},
      {{"--port", "3", "--slave", "2=5"}, true, 3, 5, "127.0.0.1", 8080},
      {{"--port=16", "--slave=2=1", "--listen=[::1]:9000"}, true, 16, 1, "::1", 9000},
      {{"--listen", "192.168.1.5:80"}, true, 0, 0, "192.168.1.5", 80},
      {{"--port", "0"}, false, 0, 0, "", 0},
      {{"--port", std::to_string(kComPortCount + 1)}, false, 0, 0, "", 0},
      {{"--port", "3x"}, false, 0, 0, "", 0},
      {{"--port"}, false, 0, 0, "", 0},
      {{"--slave", "8=1"}, false, 0, 0, "", 0},
      {{"--slave", "2"}, false, 0, 0, "", 0},
      {{"--listen", "localhost:80"}, false, 0, 0, "", 0},
      {{"--listen", "::1:80"}, false, 0, 0, "", 0},
      {{"--listen", "[127.0.0.1]:80"}, false, 0, 0, "", 0},
      {{"--listen", "127.0.0.1:65536"}, false, 0, 0, "", 0},
      {{"--help=yes"}, false, 0, 0, "", 0},
      {{"frob"}, false, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    const WebOptions o = ParseWebCommandLine(c.args);
    // The label holds at most the first two arguments, enough to tell the rows apart in a failure.
    const std::string what = c.args.empty() ? "(none)" : c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(o.error.empty(), c.ok) << what << ": " << o.error;
    if (!c.ok || !o.error.empty()) continue;
    EXPECT_EQ(o.port, c.port) << what;
    // Slaves are stored from index 0 while the command line counts units from 1, so "2=5" puts
    // port 5 into slaves[1].
    EXPECT_EQ(o.slaves[1], c.slave2) << what;
    EXPECT_EQ(o.listen.host, c.host) << what;
    EXPECT_EQ(o.listen.port, c.listenPort) << what;
  }
}

TEST(WebCommandLine, ACertificateAndItsKeyGoTogetherAndTheSettingsNameThemFromTheirFolder) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so on Windows the rest is compiled but never run.
  GTEST_SKIP() << "KolvenWeb.exe serves no HTTPS, and the cases' paths are POSIX paths";
#endif
  // A settings folder of its own.
  const std::string settings = ::testing::TempDir() + "kolven-web-options";
  // An existing folder is no error here, so a second run can reuse the one left by the first.
  std::filesystem::create_directories(settings);
  const std::string ini = settings + "/KolvenWeb.INI";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string iniText;
    bool ok;
    std::string certificate;
    std::string key;
  };
  // Only a name from the settings is resolved against their folder: "c.pem" becomes settings +
  // "/c.pem", while "/etc/k.pem" is absolute and stays as it is.
  const Case cases[] = {
      {"none: plain HTTP", {}, "[Web]\n", true, "", ""},
      {"the command line",
       {"--certificate", "/etc/c.pem", "--key=/etc/k.pem"},
       "[Web]\n",
       true,
       "/etc/c.pem",
       "/etc/k.pem"},
      {"the settings, relative to their folder",
       {},
       "[Web]\nCertificate=c.pem\nKey=/etc/k.pem\n",
       true,
       settings + "/c.pem",
       "/etc/k.pem"},
      {"the command line wins",
       {"--certificate", "/a.pem", "--key", "/b.pem"},
       "[Web]\nCertificate=c.pem\nKey=k.pem\n",
       true,
       "/a.pem",
       "/b.pem"},
      {"a certificate alone", {"--certificate", "/a.pem"}, "[Web]\n", false, "", ""},
      {"a key alone in the settings", {}, "[Web]\nKey=k.pem\n", false, "", ""},
      {"an empty file name", {"--certificate=", "--key", "/b.pem"}, "[Web]\n", false, "", ""},
  };
  for (const Case& c : cases) {
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // text is complete on disk before ApplySettingsFile reads it.
    std::ofstream(ini) << c.iniText;
    WebOptions o = ParseWebCommandLine(c.args);
    // The settings come second, so they can fill in what the command line left open but not
    // override it. A refusal may come from either step: the row with a key alone in the settings
    // has no arguments, so it can only fail here.
    if (o.error.empty()) ApplySettingsFile(o, ini);
    EXPECT_EQ(o.error.empty(), c.ok) << c.what << ": " << o.error;
    if (!c.ok || !o.error.empty()) continue;
    EXPECT_EQ(o.certificate, c.certificate) << c.what;
    EXPECT_EQ(o.key, c.key) << c.what;
  }
}

TEST(WebCommandLine, LoopbackIsOnly127Slash8AndColonColon1) {
  EXPECT_TRUE(IsLoopback("127.0.0.1"));
  EXPECT_TRUE(IsLoopback("127.8.9.10"));
  EXPECT_TRUE(IsLoopback("::1"));
  // The wildcard addresses accept connections on every interface, so they must not count as
  // loopback.
  EXPECT_FALSE(IsLoopback("0.0.0.0"));
  EXPECT_FALSE(IsLoopback("::"));
  EXPECT_FALSE(IsLoopback("192.168.1.5"));
  // The check takes address literals only; a name is not resolved, not even this one.
  EXPECT_FALSE(IsLoopback("localhost"));
}

TEST(WebProtocol, ReadsTheDefinedRequestsAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    RequestType type;
    int unit;
    int key;
    std::optional<std::int64_t> id;
  };
  // The id is compared in refused rows too, because a refusal can still name the request it
  // answers: "key":8 is out of range, yet id 4 is reported. A repeated id keeps the first value,
  // 1, and the sixteen-digit id is refused and not reported. The last row has 17 members, a to p
  // and the type, and is refused although take-control alone is accepted.
  const Case cases[] = {
      {R"({"type":"key","unit":0,"key":7,"id":12})", true, RequestType::Key, 0, 7, 12},
      {R"( { "id" : -3 , "type" : "connect" , "unit" : 7 } )", true, RequestType::Connect, 7, 0, -3},
      {R"({"type":"take-control"})", true, RequestType::TakeControl, 0, 0, std::nullopt},
      {R"({"type":"release","unit":2,"extra":[1]})", false, RequestType::Key, 0, 0, std::nullopt},
      {R"({"type":"reclaim","unit":2,"note":"x\"y\u0041"})", true, RequestType::Reclaim, 2, 0, std::nullopt},
      {R"({"type":"list","unit":0,"id":1,"id":2})", false, RequestType::Key, 0, 0, 1},
      {R"({"type":"key","unit":0,"key":8,"id":4})", false, RequestType::Key, 0, 0, 4},
      {R"({"type":"key","unit":0,"id":4})", false, RequestType::Key, 0, 0, 4},
      {R"({"type":"key","unit":8,"key":1})", false, RequestType::Key, 0, 0, std::nullopt},
      {R"({"type":"key","unit":"0","key":1})", false, RequestType::Key, 0, 0, std::nullopt},
      {R"({"type":"key","unit":0.0,"key":1})", false, RequestType::Key, 0, 0, std::nullopt},
      {R"({"type":"key","unit":00,"key":1})", false, RequestType::Key, 0, 0, std::nullopt},
      {R"({"type":"frob","unit":0,"id":9})", false, RequestType::Key, 0, 0, 9},
      {R"({"type":"key","unit":0,"key":1} x)", false, RequestType::Key, 0, 0, std::nullopt},
      {R"(["key"])", false, RequestType::Key, 0, 0, std::nullopt},
      {R"({"type":"key","unit":0,"key":1)", false, RequestType::Key, 0, 0, std::nullopt},
      {"", false, RequestType::Key, 0, 0, std::nullopt},
      {R"({"id":1234567890123456,"type":"take-control"})", false, RequestType::Key, 0, 0, std::nullopt},
      {R"({"a":1,"b":1,"c":1,"d":1,"e":1,"f":1,"g":1,"h":1,"i":1,"j":1,"k":1,"l":1,"m":1,"n":1,"o":1,"p":1,"type":"take-control"})",
       false, RequestType::Key, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh optional for each row keeps an id read from one text from showing up in the next.
    std::optional<std::int64_t> id;
    const auto request = ParseRequest(c.text, id);
    EXPECT_EQ(request.has_value(), c.ok) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
    if (!request || !c.ok) continue;
    EXPECT_EQ(request->type, c.type) << c.text;
    EXPECT_EQ(request->unit, c.unit) << c.text;
    EXPECT_EQ(request->key, c.key) << c.text;
  }
}

TEST(WebProtocol, TheStateCarriesTheDisplayAsUnicodeAndEscaped) {
  UnitView v;
  v.unit = 2;
  v.master = false;
  v.port = 5;
  v.portOk = true;
  // The first row is seven display bytes and nine blanks, 16 in all. Bytes AB and BB are single
  // characters on the display and must leave as the UTF-8 pairs C2 AB and C2 BB, while the quote
  // and the backslash get JSON escapes.
  v.rows = {std::string("A\"\\\xAB\xBB z") + std::string(9, ' '), std::string(16, ' ')};
  v.lit = true;
  v.cursorRow = 1;
  v.cursorCol = 15;
  v.cursorOn = true;
  v.dmx = true;
  // The whole text is compared, so the order of the members counts as well. Members not set above,
  // such as reason, held and firmware, show what a fresh UnitView yields.
  EXPECT_EQ(
      StateMessage(v),
      "{\"type\":\"state\",\"unit\":2,\"kind\":\"slave\",\"port\":5,\"portOk\":true,\"reason\":\"\",\"held\":true,"
      "\"remote\":false,\"busy\":false,\"lcd\":{\"rows\":[\"A\\\"\\\\\xC2\xAB\xC2\xBB z         \","
      "\"                \"],\"lit\":true,\"cursor\":{\"row\":1,\"col\":15,\"on\":true}},\"dmx\":true,"
      "\"firmware\":\"\"}");
  // In the CSV a quote inside a field is doubled, the control byte 01 becomes a blank, and rows
  // end in CR LF.
  EXPECT_EQ(ProgramsCsv({{"01: \"x\"\x01", false}, {"04: __", true}}),
            "text,grey\r\n\"01: \"\"x\"\" \",false\r\n\"04: __\",true\r\n");
  // A missing id is written as null, not left out.
  EXPECT_EQ(ResultMessage(std::nullopt, "bad-request"),
            "{\"type\":\"result\",\"id\":null,\"ok\":false,\"error\":\"bad-request\"}");
}

TEST(WebLogins, ATokenWorksUntilLogoutOrIdleWhileNoPageIsOpen) {
  ASSERT_TRUE(InitSecrets());
  Logins logins(30min);
  const auto t0 = Clock::time_point{} + 1h;
  const std::string a = logins.Create(t0);
  const std::string b = logins.Create(t0);
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
  // Find does two things: it returns the id that the page calls below take in place of the token,
  // and it restarts the idle time.
  const auto idA = logins.Find(a, t0 + 29min);
  ASSERT_TRUE(idA);
  EXPECT_FALSE(logins.Find(a.substr(1), t0)) << "a token is matched whole";
  // Used at 29 min: alive until 59 min; b, unused, ends after 30.
  EXPECT_TRUE(logins.Find(a, t0 + 58min));
  EXPECT_FALSE(logins.Find(b, t0 + 31min));
  // An open page holds the login however long it is idle.
  logins.PageOpened(*idA);
  EXPECT_TRUE(logins.Live(*idA, t0 + 10h));
  // Closing the page starts the idle time anew at 10 h. The Find at 10 h 29 min extends it to 10 h
  // 59 min, so at 11 h the login is gone.
  logins.PageClosed(*idA, t0 + 10h);
  EXPECT_TRUE(logins.Find(a, t0 + 10h + 29min));
  EXPECT_FALSE(logins.Find(a, t0 + 11h));
  const std::string c = logins.Create(t0);
  EXPECT_TRUE(logins.End(c));
  EXPECT_FALSE(logins.Find(c, t0));
  const std::string d = logins.Create(t0);
  // By now a and b have run out and c was ended, so d is the one login left to end.
  EXPECT_EQ(logins.EndAll().size(), 1u);
  EXPECT_FALSE(logins.Find(d, t0));
}

TEST(WebLogins, TheLoginsAreBoundedByEndingTheLeastRecentlyUsed) {
  ASSERT_TRUE(InitSecrets());
  Logins logins(30min);
  const auto t0 = Clock::time_point{} + 1h;
  const std::string first = logins.Create(t0);
  const std::string second = logins.Create(t0 + 1s);
  logins.Find(first, t0 + 2s);  // first used later than second now
  // Two logins exist already, so counting from 2 fills the table to exactly kMaxLogins. The Create
  // after the loop is the one that goes over and pushes out second, last used at 1 s against 2 s
  // for first.
  for (std::size_t i = 2; i < Logins::kMaxLogins; ++i) logins.Create(t0 + 3s);
  logins.Create(t0 + 4s);
  EXPECT_TRUE(logins.Find(first, t0 + 5s));
  EXPECT_FALSE(logins.Find(second, t0 + 5s));
}

TEST(WebLogins, TheStartTokenWorksOnce) {
  ASSERT_TRUE(InitSecrets());
  OneTimeToken token;
  // Nothing has been issued yet, and an empty string must not match that state.
  EXPECT_FALSE(token.Redeem(""));
  const std::string t = token.Issue();
  // A wrong try does not use the token up: t is still redeemed on the next line.
  EXPECT_FALSE(token.Redeem(t + "x"));
  EXPECT_TRUE(token.Redeem(t));
  EXPECT_FALSE(token.Redeem(t));
  const std::string u = token.Issue();
  const std::string v = token.Issue();
  EXPECT_FALSE(token.Redeem(u)) << "a new token replaces the last";
  EXPECT_TRUE(token.Redeem(v));
}

TEST(WebLogins, FailuresBackOffPerAddressDoublingUpToAMinute) {
  LoginBackoff backoff;
  const auto t0 = Clock::time_point{} + 1h;
  for (int i = 0; i < 2; ++i) backoff.Failed("10.0.0.1", t0);
  EXPECT_EQ(backoff.Wait("10.0.0.1", t0).count(), 0);
  // Pairs of failures so far and seconds to wait. From the third failure the wait is 2^(n-3): the
  // eighth gives 32, the ninth would give 64 and is held at 60, and it stays there.
  const std::pair<int, int> waits[] = {{3, 1}, {4, 2}, {5, 4}, {6, 8}, {7, 16}, {8, 32}, {9, 60}, {12, 60}};
  int failures = 2;
  for (const auto& [count, seconds] : waits) {
    // The count runs on across the rows, so going from 9 to 12 adds three failures, not twelve.
    while (failures < count) {
      backoff.Failed("10.0.0.1", t0);
      ++failures;
    }
    EXPECT_EQ(backoff.Wait("10.0.0.1", t0).count(), seconds) << count << " failures";
  }
  EXPECT_EQ(backoff.Wait("10.0.0.2", t0).count(), 0) << "per address";
  EXPECT_EQ(backoff.Wait("10.0.0.1", t0 + 60s).count(), 0);
  backoff.Succeeded("10.0.0.1");
  backoff.Failed("10.0.0.1", t0);
  // With the count reset this is a first failure and costs nothing; without the reset it would be
  // the thirteenth and cost 60 s.
  EXPECT_EQ(backoff.Wait("10.0.0.1", t0).count(), 0) << "a success forgets the failures";
}

TEST(WebSite, HostHeadersAreIpLiteralsLocalhostOrConfiguredNames) {
  const std::vector<std::string> names{"rack-pc", "Rack-PC.local"};
  // A name must match as a whole, ignoring case, so an allowed name or address at the front of a
  // longer one does not count. A port is optional, but after a colon it must be a valid number.
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1:8080", true},
      {"192.168.1.5", true},
      {"[::1]:8080", true},
      {"[fe80::1]", true},
      {"localhost:8080", true},
      {"LOCALHOST", true},
      {"rack-pc:80", true},
      {"rack-pc.local", true},
      {"evil.example:8080", false},
      {"127.0.0.1.evil.example", false},
      {"", false},
      {"[::1", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:99999", false},
      {"[::1]x", false},
      {"localhost.:80", false},
      {"rack-pc.evil.example", false},
      {"[fe80::1%eth0]:80", false},
  };
  for (const auto& [host, allowed] : cases) EXPECT_EQ(HostHeaderAllowed(host, names), allowed) << host;
}

TEST(WebSite, CookieAndFormValuesAreFoundByTheirWholeName) {
  EXPECT_EQ(CookieValue("a=1; kolven_session=xyz; b=2", "kolven_session"), "xyz");
  // A missing cookie gives an empty string, whereas a missing form field gives nullopt, so only
  // FormValue tells absent from empty.
  EXPECT_EQ(CookieValue("my_kolven_session=xyz", "kolven_session"), "");
  EXPECT_EQ(CookieValue("kolven_session_old=1;kolven_session=2", "kolven_session"), "2");
  EXPECT_EQ(FormValue("token=abc&password=a+b%21", "password"), "a b!");
  EXPECT_EQ(FormValue("xpassword=1", "password"), std::nullopt);
  // A cut-off or non-hex escape voids the value instead of being passed through as text.
  EXPECT_EQ(FormValue("password=%4", "password"), std::nullopt);
  EXPECT_EQ(FormValue("password=%zz", "password"), std::nullopt);
  EXPECT_EQ(FormValue("password=", "password"), "");
}

TEST(WebSecrets, PasswordsAreKeptAsSaltedArgon2idHashes) {
  ASSERT_TRUE(InitSecrets());
  const std::string hash = HashPassword("stage left");
  EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_EQ(hash.find("stage left"), std::string::npos);
  // Each call draws a new salt, so two hashes of one password differ and only PasswordMatches can
  // compare them.
  EXPECT_NE(HashPassword("stage left"), hash) << "salted";
  EXPECT_TRUE(PasswordMatches(hash, "stage left"));
  EXPECT_FALSE(PasswordMatches(hash, "stage left "));
  // An empty or malformed stored hash matches nothing, not even a password equal to its text.
  EXPECT_FALSE(PasswordMatches("", ""));
  EXPECT_FALSE(PasswordMatches("not a hash", "not a hash"));
}

}  // namespace
}  // namespace kolven::web
