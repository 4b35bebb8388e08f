#include "error/fatal.hpp"

#include <new>
#include <unistd.h>

namespace qm {

void fatal(std::string_view message, int status) noexcept {
  // write(2) rather than stdio: no locks, no buffers, and a missing stream just loses the text.
  std::string_view rest = message;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
  ::_exit(status);
}

void install_fatal_new_handler() noexcept {
  std::set_new_handler([] { fatal("memory allocation failed"); });
}

}  // namespace qm
