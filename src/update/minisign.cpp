/*
 * Reads minisign keys and signatures and checks them with OpenSSL. The parsers split a text into
 * lines, decode the base64 ones to an exact size and cut the bytes at fixed offsets; verify then
 * compares key ids and checks two Ed25519 signatures. verify does not look at `prehashed`: the
 * caller must do so, and for a prehashed signature feed the file to Blake2b512 and pass the bytes
 * of finish() as `signed_bytes`.
 */
#include "update/minisign.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "kube/text.hpp"

namespace qm::update {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// minisign's own bound on a comment line.
constexpr std::size_t max_comment = 8192;

AppError signature_error(std::string_view what) { return AppError::other("the update signature " + std::string(what)); }
AppError key_error(std::string_view what) { return AppError::other("the update public key " + std::string(what)); }

// The file's lines without their line ends ("\n", or "\r\n"); a final line feed adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", "a\n\n"
  // gives "a" and an empty line, and an empty text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    // Without a line feed `end` is npos and substr takes the rest, so an unterminated last line is
    // kept before the loop breaks.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A base64 line decoded to exactly `size` bytes.
std::optional<std::string> decoded_line(std::string_view line, std::size_t size) {
  // The decoder skips white space; a key or signature line holds none.
  if (line.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  auto bytes = kube::base64_decode(line);
  // The exact size is what keeps the callers' fixed offsets within range.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

// `bytes` must hold at least N characters; the index is not checked.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(bytes[i]);
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool ed25519_valid(const PublicKey& key, const std::array<std::uint8_t, 64>& signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // Ed25519 hashes internally, so the digest argument stays null and the message goes to
  // EVP_DigestVerify in one piece.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 because OpenSSL can also report an error as a negative number, which would
  // convert to true.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

// Two layers of base64: the outer one wraps the whole file, and the key line inside it is base64
// again.
Result<PublicKey> parse_public_key(std::string_view base64_file) {
  auto file = kube::base64_decode(base64_file);
  if (!file) return key_error("is not base64 text");
  return parse_public_key_file(*file);
}

Result<PublicKey> parse_public_key_file(std::string_view file) {
  auto lines = lines_of(file);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix) || lines[0].size() > max_comment) {
    return key_error("is not a minisign public key file (a comment line and a key line)");
  }
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key.
  auto bytes = decoded_line(lines[1], 42);
  if (!bytes || !bytes->starts_with("Ed")) return key_error("has a key line that is not an Ed25519 minisign key");
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

Result<Signature> parse_signature(std::string_view file) {
  auto lines = lines_of(file);
  if (lines.size() != 4) return signature_error("is not a minisign signature (four lines)");
  if (!lines[0].starts_with(untrusted_prefix) || lines[0].size() > max_comment) {
    return signature_error("does not start with an untrusted comment");
  }
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature.
  auto bytes = decoded_line(lines[1], 74);
  if (!bytes) return signature_error("has a signature line that does not read");
  Signature signature;
  std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
  // The two algorithm marks differ only in the case of the second letter, so the comparison must
  // stay case-sensitive; "Ed" leaves `prehashed` false.
  if (algorithm == "ED") signature.prehashed = true;
  else if (algorithm != "Ed") return signature_error("uses an unknown algorithm");
  copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*bytes).substr(10, 64));
  if (!lines[2].starts_with(trusted_prefix) || lines[2].size() > max_comment) {
    return signature_error("has no trusted comment");
  }
  // Kept without its prefix and line end, because the global signature covers exactly this text.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = decoded_line(lines[3], 64);
  if (!global) return signature_error("has a global signature line that does not read");
  copy_bytes(signature.global_signature, *global);
  return signature;
}

std::string key_id_text(const KeyId& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  // Walks from the last byte to the first: the bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    text += digits[*it >> 4];
    text += digits[*it & 15];
  }
  return text;
}

// Defined here so that the header needs no OpenSSL types.
struct Blake2b512::State {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
};

Blake2b512::Blake2b512() : state_(new State) {
  // Only a broken OpenSSL installation lacks BLAKE2b; finish() then yields a hash no signature matches.
  if (state_->ctx) EVP_DigestInit_ex(state_->ctx.get(), EVP_blake2b512(), nullptr);
}

// `state_` is an owning raw pointer; the deleted copy operations keep it from being freed twice.
Blake2b512::~Blake2b512() { delete state_; }

void Blake2b512::update(std::string_view bytes) {
  if (state_->ctx) EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

// Ends the hash: OpenSSL allows no further update or second finish on this context.
std::array<std::uint8_t, 64> Blake2b512::finish() {
  std::array<std::uint8_t, 64> hash{};
  unsigned int size = 0;
  if (state_->ctx) EVP_DigestFinal_ex(state_->ctx.get(), hash.data(), &size);
  return hash;
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view signed_bytes) {
  // Compared first so that a wrong key gets its own message instead of a plain mismatch. The id is
  // only a label; the signature checks below decide.
  if (signature.key_id != key.key_id) {
    return signature_error("was made with another key (key id " + key_id_text(signature.key_id) + ", expected " +
                           key_id_text(key.key_id) + ")");
  }
  if (!ed25519_valid(key, signature.signature, signed_bytes)) return signature_error("does not match the download");
  // The 64 raw signature bytes followed directly by the comment text, which ties the comment to
  // this one signature.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (!ed25519_valid(key, signature.global_signature, global_message)) {
    return signature_error("has a trusted comment that does not match its global signature");
  }
  return {};
}

}  // namespace qm::update
