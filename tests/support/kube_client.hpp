#pragma once
// The cluster client of one context of a kubeconfig, built as the program builds it, for tests and benchmarks. The
// process environment plays no part (no proxy variables). Throws with the error's text when it cannot be built.
#include <boost/json/object.hpp>

#include <string_view>

#include "kube/client.hpp"

namespace qm::test {

kube::Client client_for(const boost::json::object& kubeconfig, std::string_view context);

}  // namespace qm::test
