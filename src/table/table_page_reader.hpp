#pragma once
// One Table answer of a list, read as its bytes arrive. Only what rows are built from is kept: the answer's kind,
// its list metadata, its column definitions, and of each row its cells and the five members of its object's
// metadata a row reads (name, namespace, uid, creationTimestamp, deletionTimestamp). Everything else, most of the
// bytes of a page (managed fields, labels, annotations, owner references), is checked as JSON and let go, so a page
// costs neither the memory nor the time of building all of it.
//
// The kept value reads exactly as the whole answer would for every member named above, duplicates included (the
// last one wins). The list metadata comes first in a server's answer, so its continue token is known long before
// the rows are in: the next page can be asked for while this one is still arriving.
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace qm::table {

class TablePageReader {
 public:
  // The kept values take their memory from `storage`, which must outlive the value `finish` gives.
  explicit TablePageReader(boost::json::storage_ptr storage = {});
  ~TablePageReader();
  TablePageReader(TablePageReader&&) noexcept;
  TablePageReader& operator=(TablePageReader&&) noexcept;

  // Reads the next bytes of the answer. An error is the client's decoding error, with the line and column where
  // reading stopped: the one reading the whole answer at once gives when it came in one piece (a token cut between
  // two pieces can be found broken later, and for another reason); every later call fails the same way.
  Result<void> write(std::string_view bytes);
  // The answer has ended: the value kept of it.
  Result<boost::json::value> finish();

  // Once the answer has said it is a Table and its list metadata is complete: the continue token (none on the last
  // page). Nothing before. A later duplicate of either member can still change the answer; `finish` decides.
  std::optional<std::optional<std::string>> early_continue() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qm::table
