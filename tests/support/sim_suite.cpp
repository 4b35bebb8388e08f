/*
 * Keeps the suite's simulator in one process-wide slot that start_sim fills and TearDownTestSuite
 * empties, and turns the seeding helpers into POSTs to its control API.
 */
#include "support/sim_suite.hpp"

#include <boost/json/object.hpp>
#include <memory>
#include <stdexcept>

namespace qm::test {
namespace {

std::unique_ptr<Sim>& suite_sim() {
  static std::unique_ptr<Sim> sim;
  return sim;
}

}  // namespace

void SimSuite::TearDownTestSuite() { suite_sim().reset(); }

// A second call builds the new simulator before the assignment destroys the old one, so both exist
// for a moment.
void SimSuite::start_sim(std::vector<std::string> options) { suite_sim() = std::make_unique<Sim>(std::move(options)); }

Sim& SimSuite::sim() {
  // Without this check, a suite that skipped start_sim would dereference a null pointer.
  if (!suite_sim()) throw std::logic_error("the suite's SetUpTestSuite did not start its simulator");
  return *suite_sim();
}

const std::string& SimSuite::cluster(std::size_t index) { return sim().cluster(index).name; }

void SimSuite::put(std::string_view resource, boost::json::value object, std::size_t on) {
  sim().control("POST", "/clusters/" + cluster(on) + "/objects",
                boost::json::object{{"resource", resource}, {"object", std::move(object)}});
}

void SimSuite::seed_pods(int count, int seed, boost::json::array namespaces) {
  boost::json::object request{{"resource", "pods"}, {"count", count}, {"seed", seed}};
  if (!namespaces.empty()) request["namespaces"] = std::move(namespaces);
  sim().control("POST", "/clusters/" + cluster() + "/seed", request);
}

}  // namespace qm::test
