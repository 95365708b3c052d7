// The real KolvenWeb serving HTTPS on loopback with a certificate the test
// makes with the openssl command: a client that trusts only that
// certificate logs in, gets the page and a WebSocket; the cookie is a
// Secure __Host- one; plain HTTP gets no page; a key open to other users,
// or one that is not the certificate's, stops the start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "web_child.h"
#include "web_client.h"
#include "web_tls_client.h"

namespace kolven::web::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test a fresh certificate and key in the settings folder, and the means to make
// further pairs elsewhere.
class WebTls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folders_.dir.empty());
    ASSERT_TRUE(MakeCertificate(settings_ + "/cert.pem", settings_ + "/key.pem"));
  }

  // A self-signed certificate for 127.0.0.1 and its key (mode 0600), as the README makes one.
  bool MakeCertificate(const std::string& certificate, const std::string& key) {
    // The address must be in subjectAltName, since the client checks the certificate for
    // 127.0.0.1. -nodes leaves the key unencrypted, so nothing asks for a passphrase. What openssl
    // prints goes to a log that is shown only if the command fails.
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + certificate + "' >'" + dir_ + "/openssl.log' 2>&1";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << FileText(dir_ + "/openssl.log");
      return false;
    }
    // Replaces whatever mode the file was created with by exactly 0600; the server refuses a key
    // that the group or others may read.
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    return true;
  }

  WebFolders folders_;
  // These two refer into folders_, so they must stay declared after it.
  const std::string& dir_ = folders_.dir;
  const std::string& settings_ = folders_.settings;
};

TEST_F(WebTls, AClientLogsInGetsThePageAndAWebSocketWithASecureHostCookie) {
  // From the settings file, with paths relative to its folder.
  std::ofstream(settings_ + "/KolvenWeb.INI") << "[Web]\nCertificate=cert.pem\nKey=key.pem\n";
  // No certificate is named on the command line, so HTTPS can only come from the settings file.
  // Port 0 lets the system choose a free port, which is then read from `running`.
  WebChild web;
  RunningWeb running;
  ASSERT_TRUE(StartServing(web, {"--listen", "127.0.0.1:0"}, running, true)) << web.output();
  const std::uint16_t port = running.port;
  const std::string certificate = settings_ + "/cert.pem";
  EXPECT_NE(web.output().find("Open https://127.0.0.1:" + std::to_string(port) + "/login?token="), std::string::npos)
      << web.output();

  const HttpReply login = Https(certificate, port, "GET", "/login?token=" + running.token);
  ASSERT_EQ(login.status, 303) << login.body;
  const std::string setCookie = login.Header("Set-Cookie");
  // Browsers accept a __Host- cookie only if it is Secure, has Path=/ and names no Domain, so the
  // checks below belong together with this prefix.
  EXPECT_TRUE(setCookie.starts_with("__Host-kolven_session=")) << setCookie;
  for (const char* attribute : {"; Secure", "; HttpOnly", "; SameSite=Strict", "; Path=/"})
    EXPECT_NE(setCookie.find(attribute), std::string::npos) << attribute << " in " << setCookie;
  EXPECT_EQ(setCookie.find("Domain"), std::string::npos) << setCookie;
  // Keeps only the name and value, as a browser sends them back: "name=value; Secure; Path=/"
  // becomes "name=value".
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));

  const HttpReply page = Https(certificate, port, "GET", "/", {{"Cookie", cookie}});
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.Header("Content-Type").starts_with("text/html")) << page.Header("Content-Type");
  EXPECT_EQ(Https(certificate, port, "GET", "/api/me", {{"Cookie", cookie}}).status, 200);
  // The same session value under the other name: "__Host-kolven_session=abc" is sent as
  // "kolven_session=abc". The request above got 200 with this value, so only the name can cause
  // the 401.
  EXPECT_EQ(
      Https(certificate, port, "GET", "/api/me", {{"Cookie", "kolven_session=" + cookie.substr(cookie.find('=') + 1)}})
          .status,
      401)
      << "the plain cookie's name does not count under TLS";

  TlsPage socket(certificate);
  int refused = 0;
  ASSERT_TRUE(socket.Open(port, TlsPageHeaders(port, cookie), refused)) << refused;
  EXPECT_TRUE(socket.ReadUntil({"\"type\":\"hello\""}));
  socket.Send(R"({"type":"take-control","id":1})");
  EXPECT_TRUE(socket.ReadUntil({"\"type\":\"result\"", "\"id\":1", "\"ok\":true"}));

  // The server's origin is https://: an http:// Origin is foreign.
  TlsPage plainOrigin(certificate);
  // The cookie is the one that has just opened a page, so the 403 comes from the Origin and not
  // from a missing login. The POST below shows the same rule outside the WebSocket.
  EXPECT_FALSE(plainOrigin.Open(port, PageHeaders(port, cookie), refused));
  EXPECT_EQ(refused, 403);
  EXPECT_EQ(Https(certificate, port, "POST", "/logout", PageHeaders(port, cookie)).status, 403);

  // Plain HTTP to the TLS port: no page, only a failed handshake in the log.
  const HttpReply plain = Http(port, "GET", "/", {{"Cookie", cookie}});
  // Status 0 means that no HTTP reply was read at all, not even an error page.
  EXPECT_EQ(plain.status, 0) << plain.body.substr(0, 80);
  EXPECT_TRUE(web.WaitForOutput("127.0.0.1 TLS handshake failed"));
}

