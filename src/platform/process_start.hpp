#pragma once
// What the process does first at start, before any thread or file exists.
#include <filesystem>

namespace qm::platform {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that the first file or socket the
// program opens can never become its standard output or error. Returns false when /dev/null cannot be opened.
bool make_standard_descriptors_valid() noexcept;

// A write to a closed socket or pipe fails with EPIPE instead of ending the process.
void ignore_sigpipe() noexcept;

// The file this process was started from, as it was at the first call (the program makes that call at start): once
// an update has replaced the file, the system names the old one "(deleted)", while the path still holds the new
// program. Empty when the system cannot say.
const std::filesystem::path& running_executable();

}  // namespace qm::platform
