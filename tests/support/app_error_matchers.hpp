/*
 * One assertion serves both kinds of value: overloads of error_of turn a result or a bare error
 * into an optional error, and the macro then either reports that there was none or compares the
 * display text.
 */
#pragma once
// EXPECT_APP_ERROR(stmt, text): `stmt` yields a failed qm::Result<T> (or a qm::AppError) whose display text is
// exactly `text`.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "error/app_error.hpp"
#include "error/result.hpp"

namespace qm::testing {

inline std::optional<AppError> error_of(const AppError& error) { return error; }

template <class T>
std::optional<AppError> error_of(const Result<T>& result) {
  // Success maps to nullopt, which the macro reports as a failure of the test.
  if (result.has_value()) return std::nullopt;
  return result.error();
}

}  // namespace qm::testing

// The statement runs once, and its error is copied into qm_error_, so a temporary result may be
// gone by the comparison.
#define EXPECT_APP_ERROR(stmt, text)                                                \
  do {                                                                              \
    const auto qm_error_ = ::qm::testing::error_of(stmt);                           \
    if (!qm_error_) {                                                               \
      ADD_FAILURE() << #stmt " succeeded; expected the error \"" << (text) << "\""; \
    } else {                                                                        \
      EXPECT_EQ(::qm::display_app_error(*qm_error_), (text)) << "from " #stmt;      \
    }                                                                               \
  } while (false)