// Each case spoils one thing about the files or arguments and leaves the rest valid, so the
// message it expects can be tied to that one cause. No settings file is written here: the
// certificate and key come from the arguments alone.
TEST_F(WebTls, AKeyOpenToOthersOrNotTheCertificatesOrAMissingFileStopsTheStart) {
  const std::string certificate = settings_ + "/cert.pem";
  const std::string key = settings_ + "/key.pem";
  // A sound pair of its own with mode 0600, so its key can be refused only for not matching
  // cert.pem.
  ASSERT_TRUE(MakeCertificate(dir_ + "/other-cert.pem", dir_ + "/other-key.pem"));
  // Copies of the right key that differ from it only in mode, 0644 here and 0640 below: the
  // contents cannot be what stops the start.
  fs::copy_file(key, dir_ + "/open-key.pem");
  fs::permissions(dir_ + "/open-key.pem",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::copy_file(key, dir_ + "/group-key.pem");
  fs::permissions(dir_ + "/group-key.pem", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::copy_file(certificate, dir_ + "/cert-as-key.pem");
  // Mode 0600 lets this file past the check on permissions, so that it is refused for its
  // contents.
  fs::permissions(dir_ + "/cert-as-key.pem", fs::perms::owner_read | fs::perms::owner_write);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  };
  // All the cases end with the same exit status, so `says` is what tells one reason from another.
  const Case cases[] = {
      {"a key others may read", {"--certificate", certificate, "--key", dir_ + "/open-key.pem"}, "chmod 600"},
      {"a key the group may read", {"--certificate", certificate, "--key", dir_ + "/group-key.pem"}, "(mode 0640)"},
      {"another certificate's key",
       {"--certificate", certificate, "--key", dir_ + "/other-key.pem"},
       "does not belong to the certificate"},
      {"a certificate for a key", {"--certificate", certificate, "--key", dir_ + "/cert-as-key.pem"}, "cannot be used"},
      {"no certificate file", {"--certificate", dir_ + "/none.pem", "--key", key}, "none.pem: No such file"},
      {"a key without its certificate", {"--key", key}, "go together"},
  };
  const std::string keyText = FileText(key);
  // Skips the first line, the PEM header, which is no secret, and takes 40 characters of the
  // encoded key after it. PEM lines are 64 characters long, so the piece holds no line break and
  // would be found wherever that line was printed.
  const std::string keyLine = keyText.substr(keyText.find('\n') + 1, 40);
  for (const Case& c : cases) {
    WebChild web;
    auto args = c.args;
    // The address is a valid one, so a start that wrongly accepted the files would go on to serve
    // and fail the checks below.
    args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Start(args));
    EXPECT_EQ(web.Finish(), 2) << c.what << ": " << web.output();
    EXPECT_NE(web.output().find(c.says), std::string::npos) << c.what << ": " << web.output();
    // The refusal must come before the server announces itself, not after it has begun to serve.
    EXPECT_EQ(web.output().find("serving"), std::string::npos) << c.what;
    EXPECT_EQ(web.output().find(keyLine), std::string::npos) << c.what << ": the key in the output";
  }
}

}  // namespace
}  // namespace kolven::web::test
