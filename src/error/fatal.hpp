#pragma once
#include <string_view>

namespace qm {

// The exit status of a fatal failure, the one an abort gives.
inline constexpr int fatal_status = 134;

// Ends the process at once for a failure that must not happen: the message goes to standard error and
// the process terminates with `status`, without unwinding, running no destructor and saving nothing.
[[noreturn]] void fatal(std::string_view message, int status = fatal_status) noexcept;

// Makes a failed allocation end the process through `fatal` instead of throwing.
void install_fatal_new_handler() noexcept;

}  // namespace qm
