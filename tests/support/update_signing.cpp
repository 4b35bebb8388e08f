/*
 * Makes an Ed25519 key pair and writes minisign-format text with it. The constructor creates the
 * key and a random id, and both the public key file and the signatures carry that id, so a
 * verifier can match them. sign() goes through raw_signature twice: once for the file or its hash,
 * and once to bind the trusted comment to that signature.
 */
#include "support/update_signing.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include "kube/text.hpp"

namespace qm::test {

namespace {
std::string bytes_of(const std::uint8_t* data, std::size_t size) { return {reinterpret_cast<const char*>(data), size}; }
}  // namespace

TestSigningKey::TestSigningKey() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_) != 1) {
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("OpenSSL could not make an Ed25519 key");
  }
  EVP_PKEY_CTX_free(ctx);
  if (RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size())) != 1) throw std::runtime_error("no random bytes");
}

TestSigningKey::~TestSigningKey() { EVP_PKEY_free(key_); }

std::string TestSigningKey::public_key_file() const {
  std::array<std::uint8_t, 32> raw{};
  std::size_t size = raw.size();
  if (EVP_PKEY_get_raw_public_key(key_, raw.data(), &size) != 1) throw std::runtime_error("no raw public key");
  // The decoded line is 2 bytes of algorithm, 8 of key id and 32 of key: 42 bytes, or 56 base64
  // characters.
  std::string line = "Ed" + bytes_of(key_id_.data(), key_id_.size()) + bytes_of(raw.data(), raw.size());
  return "untrusted comment: minisign public key\n" + kube::base64_encode(line) + "\n";
}

// Encodes the whole file, comment line included, so the key inside is base64 twice over.
std::string TestSigningKey::public_key_base64() const { return kube::base64_encode(public_key_file()); }

std::string TestSigningKey::raw_signature(std::string_view message) const {
  std::array<std::uint8_t, 64> signature{};
  std::size_t size = signature.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The digest argument is null because Ed25519 does its own hashing, and OpenSSL signs with it
  // only through the one-shot EVP_DigestSign.
  bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) == 1 &&
            EVP_DigestSign(ctx, signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("OpenSSL could not sign");
  return bytes_of(signature.data(), size);
}

std::string TestSigningKey::sign(std::string_view file, const SignOptions& options) const {
  std::string message(file);
  // The signed message becomes the 64-byte BLAKE2b-512 hash, and the tag below must then be "ED";
  // "Ed" tells a verifier that the file itself was signed.
  if (options.prehashed) {
    std::array<std::uint8_t, 64> hash{};
    unsigned int size = 0;
    EVP_Digest(file.data(), file.size(), hash.data(), &size, EVP_blake2b512(), nullptr);
    message = bytes_of(hash.data(), size);
  }
  std::string signature = raw_signature(message);
  std::string line =
      std::string(options.prehashed ? "ED" : "Ed") + bytes_of(key_id_.data(), key_id_.size()) + signature;
  // Covers the bare 64 signature bytes followed by the comment, without tag or key id, so changing
  // the trusted comment breaks this second signature.
  std::string global = raw_signature(signature + options.trusted_comment);
  return "untrusted comment: signature from a test key\n" + kube::base64_encode(line) +
         "\ntrusted comment: " + options.trusted_comment + "\n" + kube::base64_encode(global) + "\n";
}

}  // namespace qm::test
