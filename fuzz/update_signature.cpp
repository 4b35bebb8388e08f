// Signature files from the update manifest and public key files, through their readers; a signature that reads is
// checked against a fixed key, which must never accept it.
#include "fuzz_check.hpp"
#include "update/minisign.hpp"

using qm::fuzz::require;

namespace {

// A public key only (its private half is unknown), so no input can carry a signature it accepts.
qm::update::PublicKey fixed_key() {
  qm::update::PublicKey key;
  for (std::size_t i = 0; i < key.key.size(); ++i) key.key[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm::fuzz::input_text(data, size);
  if (auto signature = qm::update::parse_signature(text)) {
    require(signature->trusted_comment.find('\n') == std::string::npos, "the trusted comment is one line");
    auto key = fixed_key();
    key.key_id = signature->key_id;  // past the key id check, into the arithmetic
    require(!qm::update::verify(key, *signature, text), "a key nobody holds accepts nothing");
  }
  if (auto key = qm::update::parse_public_key_file(text)) {
    require(qm::update::key_id_text(key->key_id).size() == 16, "a key id prints as 16 digits");
  }
  (void)qm::update::parse_public_key(text);
  return 0;
}
