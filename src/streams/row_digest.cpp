#include "streams/row_digest.hpp"

#include <openssl/evp.h>

#include <cstdint>

#include "error/fatal.hpp"

namespace qm::streams {

namespace {

// The digest every batcher uses, fetched once: an implicit fetch at each use costs more than hashing a row.
const EVP_MD* sha256() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) fatal("SHA-256 is not available from the crypto library");
  return md;
}

void append_length(std::string& out, std::uint64_t length) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((length >> (8 * i)) & 0xff);
}

// A length before every text keeps fields apart: ("ab", "c") and ("a", "bc") frame differently.
void append_text(std::string& out, std::string_view text) {
  append_length(out, text.size());
  out += text;
}

void append_optional(std::string& out, const std::optional<std::string>& text) {
  out += text ? '\1' : '\0';
  if (text) append_text(out, *text);
}

}  // namespace

void RowDigester::FreeContext::operator()(evp_md_ctx_st* context) const noexcept { EVP_MD_CTX_free(context); }

RowDigester::RowDigester() : context_(EVP_MD_CTX_new()) {
  if (!context_) fatal("out of memory for a digest context");
}

RowDigester::~RowDigester() = default;

RowDigest RowDigester::operator()(const TableRow& row) {
  scratch_.clear();
  append_text(scratch_, row.uid);
  append_text(scratch_, row.name);
  append_optional(scratch_, row.namespace_);
  append_optional(scratch_, row.created);
  append_length(scratch_, row.cells.size());
  for (const auto& cell : row.cells) append_text(scratch_, cell);
  scratch_ += static_cast<char>(row.health);
  RowDigest digest{};
  unsigned int size = 0;
  if (EVP_DigestInit_ex2(context_.get(), sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context_.get(), scratch_.data(), scratch_.size()) != 1 ||
      EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1 || size != digest.size()) {
    fatal("SHA-256 of a row failed");
  }
  return digest;
}

}  // namespace qm::streams
