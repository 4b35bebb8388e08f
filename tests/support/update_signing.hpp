#pragma once
// A minisign key pair made at test time with OpenSSL, and signature files made with it, so that no private key is
// ever kept with the tests.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qm::test {

class TestSigningKey {
 public:
  TestSigningKey();  // a fresh Ed25519 key with a random key id
  ~TestSigningKey();
  TestSigningKey(const TestSigningKey&) = delete;
  TestSigningKey& operator=(const TestSigningKey&) = delete;

  // The public key file's text, and its base64 (the form the program is configured with).
  std::string public_key_file() const;
  std::string public_key_base64() const;

  struct SignOptions {
    bool prehashed = true;
    std::string trusted_comment = "timestamp:1765000000\tfile:quillmarsh";
  };
  // The signature file's text for `file`.
  std::string sign(std::string_view file, const SignOptions& options) const;
  std::string sign(std::string_view file) const { return sign(file, SignOptions{}); }

 private:
  std::string raw_signature(std::string_view message) const;
  EVP_PKEY* key_ = nullptr;
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace qm::test
