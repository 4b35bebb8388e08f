#pragma once
// The cluster client of one simulator context, for tests of the table requests and the loop.
#include <gtest/gtest.h>

#include "support/kube_client.hpp"
#include "support/sim.hpp"

namespace qm::test {

inline kube::Client sim_client(const Sim& sim, const std::string& context) {
  return client_for(sim.kubeconfig(), context);
}

// The log entries of one verb ("list", "watch") on a path.
inline std::vector<boost::json::object> requests_of(Sim& sim, std::string_view cluster, std::string_view verb,
                                                    std::string_view path) {
  std::vector<boost::json::object> out;
  for (const auto& entry : sim.request_log(cluster)) {
    const auto& e = entry.as_object();
    if (e.at("verb").as_string() == verb && e.at("path").as_string() == path) out.push_back(e);
  }
  return out;
}

}  // namespace qm::test
