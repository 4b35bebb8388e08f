/*
 * Reads regular files up to a size limit and replaces files in a single step. A read checks the
 * opened descriptor and then fills a growing buffer; a write creates missing folders, fills a
 * temporary file beside the target, flushes it and renames it into place. Failures come back as
 * values, and Descriptor closes what was opened on each way out.
 */
#include "state/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace qm {
namespace {

// Must be called right after the failing call, before another one changes errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result (a failed close can mean the data never reached the disk).
  std::error_code close() {
    const int fd = fd_;
    // Cleared first, so that the destructor does not close a number the system may have given out
    // again.
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code() : last_error();
  }

 private:
  int fd_;
};

// A write may take only part of the data: if 4 of 10 bytes go out, the next round sends the other
// 6. An interrupted call is repeated.
std::error_code write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Creates the missing folders of `folder`, outermost first, each with mode 0700.
std::error_code create_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  // Climbs until a folder exists. For "a/b/c" with only "a" present it collects "a/b/c" and "a/b",
  // and the second loop creates them in reverse.
  for (auto p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return last_error();
    missing.push_back(p);
    // The root is its own parent, so the climb would not end without this.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another process may have created the folder in the meantime, which is fine.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  }
  return {};
}

}  // namespace

boost::system::result<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                                    std::size_t max_bytes) {
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the type is checked
  // afterwards on the descriptor, so the check and the read concern the same file.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return FileReadError{last_error(), {}};
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return FileReadError{last_error(), {}};
  if (S_ISDIR(st.st_mode)) return FileReadError{std::make_error_code(std::errc::is_a_directory), {}};
  if (!S_ISREG(st.st_mode)) return FileReadError{{}, "not a regular file"};
  const auto too_large = [&] {
    return FileReadError{{}, "file is larger than " + std::to_string(max_bytes) + " bytes"};
  };
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();

  // The size may change while we read: read until the end, but never more than the limit.
  std::string contents;
  contents.resize(static_cast<size_t>(st.st_size));
  size_t used = 0;
  for (;;) {
    if (used == contents.size()) {
      if (contents.size() > max_bytes) return too_large();
      // A full buffer must grow, since a read of zero bytes would look like the end. The cap is
      // one byte past the limit, enough to notice excess: with a limit of 10,000, a full buffer of
      // 10,000 grows to 10,001.
      contents.resize(std::min(max_bytes + 1, std::max<size_t>(4096, contents.size() * 2)));
    }
    const ssize_t n = ::read(file.get(), contents.data() + used, contents.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileReadError{last_error(), {}};
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > max_bytes) return too_large();
  contents.resize(used);
  return contents;
}

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  if (auto ec = create_folders(folder)) return ec;

  // Placed in the target's folder because rename works only within one file system. mkostemp
  // replaces the X's in this string.
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) return last_error();
  // The argument is evaluated before the call, so the error is saved before unlink can change
  // errno.
  auto fail = [&](std::error_code ec) {
    ::unlink(temporary.c_str());
    return ec;
  };
  if (::fchmod(file.get(), 0600) != 0) return fail(last_error());
  if (auto ec = write_all(file.get(), contents)) return fail(ec);
  // Flushed before the rename, so that a crash does not leave the new name with missing contents.
  if (::fsync(file.get()) != 0) return fail(last_error());
  if (auto ec = file.close()) return fail(ec);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(last_error());

  // Make the rename itself durable.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // From here on an error is returned with the new contents already under `path`, and no temporary
  // file is left to remove.
  if (dir.get() < 0) return last_error();
  if (::fsync(dir.get()) != 0) return last_error();
  return {};
}

}  // namespace qm
