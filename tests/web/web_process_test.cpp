// The real KolvenWeb on loopback, against emulated recorders on
// pseudo-terminals: what it refuses (over HTTP and over the WebSocket), a
// page that logs in, takes control, connects and presses a key, the start
// link, a password change, and its ports as other programs see them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "ctl/ctl_child.h"
#include "recorder.h"
#include "support/recorder_unit.h"
#include "web_child.h"
#include "web_client.h"

namespace kolven::web::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kPassword[] = "stage left 42";

// Cuts "rows":[...] out of a state message, so that a test can tell display text from the same
// text in another field. The match ends at the first ']', and a message without rows gives "".
std::string Rows(const std::string& state) {
  std::smatch m;
  return std::regex_search(state, m, std::regex(R"("rows":\[[^\]]*\])")) ? m[0].str() : std::string();
}

// Gives each test its own folders, emulated recorders and a KolvenWeb child process. A test that
// needs a password calls SetPassword before Serve, and Serve comes before anything that uses
// port() or the start link, as it fills running_.
class WebProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_ = std::make_unique<WebFolders>();
    ASSERT_FALSE(folders_->dir.empty());
    dir_ = folders_->dir;
    ports_ = folders_->ports;
    settings_ = folders_->settings;
  }
  void TearDown() override {
    // The server goes first, while the recorders and folders it works with still exist.
    web_.reset();
    units_.clear();
    folders_.reset();
  }

  sim::Recorder& StartUnit(unsigned port) {
    units_.push_back(kolven::test::StartRecorder(port, ports_));
    // The reference stays good when more units are added, because the vector moves only the
    // pointers.
    return *units_.back();
  }

  // Serves a unit on COM1 that answers the connect and is silent after it,
  // and connects it from `page`, in control; the unit is units_.back().
  void ConnectSilentUnit(std::unique_ptr<WsPage>& page) {
    // The recorder still answers the connect itself; the mute begins once it is in remote mode.
    units_.push_back(
        kolven::test::StartRecorder(1, ports_, [](sim::RecorderOptions& o) { o.misbehaviour.muteAfterRemote = true; }));
    Serve({"--port", "1"}, true);
    page = OpenPage(LoginByLink(), 0);
    page->Send(R"({"type":"take-control","id":1})");
    page->Send(R"({"type":"connect","unit":0,"id":2})");
    // A failed ASSERT only leaves this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE. It also needs a void function, which is why the page comes back
    // through a reference.
    ASSERT_TRUE(page->ReadUntil({"\"type\":\"result\"", "\"id\":2", "\"ok\":true"}, 10s));
  }

  void SetPassword(const std::string& password) {
    WebChild child;
    ASSERT_TRUE(child.Start({"--set-password"}));
    child.Input(password + "\n", true);
    // Finish waits for the child to exit, so the password is set before the test goes on.
    ASSERT_EQ(child.Finish(), 0) << child.output();
  }

  // Starts the server with `args` on a free loopback port.
  void Serve(std::vector<std::string> args, bool expectLink) {
    // With port 0 the system picks the port, and StartServing puts the real one into running_.
    // Tests can then run side by side without clashing.
    args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    web_ = std::make_unique<WebChild>();
    ASSERT_TRUE(StartServing(*web_, args, running_, expectLink)) << web_->output();
  }
  std::uint16_t port() const { return running_.port; }

  std::string LoginWithPassword(const std::string& password) {
    // PageHeaders supplies the Origin, without which the server answers a login with 403.
    const HttpReply reply = Http(port(), "POST", "/login", PageHeaders(port(), ""), "password=" + password);
    EXPECT_EQ(reply.status, 204) << reply.body;
    return CookieFrom(reply);
  }
  std::string LoginByLink() {
    // The start link works once, so this can succeed only once for each Serve; later logins need
    // the cookie or a newly printed link.
    const HttpReply reply = Http(port(), "GET", "/login?token=" + running_.token);
    EXPECT_EQ(reply.status, 303) << reply.body;
    EXPECT_EQ(reply.Header("Location"), "/");
    return CookieFrom(reply);
  }

  // A page that is open and has read its hello, control and unit states.
  std::unique_ptr<WsPage> OpenPage(const std::string& cookie, int units) {
    auto page = std::make_unique<WsPage>();
    int refused = 0;
    EXPECT_TRUE(page->Open(port(), PageHeaders(port(), cookie), refused)) << refused;
    // ReadUntil drops the messages it passes over, so these waits must follow the order in which
    // the server sends. States beyond `units` stay unread for the test to find.
    EXPECT_TRUE(page->ReadUntil({"\"type\":\"hello\""}));
    EXPECT_TRUE(page->ReadUntil({"\"type\":\"control\""}));
    for (int k = 0; k < units; ++k) EXPECT_TRUE(page->ReadUntil({"\"type\":\"state\""}));
    return page;
  }

  std::unique_ptr<WebFolders> folders_;
  std::string dir_, ports_, settings_;
  std::vector<std::unique_ptr<sim::Recorder>> units_;
  std::unique_ptr<WebChild> web_;
  RunningWeb running_;
};

