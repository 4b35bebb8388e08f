#pragma once
// Memory for parsing texts one after another: the pages of a list, the lines of a watch. A parsed text holds many
// small values (hundreds of thousands for a page of a list): they come from one arena that is given back at once,
// and the arena's first block is kept from text to text, since fresh memory for every text costs a page fault per
// 4 KiB touched.
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/storage_ptr.hpp>

#include <cstddef>
#include <memory>
#include <optional>

namespace qm {

class JsonArena {
 public:
  // Memory for the values of one parse of `text_size` bytes of text. Everything taken from the previous call's
  // memory must be gone by then.
  boost::json::storage_ptr for_text(std::size_t text_size) {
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
