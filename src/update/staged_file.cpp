/*
 * Keeps a download on disk as an open descriptor plus a path, and those two fields say what
 * cleanup is left: -1 means nothing to close, an empty path nothing to unlink. Bytes are appended
 * at the descriptor's offset, can be read back from the start, and the final rename gives up the
 * temporary name, so the destructor then only closes the descriptor.
 */
#include "update/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.hpp"

namespace qm::update {
namespace {

AppError file_error(std::string_view doing, int errno_value) {
  return AppError::other("couldn't " + std::string(doing) + ": " + os_error_text(errno_value));
}

}  // namespace

Result<StagedFile> StagedFile::create(const std::filesystem::path& folder) {
  // mkostemp overwrites the six X in place, so the string must be mutable and afterwards holds the
  // real name.
  std::string pattern = (folder / ".quillmarsh-update-XXXXXX").string();
  // mkstemp makes the file with mode 0600 and opens it exclusively: nobody else can read or swap it.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return file_error("create the update file in " + platform::path_text(folder), errno);
  return StagedFile(fd, std::filesystem::path(pattern));
}

StagedFile::StagedFile(StagedFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  // The source must let go of both fields, or its destructor would close the descriptor and unlink
  // the file the new object now owns.
  other.fd_ = -1;
  other.path_.clear();
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<void> StagedFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than offered; the loop goes on with the rest.
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return file_error("write the update file", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<std::string> StagedFile::read_all(std::uint64_t limit) const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return file_error("read the update file", errno);
  if (static_cast<std::uint64_t>(info.st_size) > limit) return AppError::other("the update file grew beyond its limit");
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pread takes its own position and leaves the descriptor's offset at the end, where append
    // continues.
    ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return file_error("read the update file", errno);
    if (got == 0) return AppError::other("the update file shrank while it was read");
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

Result<void> StagedFile::replace(const std::filesystem::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0)
    return file_error("read the permissions of " + platform::path_text(target), errno);
  // The permission bits only: never set-user-id or set-group-id on a downloaded file.
  if (::fchmod(fd_, info.st_mode & 0777) != 0) return file_error("set the permissions of the update file", errno);
  // The contents go to disk before the rename, so that after a crash the target's name does not
  // lead to unwritten data.
  if (::fsync(fd_) != 0) return file_error("write the update file to disk", errno);
  if (::rename(path_.c_str(), target.c_str()) != 0) return file_error("replace " + platform::path_text(target), errno);
  path_.clear();  // it is the executable now
  // The rename itself reaches the disk only with the folder's entry.
  int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is not reported, because the rename has already taken effect.
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

}  // namespace qm::update
