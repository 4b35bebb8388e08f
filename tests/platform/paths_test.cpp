/*
 * Checks how the home, config, data and cache folders are resolved from environment variables and
 * the password database, and how a path becomes printable text. The folder lookups take a
 * PathSources, a pair of callables, so the table test can feed them from a map and a fixed
 * optional instead of the real process. Results pass through text_of, which lets one string column
 * hold either a path or an error. A separate test reads the real password database and so depends
 * on the machine.
 */
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/app_error_matchers.hpp"

namespace {

using qm::platform::PathSources;

// Both lambdas capture copies, so the sources stay valid after the arguments are gone. A name
// missing from the map gives nullopt while an empty value comes back as an empty string, which
// keeps an unset HOME and an empty HOME apart.
PathSources fake(std::map<std::string, std::string> env, std::optional<std::string> passwd) {
  return PathSources{[env](const char* name) -> std::optional<std::string> {
                       auto found = env.find(name);
                       if (found == env.end()) return std::nullopt;
                       return found->second;
                     },
                     [passwd] { return passwd; }};
}

std::string text_of(const qm::Result<std::filesystem::path>& result) {
  return result ? result->string() : "error: " + qm::display_app_error(result.error());
}

TEST(Paths, HomeAndXdgFolders) {
  struct Case {
    const char* description;
    std::map<std::string, std::string> env;
    std::optional<std::string> passwd_home;
    std::string home, config, data, cache;
  };
  // The last four texts are home, config, data and cache. An XDG value counts only when absolute:
  // XDG_CONFIG_HOME=cfg with HOME=/home/ada gives /home/ada/.config. Home is needed only where no
  // such value exists, so XDG_CONFIG_HOME=/cfg alone resolves config while the other three fail.
  const Case cases[] = {
      {"HOME alone",
       {{"HOME", "/home/ada"}},
       "/home/pw",
       "/home/ada",
       "/home/ada/.config",
       "/home/ada/.local/share",
       "/home/ada/.cache"},
      {"an empty HOME falls back to the password database",
       {{"HOME", ""}},
       "/home/pw",
       "/home/pw",
       "/home/pw/.config",
       "/home/pw/.local/share",
       "/home/pw/.cache"},
      {"no HOME falls back to the password database",
       {},
       "/home/pw",
       "/home/pw",
       "/home/pw/.config",
       "/home/pw/.local/share",
       "/home/pw/.cache"},
      {"absolute XDG folders win",
       {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/c"}},
       std::nullopt,
       "/home/ada",
       "/cfg",
       "/data",
       "/c"},
      {"relative and empty XDG folders are ignored",
       {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", ""}},
       std::nullopt,
       "/home/ada",
       "/home/ada/.config",
       "/home/ada/.local/share",
       "/home/ada/.cache"},
      {"XDG folders need no home",
       {{"XDG_CONFIG_HOME", "/cfg"}},
       std::nullopt,
       "error: unknown path",
       "/cfg",
       "error: unknown path",
       "error: unknown path"},
      {"nothing at all",
       {},
       std::nullopt,
       "error: unknown path",
       "error: unknown path",
       "error: unknown path",
       "error: unknown path"},
      {"an empty password database home counts as none",
       {},
       "",
       "error: unknown path",
       "error: unknown path",
       "error: unknown path",
       "error: unknown path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    PathSources sources = fake(c.env, c.passwd_home);
    EXPECT_EQ(text_of(qm::platform::home_dir(sources)), c.home);
    EXPECT_EQ(text_of(qm::platform::config_dir(sources)), c.config);
    EXPECT_EQ(text_of(qm::platform::data_dir(sources)), c.data);
    EXPECT_EQ(text_of(qm::platform::cache_dir(sources)), c.cache);
  }
}

TEST(Paths, ProcessSourcesFindAHome) {
  // The test machine runs as a user with a home in the password database.
  auto passwd_home = PathSources::process().passwd_home();
  // ASSERT ends the test here, because the next line dereferences the optional.
  ASSERT_TRUE(passwd_home.has_value());
  EXPECT_FALSE(passwd_home->empty());
  EXPECT_TRUE(qm::platform::home_dir().has_value());
}

// The bytes c3 a9 are valid UTF-8 and pass unchanged, while ff can never occur in UTF-8 and
// becomes U+FFFD, encoded as EF BF BD. The slash after each last escape also ends it, since a hex
// escape takes in every hex digit that follows.
TEST(Paths, LossyText) {
  EXPECT_EQ(qm::platform::path_text("/home/ada/.kube/config"), "/home/ada/.kube/config");
  EXPECT_EQ(qm::platform::path_text("/tmp/caf\xc3\xa9"), "/tmp/café");
  EXPECT_EQ(qm::platform::path_text("/tmp/bad\xff/x"), "/tmp/bad\xEF\xBF\xBD/x");
}

}  // namespace
