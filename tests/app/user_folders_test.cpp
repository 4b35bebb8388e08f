/*
 * Checks config_home by changing the real process environment: a row of the table sets or clears
 * XDG_CONFIG_HOME and HOME, then the path found under those values is compared with the row's. The
 * environment belongs to the whole test program, so the values from before the first row are put
 * back after the last.
 */
#include "app/user_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qm::app {
namespace {

void set_or_unset(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

TEST(UserFolders, ConfigHomeFollowsXdgThenHome) {
  struct Case {
    const char* description;
    const char* xdg_config_home;
    const char* home;
    std::optional<std::string> expected;  // nothing: whatever the password database says, plus "/.config"
  };
  const Case cases[] = {
      {"an absolute XDG_CONFIG_HOME wins", "/srv/cfg", "/home/u", "/srv/cfg"},
      {"a relative XDG_CONFIG_HOME is ignored", "cfg", "/home/u", "/home/u/.config"},
      {"an empty XDG_CONFIG_HOME is ignored", "", "/home/u", "/home/u/.config"},
      {"no XDG_CONFIG_HOME: the home's .config", nullptr, "/home/u", "/home/u/.config"},
      {"an empty HOME falls back to the password database", nullptr, "", std::nullopt},
  };
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copied into strings before the first setenv, which may overwrite or invalidate what getenv
  // returned. nullopt keeps a variable that was unset apart from one that was set but empty.
  std::optional<std::string> xdg_before = saved_xdg ? std::optional<std::string>(saved_xdg) : std::nullopt;
  std::optional<std::string> home_before = saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    set_or_unset("XDG_CONFIG_HOME", c.xdg_config_home);
    set_or_unset("HOME", c.home);
    std::optional<std::filesystem::path> config = config_home();
    if (c.expected) {
      EXPECT_EQ(config, std::filesystem::path(*c.expected));
    } else {
      // With HOME empty the answer depends on the machine, so the expectation comes from
      // home_folder() under the same environment.
      std::optional<std::filesystem::path> home = home_folder();
      EXPECT_EQ(config, home ? std::optional(*home / ".config") : std::nullopt);
    }
  }
  set_or_unset("XDG_CONFIG_HOME", xdg_before ? xdg_before->c_str() : nullptr);
  set_or_unset("HOME", home_before ? home_before->c_str() : nullptr);
}

}  // namespace
}  // namespace qm::app
