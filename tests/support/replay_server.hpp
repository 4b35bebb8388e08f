#pragma once
// A cluster's list answers replayed from memory, for benchmarks whose server must not be what they measure: the
// simulator renders every page anew on its one thread, so four lists at once wait on it rather than on each other.
// The answers a table's listing asks for are captured from the simulator once, as it sends them uncompressed, and
// served by an HTTPS server on 127.0.0.1 that adds nothing but a set pause before each list page (as a real server
// converting a page takes its time) on every connection at once, with the large ones gzip-compressed ahead of time
// for a client that asks. A watch is answered and held open without events.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <map>
#include <string>

#include "kube/client.hpp"
#include "support/test_servers.hpp"

namespace qm::test {

// Request target ("/api/v1/pods?limit=500&includeObject=Metadata") to answer body.
using CapturedAnswers = std::map<std::string, std::string>;

// Every answer that listing the pods asks for from `source`: the list of the namespaces, and every page of the
// pods of every namespace and of all namespaces, in Table form, as the program's table requests make them.
CapturedAnswers capture_pod_lists(const kube::Client& source);

class ReplayServer {
 public:
  // `compress`: answers larger than 128 KiB go out gzip-compressed to a client that asks, as a real server's do.
  ReplayServer(CapturedAnswers answers, std::chrono::milliseconds page_pause, bool compress);
  ~ReplayServer();

  // A client of the server that trusts its certificate.
  kube::Client client() const { return client_of(server_); }

 private:
  struct Answer {
    std::string plain;
    std::string gzip;  // empty when it goes out plain
  };
  static std::map<std::string, Answer> prepared(CapturedAnswers answers, bool compress);
  [[nodiscard]] boost::asio::awaitable<void> serve(HostileServer::Stream& stream) const;

  std::map<std::string, Answer> answers_;
  std::chrono::milliseconds page_pause_;
  HostileServer server_;
};

}  // namespace qm::test