TEST_F(WebProcess, RefusesOverHttpWhatComesWithoutTheRightLoginOriginHostOrSize) {
  SetPassword(kPassword);
  Serve({}, false);
  const std::string cookie = LoginWithPassword(kPassword);
  ASSERT_FALSE(cookie.empty());
  // A second, separate login is ended here, so that the first stays live for the cases that need
  // one.
  const std::string ended = LoginWithPassword(kPassword);
  ASSERT_EQ(Http(port(), "POST", "/logout", PageHeaders(port(), ended)).status, 204);
  const std::string host = "127.0.0.1:" + std::to_string(port());
  // 10240 bytes in one header value and, below, 5129 bytes of body (9 for "password=" and 5120
  // more), each past its own limit.
  const std::string bigHeader(10 * 1024, 'x');
  const std::string bigBody = "password=" + std::string(5 * 1024, 'x');

  struct Case {
    const char* what;
    HttpReply reply;
    int status;
  };
  // The requests run here, in the order listed, while the array is being filled; the loop
  // afterwards only compares. The first case shows that the cookie does work, so that the later
  // refusals mean something.
  const Case cases[] = {
      {"a live login passes", Http(port(), "GET", "/api/me", {{"Cookie", cookie}}), 200},
      {"no cookie", Http(port(), "GET", "/api/me"), 401},
      {"no cookie for a program list", Http(port(), "GET", "/api/programs/0.csv"), 401},
      {"a logged-out login", Http(port(), "GET", "/api/me", {{"Cookie", ended}}), 401},
      {"a made-up cookie", Http(port(), "GET", "/api/me", {{"Cookie", "kolven_session=AAAA"}}), 401},
      {"login from a foreign Origin",
       Http(port(), "POST", "/login", {{"Origin", "http://evil.example"}}, std::string("password=") + kPassword), 403},
      {"login without an Origin", Http(port(), "POST", "/login", {}, std::string("password=") + kPassword), 403},
      {"logout without an Origin", Http(port(), "POST", "/logout", {{"Cookie", cookie}}), 403},
      {"a foreign Host", Http(port(), "GET", "/", {{"Host", "evil.example:" + std::to_string(port())}}), 403},
      {"a foreign Host with a live login",
       Http(port(), "GET", "/api/me", {{"Host", "evil.example"}, {"Cookie", cookie}}), 403},
      {"headers over their limit",
       RawHttp(port(), "GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Big: " + bigHeader + "\r\n\r\n"), 431},
      {"a body over its limit", Http(port(), "POST", "/login", PageHeaders(port(), ""), bigBody), 413},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reply.status, c.status) << c.what;
}

