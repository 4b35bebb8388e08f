#pragma once
// The fingerprint of what the page shows of a row: a SHA-256 over every shown field (lastRestart aside). The
// batcher keeps one per sent row instead of a copy of the row, which is a few hundred bytes; a changed row that
// kept the same fingerprint would never reach the page, so the hash must be one nobody can make collide.
#include <array>
#include <memory>
#include <string>

#include "rows/table_row.hpp"

struct evp_md_ctx_st;

namespace qm::streams {

using RowDigest = std::array<unsigned char, 32>;

class RowDigester {
 public:
  RowDigester();
  ~RowDigester();
  RowDigester(const RowDigester&) = delete;
  RowDigester& operator=(const RowDigester&) = delete;

  // Equal for two rows exactly when uid, name, namespace, created, cells (in order) and health are equal.
  RowDigest operator()(const TableRow& row);

 private:
  struct FreeContext {
    void operator()(evp_md_ctx_st* context) const noexcept;
  };
  std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
  std::string scratch_;  // the row's fields, each framed by its length, reused from row to row
};

}  // namespace qm::streams
