// HTTPS for the server: Boost.Asio's TLS stream over OpenSSL, with the
// user's certificate and key. Built on POSIX systems with KOLVEN_WEB_TLS
// (the key file's permissions are checked as ssh checks its keys).
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <cerrno>
#include <cstring>

#include "connections.h"

namespace kolven::web {
namespace {

namespace ssl = asio::ssl;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Why `path` cannot be read, or "" when it can.
std::string Unreadable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0)
    return path + ": " + (S_ISDIR(st.st_mode) ? std::string("a folder") : std::strerror(errno));
  return {};
}

// The TLS settings of the server: TLS 1.2 and later, the certificate chain
// and the key checked against each other.
std::shared_ptr<ssl::context> LoadContext(const std::string& certificateFile, const std::string& keyFile,
                                          std::string& error) {
  for (const std::string& file : {certificateFile, keyFile})
    if (error = Unreadable(file); !error.empty()) return nullptr;
  struct stat key {};
  if (::stat(keyFile.c_str(), &key) == 0 && (key.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(key.st_mode & 07777));
    error = "the key " + keyFile + " is open to other users (mode " + mode + "); make it private: chmod 600 " + keyFile;
    return nullptr;
  }
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::no_compression |
                       ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  // A key protected by a passphrase is refused: nobody is there to type it.
  context->set_password_callback([](std::size_t, ssl::context::password_purpose) { return std::string(); });
  boost::system::error_code ec;
  context->use_certificate_chain_file(certificateFile, ec);
  if (ec) {
    error = "the certificate " + certificateFile + " cannot be used (a PEM certificate is needed): " + ec.message();
    return nullptr;
  }
  context->use_private_key_file(keyFile, ssl::context::pem, ec);
  if (ec && ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == X509_R_KEY_VALUES_MISMATCH) {
    error = "the key " + keyFile + " does not belong to the certificate " + certificateFile;
    return nullptr;
  }
  if (ec) {
    error = "the key " + keyFile + " cannot be used (a PEM key without a passphrase is needed): " + ec.message();
    return nullptr;
  }
  return context;
}

}  // namespace

bool WebServer::UseTls(const std::string& certificateFile, const std::string& keyFile, std::string& error) {
  auto context = LoadContext(certificateFile, keyFile, error);
  if (!context) return false;
  impl_->serveTls = [context](ConnectionSlot slot, tcp::socket socket, const std::string& peer) {
    auto stream = std::make_shared<TlsStream>(std::move(socket), *context);
    beast::get_lowest_layer(*stream).expires_after(slot.server().limits_.requestTime);
    stream->async_handshake(ssl::stream_base::server, [stream, slot = std::make_shared<ConnectionSlot>(std::move(slot)),
                                                       peer](beast::error_code ec) {
      if (ec) return slot->server().Log(peer + " TLS handshake failed: " + ec.message());
      std::make_shared<HttpConnection<TlsStream>>(std::move(*slot), std::move(*stream), peer)->Read();
    });
  };
  return true;
}

}  // namespace kolven::web