// Slow and silent clients: a request must arrive within 10 s, and one
// address holds at most 32 connections, so that it cannot crowd out another.
TEST_F(WebProcess, SlowSilentAndCrowdingClientsAreDropped) {
  Serve({}, true);
  // This connection counts towards the address's 32: with the 31 silent ones the limit is just
  // reached, and `beyond` is one too many.
  QuietConnection slow(port());
  ASSERT_TRUE(slow.connected());
  slow.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");  // and never more
  std::vector<std::unique_ptr<QuietConnection>> crowd;
  for (int i = 0; i < 31; ++i) crowd.push_back(std::make_unique<QuietConnection>(port()));
  QuietConnection beyond(port());
  EXPECT_TRUE(beyond.ClosedWithin(5s)) << "the 33rd connection of one address";
  EXPECT_EQ(Http(port(), "GET", "/", {}, {}, "127.0.0.2").status, 200) << "another address still gets in";
  // The 10 s limit and some slack. ClosedWithin is false if even one byte arrives, so the drop
  // must come without an answer.
  EXPECT_TRUE(slow.ClosedWithin(15s)) << "an unfinished request is dropped after 10 s";
  // Opened right after `slow`, so its own 10 s are up at about the same time and a short wait is
  // enough.
  EXPECT_TRUE(crowd.front()->ClosedWithin(5s)) << "a silent connection too";
}

TEST_F(WebProcess, FailedLoginsBackOffPerAddress) {
  SetPassword(kPassword);
  Serve({}, false);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Http(port(), "POST", "/login", PageHeaders(port(), ""), "password=wrong").status, 401) << i;
  // Now even the right password waits.
  const HttpReply waiting =
      Http(port(), "POST", "/login", PageHeaders(port(), ""), std::string("password=") + kPassword);
  EXPECT_EQ(waiting.status, 429);
  // atoi makes 0 of a missing header, so this also checks that Retry-After is there.
  EXPECT_GE(std::atoi(waiting.Header("Retry-After").c_str()), 1);
  EXPECT_TRUE(web_->WaitForOutput("127.0.0.1 login refused"));
  // The right password went out in the request just refused, so a log that repeated request bodies
  // would show it.
  EXPECT_EQ(web_->output().find(kPassword), std::string::npos) << "a password in the log";
}

TEST_F(WebProcess, RefusesWebSocketsWithoutTheRightLoginOriginOrHost) {
  SetPassword(kPassword);
  Serve({}, false);
  const std::string cookie = LoginWithPassword(kPassword);
  const std::string ended = LoginWithPassword(kPassword);
  ASSERT_EQ(Http(port(), "POST", "/logout", PageHeaders(port(), ended)).status, 204);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port());

  struct Case {
    const char* what;
    Headers headers;
    int status;  // 0: accepted
  };
  // In the foreign Host case the Origin names the same foreign host, so the two agree and a check
  // that merely compares them would let it pass.
  const Case cases[] = {
      {"a page of the server with a live login", {{"Origin", origin}, {"Cookie", cookie}}, 0},
      {"no cookie", {{"Origin", origin}}, 401},
      {"a logged-out login", {{"Origin", origin}, {"Cookie", ended}}, 401},
      {"no Origin", {{"Cookie", cookie}}, 403},
      {"a foreign Origin", {{"Origin", "http://evil.example"}, {"Cookie", cookie}}, 403},
      {"a foreign Host",
       {{"Host", "evil.example:" + std::to_string(port())},
        {"Origin", "http://evil.example:" + std::to_string(port())},
        {"Cookie", cookie}},
       403},
  };
  for (const Case& c : cases) {
    WsPage page;
    int refused = 0;
    EXPECT_EQ(page.Open(port(), c.headers, refused), c.status == 0) << c.what;
    // Open sets the status to 0 at its start, so an accepted upgrade compares equal to the 0 in
    // its case.
    EXPECT_EQ(refused, c.status) << c.what;
  }

  // On an open socket: a message that is no request is answered, one over
  // the limit ends the socket.
  auto page = OpenPage(cookie, 0);
  // Keys run from 1 to 7, so 9 makes the message invalid, yet the answer must still carry its id.
  page->Send(R"({"type":"key","unit":0,"key":9,"id":5})");
  EXPECT_TRUE(page->ReadUntil({"\"type\":\"result\"", "\"id\":5", "\"error\":\"bad-request\""}));
  page->Send(std::string(5000, ' '));
  // Read takes just the next message, so anything the server sent before closing would fail this.
  EXPECT_FALSE(page->Read(5s));
  EXPECT_TRUE(page->closed());
}

