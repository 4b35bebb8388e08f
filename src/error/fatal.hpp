#pragma once
#include <string_view>

namespace qm {

// Ends the process at once for a failure that must not happen: the message goes to standard error and
// the process terminates without unwinding, running no destructor and saving nothing.
[[noreturn]] void fatal(std::string_view message) noexcept;

// Makes a failed allocation end the process through `fatal` instead of throwing.
void install_fatal_new_handler() noexcept;

}  // namespace qm
