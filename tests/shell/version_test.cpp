// The program's version is written once, in CMakeLists.txt, and the window reports it (tests/e2e checks that it
// answers "0.2.3"). The npm packages of the page, the simulator and the window tests carry a version of their own
// that must not drift from it.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "package/package.hpp"

namespace qm::package {
namespace {

namespace json = boost::json;

json::value read_json(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

TEST(Version, EveryNpmPackageCarriesTheProgramsVersion) {
  const std::string version = build_context().version;
  for (const char* folder : {"ui", "sim", "tests/e2e"}) {
    SCOPED_TRACE(folder);
    const std::string base = std::string(QM_SOURCE_DIR) + "/" + folder;
    EXPECT_EQ(read_json(base + "/package.json").at("version").as_string(), version);
    // The lock file repeats the version twice.
    const auto lock = read_json(base + "/package-lock.json");
    EXPECT_EQ(lock.at("version").as_string(), version);
    EXPECT_EQ(lock.at("packages").at("").at("version").as_string(), version);
  }
}

}  // namespace
}  // namespace qm::package