TEST_F(WebProcess, ANonLoopbackAddressWithoutAPasswordOrABadCommandLineEndsWithStatus2) {
  // No password was set in this test's folders, which is what rules out the two addresses that
  // listen on every interface.
  const std::vector<std::vector<std::string>> cases{
      {"--listen", "0.0.0.0:8080"}, {"--listen", "[::]:8080"},    {"--port", "17"},
      {"--slave", "8=1"},           {"--listen", "localhost:80"}, {"--frobnicate"},
  };
  for (const auto& args : cases) {
    WebChild child;
    ASSERT_TRUE(child.Start(args));
    EXPECT_EQ(child.Finish(), 2) << args.back() << ": " << child.output();
  }
  WebChild lan;
  ASSERT_TRUE(lan.Start({"--listen", "0.0.0.0:8080"}));
  lan.Finish();
  // The refusal must also tell the user about the option that sets a password.
  EXPECT_NE(lan.output().find("set-password"), std::string::npos) << lan.output();
}

TEST_F(WebProcess, TheStartLinkLogsInOnceAndANewOneIsPrinted) {
  Serve({}, true);
  const std::string first = running_.token;
  const std::string cookie = LoginByLink();
  EXPECT_EQ(Http(port(), "GET", "/api/me", {{"Cookie", cookie}}).status, 200);
  EXPECT_EQ(Http(port(), "GET", "/login?token=" + first).status, 401) << "used twice";
  // The next link, printed after the first was used, works.
  ASSERT_TRUE(web_->WaitForOutput("(works once)", 10s, 2));
  // One copy for the whole search: the iterators and the regex must stay alive while the loop
  // runs.
  const std::string out = web_->output();
  const std::regex link(R"(token=([A-Za-z0-9_-]+))");
  std::string last;
  // The output holds both links, and the loop keeps the token of the last one.
  for (auto it = std::sregex_iterator(out.begin(), out.end(), link); it != std::sregex_iterator(); ++it)
    last = (*it)[1];
  ASSERT_NE(last, first);
  // A token is also accepted in a posted form, which is answered with 204 where the link gets the
  // 303 redirect.
  EXPECT_EQ(Http(port(), "POST", "/login", PageHeaders(port(), ""), "token=" + last).status, 204);
}

