#pragma once
// What the process does first at start, before any thread or file exists.

namespace qm::platform {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that the first file or socket the
// program opens can never become its standard output or error. Returns false when /dev/null cannot be opened.
bool make_standard_descriptors_valid() noexcept;

// A write to a closed socket or pipe fails with EPIPE instead of ending the process.
void ignore_sigpipe() noexcept;

}  // namespace qm::platform
