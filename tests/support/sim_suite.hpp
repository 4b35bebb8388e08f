#pragma once
// A simulator shared by the tests of one suite, for suites whose tests may share a cluster: the suite derives from
// SimSuite, starts it in its SetUpTestSuite with the options its tests need (and puts in the objects they read), and
// it is stopped after the suite's last test. Suites run one after another, so one simulator at a time is enough.
#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/sim.hpp"

namespace qm::test {

class SimSuite : public ::testing::Test {
 public:
  static void TearDownTestSuite();

 protected:
  // Starts the suite's simulator with the command-line options of sim/dist/src/main.js.
  static void start_sim(std::vector<std::string> options);
  static Sim& sim();
  // The name of the simulator's cluster `index`.
  static const std::string& cluster(std::size_t index = 0);
  // Puts an object of `resource` (its plural, "deployments.apps" for a group's) into cluster `on`.
  static void put(std::string_view resource, boost::json::value object, std::size_t on = 0);
  // Puts `count` pods made from `seed` into the first cluster, in `namespaces` (none: the simulator's own choice).
  static void seed_pods(int count, int seed, boost::json::array namespaces = {});
};

}  // namespace qm::test
