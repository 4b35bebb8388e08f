#pragma once
// The page's build output, embedded in the executable at build time (the generated source comes from
// scripts/embed-assets.mjs).
#include <cstddef>
#include <span>
#include <string_view>

namespace qm::package {

struct EmbeddedFile {
  std::string_view path;  // exact request path, e.g. "/assets/index-Cwx0Kumr.js"
  std::string_view mime;
  std::span<const unsigned char> stored;  // Brotli-compressed content
  std::size_t plain_size;
};

// Sorted by path.
std::span<const EmbeddedFile> embedded_files();
// One "'sha256-...'" source expression per embedded script file, of its plain content.
std::span<const std::string_view> script_hashes();

}  // namespace qm::package
