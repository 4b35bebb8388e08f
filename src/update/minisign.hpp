#pragma once
// Minisign public keys and signatures, checked with OpenSSL's Ed25519 and BLAKE2b-512.
//
// A public key file is a comment line and a key line: base64 of "Ed", the 8-byte key id and the 32-byte key.
// A signature file has four lines: an untrusted comment; base64 of the algorithm ("Ed": the signature is over the
// file itself, "ED": over the file's BLAKE2b-512 hash), the key id and the 64-byte signature; "trusted comment: "
// and a text; base64 of the 64-byte global signature over the signature bytes followed by that text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace qm::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 hash of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the configured public key: the base64 text of a whole public key file.
Result<PublicKey> parse_public_key(std::string_view base64_file);
// Reads the text of a public key file itself.
Result<PublicKey> parse_public_key_file(std::string_view file);
// Reads the text of a signature file.
Result<Signature> parse_signature(std::string_view file);

// The key id as minisign prints it: 16 upper-case hexadecimal digits, last byte first.
std::string key_id_text(const KeyId& id);

// The BLAKE2b-512 hash of a file, computed as its bytes arrive.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;
  void update(std::string_view bytes);
  std::array<std::uint8_t, 64> finish();

 private:
  struct State;
  State* state_;
};

// Checks `signature` against `key`: the key ids, the signature over `signed_bytes` (the file's BLAKE2b-512 hash for
// a prehashed signature, else the whole file) and the global signature over the trusted comment. The error says
// which of them failed.
Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view signed_bytes);

}  // namespace qm::update
