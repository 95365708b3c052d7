// A build without TLS (KOLVEN_WEB_TLS off): the server speaks plain HTTP.
#include "connections.h"

namespace kolven::web {

bool WebServer::UseTls(const std::string&, const std::string&, std::string& error) {
  error = "this KolvenWeb was built without TLS";
  return false;
}

}  // namespace kolven::web
