#pragma once
// Memory for parsing the pages of a list one after another. A page holds hundreds of thousands of small values:
// they come from one arena that is given back at once, and the arena's first block is kept from page to page, since
// fresh memory for every page costs a page fault per 4 KiB touched.
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/storage_ptr.hpp>

#include <cstddef>
#include <memory>
#include <optional>

namespace qm {

class JsonPageArena {
 public:
  // Memory for the values of one parse of `text_size` bytes of text. Everything taken from the previous call's
  // memory must be gone by then.
  boost::json::storage_ptr next_page(std::size_t text_size) {
    resource_.reset();
    // Parsed values take a few times the room of their text.
    const std::size_t wanted = text_size * 6;
    if (wanted > size_) {
      block_ = std::make_unique_for_overwrite<unsigned char[]>(wanted);
      size_ = wanted;
    }
    resource_.emplace(block_.get(), size_);
    return boost::json::storage_ptr(&*resource_);
  }

 private:
  std::unique_ptr<unsigned char[]> block_;
  std::size_t size_ = 0;
  std::optional<boost::json::monotonic_resource> resource_;
};

}  // namespace qm