TEST_F(WebProcess, APageTakesControlConnectsAndPressesAKeyThatChangesTheDisplay) {
  sim::Recorder& unit = StartUnit(1);
  Serve({"--port", "1"}, true);
  const std::string cookie = LoginByLink();
  auto page = OpenPage(cookie, 0);
  ASSERT_TRUE(page->ReadUntil({"\"type\":\"state\"", "\"portOk\":true"}));
  // Opened second, so the server knows it as c2 and the first page as c1; the log lines and holder
  // checks below rely on that.
  auto other = OpenPage(cookie, 0);

  page->Send(R"({"type":"take-control","id":1})");
  ASSERT_TRUE(page->ReadUntil({"\"type\":\"result\"", "\"id\":1", "\"ok\":true"}));
  ASSERT_TRUE(other->ReadUntil({"\"type\":\"control\"", "\"you\":false"}));
  page->Send(R"({"type":"connect","unit":0,"id":2})");
  ASSERT_TRUE(page->ReadUntil({"\"type\":\"result\"", "\"id\":2", "\"ok\":true"}, 10s));
  ASSERT_TRUE(unit.WaitForRemote(true, 2s));

  page->Send(R"({"type":"key","unit":0,"key":4,"id":3})");
  EXPECT_TRUE(page->ReadUntil({"\"type\":\"result\"", "\"id\":3", "\"ok\":true"}));
  EXPECT_TRUE(unit.transcript().WaitForCommand("K4", 2s));
  // MENU moves the unit from PLAY to REC: the page sees the new display.
  const auto shown = page->ReadUntil({"\"type\":\"state\"", "\"remote\":true", "REC       PRG"});
  ASSERT_TRUE(shown);
  // ReadUntil matched the text anywhere in the message; this makes sure it stands in the display
  // rows.
  EXPECT_NE(Rows(*shown).find("REC       PRG 01"), std::string::npos) << *shown;
  EXPECT_TRUE(other->ReadUntil({"\"type\":\"state\"", "REC       PRG"})) << "every page sees every unit";
  EXPECT_TRUE(web_->WaitForOutput("127.0.0.1 c1 unit 0 key 4\n"));

  // The program list: to every page, and for download.
  page->Send(R"({"type":"list","unit":0,"id":7})");
  // `page` asked for the list but `other` reads it, which shows that programs go to pages other
  // than the one that asked.
  const auto programs = other->ReadUntil({"\"type\":\"programs\"", "\"unit\":0"}, 10s);
  ASSERT_TRUE(programs);
  EXPECT_NE(programs->find("\"text\":\"01:"), std::string::npos) << *programs;
  EXPECT_TRUE(page->ReadUntil({"\"type\":\"result\"", "\"id\":7", "\"ok\":true"}, 10s));
  const HttpReply csv = Http(port(), "GET", "/api/programs/0.csv", {{"Cookie", cookie}});
  EXPECT_EQ(csv.status, 200);
  EXPECT_TRUE(csv.body.starts_with("text,grey\r\n\"01:")) << csv.body.substr(0, 80);
  // 70 line ends: the column names, 64 programs, the blank line and 4 sequences.
  EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), 1 + 64 + 1 + 4)
      << "64 programs, a blank line, 4 sequences";
  EXPECT_EQ(Http(port(), "GET", "/api/programs/1.json", {{"Cookie", cookie}}).status, 404) << "no list of unit 1";

  // Keys from a page without control are refused and never reach the unit.
  other->Send(R"({"type":"key","unit":0,"key":4,"id":4})");
  EXPECT_TRUE(other->ReadUntil({"\"type\":\"result\"", "\"id\":4", "\"error\":\"not-in-control\""}));
  EXPECT_TRUE(web_->WaitForOutput("c2 unit 0 key 4 refused: not in control"));
  // The 2 asks for a second K4, the first being the key pressed in control. No wait is needed, as
  // the refusal has already been logged.
  EXPECT_FALSE(unit.transcript().WaitForCommand("K4", 0ms, 2));

  // Take-over: the previous holder hears it at once and is refused next.
  other->Send(R"({"type":"take-control","id":5})");
  EXPECT_TRUE(page->ReadUntil({"\"type\":\"control\"", "\"holder\":\"c2\"", "\"you\":false"}));
  page->Send(R"({"type":"key","unit":0,"key":4,"id":6})");
  EXPECT_TRUE(page->ReadUntil({"\"type\":\"result\"", "\"id\":6", "\"error\":\"not-in-control\""}));

  // The holder's page comes back after its socket dropped: still in control,
  // and no key of before is replayed.
  other.reset();
  // Without this wait the new page could arrive while c2 still counts as connected, and would not
  // get that id back.
  ASSERT_TRUE(web_->WaitForOutput("c2 page closed"));
  WsPage back;
  int refused = 0;
  ASSERT_TRUE(back.Open(port(), PageHeaders(port(), cookie), refused, "/ws?client=c2"));
  EXPECT_TRUE(back.ReadUntil({"\"type\":\"hello\"", "\"client\":\"c2\""}));
  EXPECT_TRUE(back.ReadUntil({"\"type\":\"control\"", "\"holder\":\"c2\"", "\"you\":true"}));
  EXPECT_FALSE(unit.transcript().WaitForCommand("K4", 0ms, 2));
  WsPage stranger;
  // `back` is still open under c2, so this second claim to the id must end up as a page without
  // control.
  ASSERT_TRUE(stranger.Open(port(), PageHeaders(port(), cookie), refused, "/ws?client=c2"));
  EXPECT_TRUE(stranger.ReadUntil({"\"type\":\"hello\""}));
  EXPECT_TRUE(stranger.ReadUntil({"\"type\":\"control\"", "\"you\":false"})) << "an id in use is not given twice";
}

