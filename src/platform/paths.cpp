/*
 * Resolves the user's home and XDG base folders through two replaceable callbacks, one for the
 * environment and one for the password database. An XDG lookup tries its own variable first and
 * asks for the home only when that gives no absolute path, so an unknown home is no error while
 * the variable is usable.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "error/client_error.hpp"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> process_passwd_home() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // The suggested size is only a hint, so ERANGE doubles the buffer and asks again. From the
    // fallback of 16384 bytes, six doublings reach 1048576, where the size test ends the retries.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A user without an entry gives rc 0 and a null `found`, so both are tested.
    if (rc != 0 || !found || !entry.pw_dir) return std::nullopt;
    // Copied because pw_dir points into `buffer`, which dies on return.
    return std::string(entry.pw_dir);
  }
}

AppError unknown_path() { return AppError::other("unknown path"); }

Result<fs::path> xdg_dir(const PathSources& sources, const char* variable, const char* under_home) {
  if (auto value = sources.env(variable); value && !value->empty() && fs::path(*value).is_absolute()) {
    return fs::path(*value);
  }
  auto home = home_dir(sources);
  if (!home) return home.error();
  return *home / under_home;
}

}  // namespace

PathSources PathSources::process() { return PathSources{process_env, process_passwd_home}; }

Result<fs::path> home_dir(const PathSources& sources) {
  if (auto home = sources.env("HOME"); home && !home->empty()) return fs::path(*home);
  if (auto home = sources.passwd_home(); home && !home->empty()) return fs::path(*home);
  return unknown_path();
}

Result<fs::path> config_dir(const PathSources& sources) { return xdg_dir(sources, "XDG_CONFIG_HOME", ".config"); }
Result<fs::path> data_dir(const PathSources& sources) { return xdg_dir(sources, "XDG_DATA_HOME", ".local/share"); }
Result<fs::path> cache_dir(const PathSources& sources) { return xdg_dir(sources, "XDG_CACHE_HOME", ".cache"); }

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

}  // namespace qm::platform
