#pragma once
// An update service on 127.0.0.1 (HTTPS with the test certificate): each path answers what the test put there, and
// every request is recorded. Each answer closes its connection.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_servers.hpp"

namespace qm::test {

struct ServedFile {
  unsigned status = 200;
  std::string body;
  // How the size is announced: truly, not at all (the body ends when the connection closes), or as more than is
  // sent (a download cut short).
  enum class Length { announced, none, overstated } length = Length::announced;
};

class UpdateServer {
 public:
  UpdateServer();
  void put(const std::string& path, ServedFile file);
  std::string url(const std::string& path) const { return server_->server() + path; }
  int port() const { return server_->port(); }
  std::vector<std::string> requested();

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, ServedFile> files;
    std::vector<std::string> requested;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<HostileServer> server_;
};

}  // namespace qm::test
