#pragma once
#include <boost/system/result.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qm {

// Why a file could not be read: an operating-system error, or one of our own refusals (a FIFO, a device or a
// folder is never read, and neither is a file above the size limit).
struct FileReadError {
  std::error_code code;  // set for operating-system errors
  std::string message;   // set for our own refusals
};

// Reads a whole regular file of at most `max_bytes`. The file is opened without blocking and checked on the open
// descriptor, so a FIFO or a device named here fails at once instead of hanging, even if it replaced a regular
// file after an earlier check.
boost::system::result<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                                    std::size_t max_bytes);

// Replaces `path` with `contents` so that a reader sees the old file or the new one, never a part: the text goes
// to a temporary file (mode 0600) in the same folder, is flushed to disk and renamed over `path`. Missing folders
// are created with mode 0700; existing ones are left as they are.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents);

}  // namespace qm