TEST_F(WebProcess, APortItHoldsIsBusyForKolvenCtlUntilReleased) {
  StartUnit(1);
  Serve({"--port", "1"}, true);
  const std::string cookie = LoginByLink();
  auto page = OpenPage(cookie, 0);
  ASSERT_TRUE(page->ReadUntil({"\"type\":\"state\"", "\"portOk\":true"}));
  // kolvenctl gets the same ports folder as the server, so both mean the same emulated device by
  // COM1.
  const std::vector<std::string> env{"KOLVEN_PORTS_DIR=" + ports_, "KOLVEN_SYSFS_TTY=" + dir_ + "/no-sysfs"};

  const auto held = ctl::test::RunCtl({"--port", "1", "version"}, ctl::test::ChildEnvironment(env));
  // Status 3 is how kolvenctl reports the busy port here; after the release the same command ends
  // with 0.
  EXPECT_EQ(held.status, 3) << held.err;
  EXPECT_NE(held.err.find("KolvenWeb"), std::string::npos) << "the holder named: " << held.err;

  page->Send(R"({"type":"take-control","id":1})");
  page->Send(R"({"type":"release","unit":0,"id":2})");
  ASSERT_TRUE(page->ReadUntil({"\"type\":\"result\"", "\"id\":2", "\"ok\":true"}));
  EXPECT_TRUE(page->ReadUntil({"\"type\":\"state\"", "\"portOk\":false", "\"reason\":\"released\"", "\"held\":false"}));
  // RunCtl returns once the command has ended, so the port is free again for the reclaim that
  // follows.
  const auto free = ctl::test::RunCtl({"--port", "1", "version"}, ctl::test::ChildEnvironment(env));
  EXPECT_EQ(free.status, 0) << free.err;

  // Releasing the port did not give up control, so the page may reclaim it without taking control
  // again.
  page->Send(R"({"type":"reclaim","unit":0,"id":3})");
  ASSERT_TRUE(page->ReadUntil({"\"type\":\"result\"", "\"id\":3", "\"ok\":true"}));
  EXPECT_TRUE(page->ReadUntil({"\"type\":\"state\"", "\"portOk\":true", "\"held\":true"}));
}

