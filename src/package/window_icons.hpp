#pragma once
// The window's icon at several sizes, PNG files made from data/icons/com.quillmarsh.app.svg at build time.
#include <span>

namespace qm::package {

struct IconImage {
  int size;  // width and height in pixels
  std::span<const unsigned char> png;
};

std::span<const IconImage> window_icons();

}  // namespace qm::package
