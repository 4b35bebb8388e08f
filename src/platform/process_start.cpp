/*
 * Adjusts process-wide state through system calls: closed standard descriptors, the SIGPIPE action
 * and a cached executable path.
 */
#include "platform/process_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace qm::platform {

bool make_standard_descriptors_valid() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    // F_GETFD only reads flags, so it changes nothing on an open descriptor; EBADF is the sign of
    // a closed one.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is `fd` since the lower ones are open by now.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return true;
}

void ignore_sigpipe() noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

// The static is initialised once, even under concurrent first calls, and a failed read is cached
// as well.
const std::filesystem::path& running_executable() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    std::filesystem::path read = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : read;
  }();
  return path;
}

}  // namespace qm::platform