TEST_F(WebProcess, APasswordChangeEndsEveryLoginAndItsPages) {
  SetPassword(kPassword);
  Serve({}, false);
  const std::string cookie = LoginWithPassword(kPassword);
  auto page = OpenPage(cookie, 0);
  // A separate process changes the password while the server runs, so the server has to notice the
  // change without a restart.
  SetPassword("a new one");
  EXPECT_FALSE(page->Read(10s));
  // Codes from 4000 to 4999 are left to applications, so a page can tell this close from an
  // ordinary one.
  EXPECT_EQ(page->closeCode(), 4001);
  EXPECT_EQ(Http(port(), "GET", "/api/me", {{"Cookie", cookie}}).status, 401);
  EXPECT_EQ(Http(port(), "POST", "/login", PageHeaders(port(), ""), std::string("password=") + kPassword).status, 401);
  // '+' stands for a space in a form body. The one failed login just before is too few to start
  // the back-off, which the test above provokes with three.
  EXPECT_EQ(Http(port(), "POST", "/login", PageHeaders(port(), ""), "password=a+new+one").status, 204);
  const auto mode = fs::status(settings_ + "/KolvenWeb.pass").permissions();
  // Whatever the owner's bits are, group and others must have none: 0600 passes and 0640 does not.
  EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// A unit that falls silent in a session: the unit's thread, resting between
// the polls, still polls it and ends the session by the watchdog.
TEST_F(WebProcess, AUnitSilentInASessionIsPolledAndEndedByTheWatchdog) {
  std::unique_ptr<WsPage> page;
  ASSERT_NO_FATAL_FAILURE(ConnectSilentUnit(page));
  // "?" is the server's poll; seeing it proves that the silence was tested and not merely timed.
  EXPECT_TRUE(units_.back()->transcript().WaitForCommand("?", 5s)) << "polled";
  EXPECT_TRUE(page->ReadUntil({"\"type\":\"state\"", "\"remote\":false"}, 10s));
  EXPECT_TRUE(web_->WaitForOutput("unit 0: 応答がありません"));
}

// A line from the unit late in the rest between two polls, then silence:
// the watchdog counts its 2 s from that line, not from the poll before it.
TEST_F(WebProcess, TheWatchdogCountsFromTheUnitsLastLine) {
  std::unique_ptr<WsPage> page;
  ASSERT_NO_FATAL_FAILURE(ConnectSilentUnit(page));
  sim::Recorder& unit = *units_.back();
  ASSERT_TRUE(unit.transcript().WaitForCommand("?", 5s));
  std::this_thread::sleep_for(800ms);  // late in the second before the next poll
  // Taken before the line is sent, so the measured silence can come out slightly too long but
  // never too short.
  const auto sent = std::chrono::steady_clock::now();
  unit.SendLine("A40LAST LINE     ");
  ASSERT_TRUE(web_->WaitForOutput("unit 0: 応答がありません"));
  const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  // Counted from the poll, the 2 s would end about 1200 ms after the line (2000 less the 800
  // slept). Counted from the line they end at about 2000 ms, so 1900 separates the two with some
  // room for timing.
  EXPECT_GE(silence, 1900ms) << "the watchdog ended the session " << silence.count() << " ms after the unit's line";
}

// SIGTERM while pages are open and the unit is in remote mode: the pages
// are told, the unit is left local, and the server ends with the signal's
// status, also when its connections outlive the server object.
TEST_F(WebProcess, ASignalWithPagesOpenLeavesTheUnitLocalAndEndsCleanly) {
  sim::Recorder& unit = StartUnit(1);
  Serve({"--port", "1"}, true);
  const std::string cookie = LoginByLink();
  auto page = OpenPage(cookie, 0);
  auto other = OpenPage(cookie, 0);
  page->Send(R"({"type":"take-control","id":1})");
  page->Send(R"({"type":"connect","unit":0,"id":2})");
  ASSERT_TRUE(page->ReadUntil({"\"type\":\"result\"", "\"id\":2", "\"ok\":true"}, 10s));
  // The unit must really be in remote mode before the signal, or finding it local afterwards would
  // prove nothing.
  ASSERT_TRUE(unit.WaitForRemote(true, 2s));

  ASSERT_EQ(::kill(web_->pid(), SIGTERM), 0);
  // The shell's convention for an end by signal: SIGTERM is 15, so 143.
  EXPECT_EQ(web_->Finish(), 128 + SIGTERM) << web_->output();
  EXPECT_TRUE(unit.WaitForRemote(false, 2s)) << "the unit is left in local mode";
  // closeCode() is filled in only by the Read that meets the close, so the queue has to be drained
  // first. The count of 100 ends the loop even if messages keep coming.
  for (int k = 0; k < 100 && page->Read(2s);) ++k;  // the states queued before the close
  EXPECT_EQ(page->closeCode(), 1001) << "going away";
}

}  // namespace
}  // namespace kolven::web::test
