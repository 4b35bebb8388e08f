/*
 * Requests the files embedded in the package through serve_asset and compares each answer with
 * what the package records about that file, then tries the root path and requests that must end in
 * 404. The Package tests pin the values in the same context: the script policy, the window and the
 * identity. The tests share one context, built at the first call of context() and only read
 * afterwards, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "package/package.hpp"
#include "shell/asset_scheme.hpp"

namespace qm::shell {
namespace {

const package::Context& context() {
  static const package::Context built = package::build_context();
  return built;
}

TEST(AssetScheme, ServesEveryEmbeddedFileDecompressedWithItsType) {
  // An empty list would let the loop below pass without checking a file.
  ASSERT_FALSE(context().files.empty());
  for (const package::EmbeddedFile& file : context().files) {
    SCOPED_TRACE(std::string(file.path));
    AssetResponse response = serve_asset(context(), "localhost", file.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), file.plain_size);
    EXPECT_EQ(response.mime, file.mime);
    if (file.path.ends_with(".js")) EXPECT_TRUE(file.mime.starts_with("text/javascript"));
    // Both sides are booleans: the policy must be present for a path ending in .html and absent
    // for the rest, such as a .js file.
    EXPECT_EQ(response.content_security_policy.empty(), !file.path.ends_with(".html"));
  }
}

TEST(AssetScheme, RootIsTheIndexPageWithThePolicy) {
  AssetResponse response = serve_asset(context(), "localhost", "/");
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(response.content_security_policy, context().content_security_policy);
}

TEST(AssetScheme, UnknownPathsAndHostsAreNotFound) {
  struct Case {
    const char* description;
    const char* host;
    const char* path;
  };
  // The rows stay close to /index.html: one letter short, one character percent-encoded, or the
  // right path under a wrong host, so a prefix match, a decoded path or an ignored host would show
  // up as a 200.
  const Case cases[] = {
      {"unknown file", "localhost", "/assets/missing.js"},
      {"prefix of a file", "localhost", "/index.htm"},
      {"folder", "localhost", "/assets"},
      {"encoded path", "localhost", "/index%2Ehtml"},
      {"other host", "example.com", "/index.html"},
      {"empty host", "", "/index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    AssetResponse response = serve_asset(context(), c.host, c.path);
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.content_security_policy.empty());
  }
}

TEST(Package, PolicyAdmitsEveryScriptByHashAndNothingRemote) {
  const std::string& policy = context().content_security_policy;
  EXPECT_TRUE(policy.starts_with(
      "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-"));
  EXPECT_TRUE(policy.ends_with("; connect-src 'self'"));
  auto hashes = package::script_hashes();
  auto scripts = std::count_if(context().files.begin(), context().files.end(),
                               [](const package::EmbeddedFile& f) { return f.path.ends_with(".js"); });
  EXPECT_EQ(static_cast<std::ptrdiff_t>(hashes.size()), scripts);
  for (std::string_view hash : hashes) {
    SCOPED_TRACE(std::string(hash));
    // The length includes the quotes: 2 for them, 7 for sha256- and 44 for a 32-byte digest in
    // Base64 make 53.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_NE(policy.find(hash), std::string::npos);
  }
}

TEST(Package, WindowAndIdentity) {
  EXPECT_EQ(context().window.label, "main");
  EXPECT_EQ(context().window.title, "Quillmarsh");
  EXPECT_EQ(std::pair(context().window.width, context().window.height), std::pair(1440, 900));
  EXPECT_EQ(std::pair(context().window.min_width, context().window.min_height), std::pair(960, 600));
  EXPECT_EQ(context().identifier, "com.quillmarsh.app");
  EXPECT_EQ(context().origin, "quillmarsh://localhost");
}

}  // namespace
}  // namespace qm::shell
