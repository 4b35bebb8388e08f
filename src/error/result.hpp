#pragma once
#include <boost/system/result.hpp>

#include "error/app_error.hpp"

namespace qm {

template <class T>
using Result = boost::system::result<T, AppError>;

// Called by Result::value() on an error: throws std::runtime_error with the display text. Code that checks
// has_value() first (the normal way) never gets here.
[[noreturn]] void throw_exception_from_error(const AppError& error, const boost::source_location& location);

}  // namespace qm
