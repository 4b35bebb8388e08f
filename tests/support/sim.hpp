#pragma once
// The cluster simulator (sim/) as a test fixture: started as a child process with the given options, stopped by
// its process id when the fixture goes. Control calls are small synchronous HTTP requests to its control API.
#include <sys/types.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

struct SimCluster {
  std::string name;
  int port = 0;
  std::string server;                 // "https://127.0.0.1:{port}"
  std::string ca_file;                // the cluster's CA certificate (PEM)
  std::vector<std::string> contexts;  // "{name}", "{name}-cert", "{name}-basic", "{name}-restricted"
};

class Sim {
 public:
  // Command-line options of sim/dist/src/main.js, for example {"--clusters", "2", "--scenario", "empty"}.
  explicit Sim(std::vector<std::string> options = {});
  ~Sim();
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  const std::string& kubeconfig_path() const { return kubeconfig_path_; }
  const std::string& control_url() const { return control_url_; }
  const std::vector<SimCluster>& clusters() const { return clusters_; }
  const SimCluster& cluster(size_t index = 0) const { return clusters_.at(index); }
  // The kubeconfig the simulator wrote, as the JSON form of its YAML.
  boost::json::object kubeconfig() const;

  // One control call; the answer's JSON (null for an empty body). Fails the test on a transport error or a
  // status outside 2xx.
  boost::json::value control(std::string_view method, std::string_view path, const boost::json::value& body = nullptr);
  // The request log of a cluster (entries with method, path, query, queryPairs, headers, user, groups, verb).
  boost::json::array request_log(std::string_view cluster);
  void clear_request_log(std::string_view cluster);
  // Arms a fault (see sim/README.md) and returns its id.
  std::string arm_fault(std::string_view cluster, const boost::json::object& fault);
  void set_switches(std::string_view cluster, const boost::json::object& switches);

 private:
  void stop();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string kubeconfig_path_;
  std::string control_url_;
  std::vector<SimCluster> clusters_;
};

}  // namespace qm::test
