#pragma once
// The credentials of one client: what each request carries in its Authorization header, and the TLS context its
// new connections use (a credential plugin may hand out a client certificate).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "error/result.hpp"
#include "kube/config.hpp"
#include "kube/exec_plugin.hpp"
#include "kube/gate.hpp"

namespace boost::asio::ssl {
class context;
}

namespace qm::kube {

class Credentials {
 public:
  struct Current {
    std::string authorization;  // empty: no header
    std::shared_ptr<boost::asio::ssl::context> tls;
  };

  Credentials(const ClientConfig& config, std::shared_ptr<boost::asio::ssl::context> tls,
              boost::asio::any_io_executor blocking);

  // The credential for the next request. A token file is read again when it changed; a plugin runs when there is
  // no credential yet or the last one expired, one run at a time.
  [[nodiscard]] boost::asio::awaitable<Result<Current>> current();

  // The server refused `used` (HTTP 401). Drops a plugin's credential so that the next call runs the plugin again;
  // true when that happened, so that the request is worth one more try.
  bool refused(const Current& used);

 private:
  struct FileState {
    std::string token;
    struct timespec mtime {};
    off_t size = -1;
    ino_t inode = 0;
    bool loaded = false;
  };
  struct Issued {
    Current current;
    std::optional<std::chrono::system_clock::time_point> expires;
  };

  Result<Current> from_token_file();
  [[nodiscard]] boost::asio::awaitable<Result<Current>> from_plugin();
  std::optional<Current> cached_plugin_credential();

  Auth auth_;
  TlsConfig tls_config_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  boost::asio::any_io_executor blocking_;
  std::mutex mutex_;
  FileState file_;
  std::optional<Issued> issued_;
  Gate plugin_runs_;
};

}  // namespace qm::kube
