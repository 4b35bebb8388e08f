#pragma once
// The downloaded update on its way to replacing the executable: a private file (mode 0600) in the executable's own
// folder, so that the last step is a rename within one file system. It is removed when it goes out of scope unless
// it replaced the executable.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace qm::update {

class StagedFile {
 public:
  // Creates the file in `folder`.
  static Result<StagedFile> create(const std::filesystem::path& folder);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  const std::filesystem::path& path() const { return path_; }
  Result<void> append(std::string_view bytes);
  // The whole file, which holds at most `limit` bytes.
  Result<std::string> read_all(std::uint64_t limit) const;
  // Gives the file the permission bits of `target`, writes it to disk and renames it over `target`; the folder's
  // entry is then written to disk too. After success the file is `target` and nothing is removed.
  Result<void> replace(const std::filesystem::path& target);

 private:
  StagedFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace qm::update
