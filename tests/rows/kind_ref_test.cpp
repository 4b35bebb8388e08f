/*
 * Checks the JSON that boost::json::value_from and serialize produce for a KindRef, compared as
 * exact text so that a changed member order shows up.
 */
#include "rows/kind_ref.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <gtest/gtest.h>

namespace {

TEST(KindRef, JsonKeepsMemberOrderAndVerbOrder) {
  // The verbs are deliberately out of alphabetical order, so sorting them would fail the
  // comparison.
  const qm::KindRef deployments{"apps", "v1", "Deployment", "deployments", true, {"list", "watch", "get"}};
  EXPECT_EQ(boost::json::serialize(boost::json::value_from(deployments)),
            R"({"group":"apps","version":"v1","kind":"Deployment","plural":"deployments",)"
            R"("namespaced":true,"verbs":["list","watch","get"]})");
}

TEST(KindRef, CoreGroupIsEmptyTextAndNoVerbsIsEmptyArray) {
  const qm::KindRef nodes{"", "v1", "Node", "nodes", false, {}};
  EXPECT_EQ(boost::json::serialize(boost::json::value_from(nodes)),
            R"({"group":"","version":"v1","kind":"Node","plural":"nodes","namespaced":false,"verbs":[]})");
}

}  // namespace
