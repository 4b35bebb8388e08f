#pragma once
// The cluster client of one simulator context, for tests of the table requests and the loop.
#include <gtest/gtest.h>

#include "kube/client.hpp"
#include "kube/config.hpp"
#include "support/sim.hpp"

namespace qm::test {

inline kube::Client sim_client(const Sim& sim, const std::string& context) {
  auto config = kube::config_for_context(sim.kubeconfig(), context, [](std::string_view) { return std::nullopt; });
  EXPECT_TRUE(config.has_value()) << context;
  auto client = kube::build_client(std::move(*config));
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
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
