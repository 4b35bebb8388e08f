// Version precedence, the manifest reader, and minisign keys and signatures made by a test key of this run.
#include <gtest/gtest.h>

#include <set>

#include "error/app_error.hpp"
#include "kube/text.hpp"
#include "support/update_signing.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/offers.hpp"
#include "update/version.hpp"

namespace qm::update {
namespace {

using test::TestSigningKey;

// Feeds texts and keys straight to the version parser, the manifest reader, the minisign code and
// the offer store, with no network or files involved. The refusal tables for manifests, keys and
// signatures compare the displayed error, so its wording is part of what is tested. In the
// signature tests a TestSigningKey signs some bytes, parse_public_key and parse_signature read
// back what it made, and verify joins the two. verify must get the bytes that were signed: the
// Blake2b hash of the file for a prehashed signature, the file itself otherwise.
TEST(UpdateVersion, OnlyAStrictlyHigherPrecedenceIsNewer) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // Numbers compare as numbers: 0.10.0 is over 0.9.9 and rc.10 over rc.9, though text order would
  // say the opposite. A pre-release ranks below its release, rc below the longer rc.1, and a word
  // such as beta above a number. Build metadata does not count, so 0.2.3+build.9 equals 0.2.3 and
  // is not newer.
  const Case cases[] = {
      {"0.2.4", "0.2.3", true},          {"0.2.3", "0.2.3", false},          {"0.2.2", "0.2.3", false},
      {"0.10.0", "0.9.9", true},         {"1.0.0", "0.99.99", true},         {"0.2.3", "0.2.3-rc.1", true},
      {"0.2.3-rc.1", "0.2.3", false},    {"0.2.3-rc.2", "0.2.3-rc.1", true}, {"0.2.3-rc.10", "0.2.3-rc.9", true},
      {"0.2.3-rc", "0.2.3-rc.1", false}, {"0.2.3-beta", "0.2.3-1", true},    {"0.2.3+build.9", "0.2.3", false},
      {"0.2.4-alpha", "0.2.3", true},
  };
  for (const Case& c : cases) {
    auto candidate = parse_version(c.candidate), current = parse_version(c.current);
    // Both results are dereferenced next, so a text that does not parse has to end the test here.
    ASSERT_TRUE(candidate && current) << c.candidate << " / " << c.current;
    EXPECT_EQ(newer_than(*candidate, *current), c.newer) << c.candidate << " over " << c.current;
  }
}

TEST(UpdateVersion, TextsThatAreNotVersionsAreRefused) {
  // Near misses: too few or too many numbers, leading zeros (01.2.3 and -01), empty identifiers
  // after a dash, a plus or between dots, spaces that must not be trimmed, a letter outside ASCII,
  // and a twenty-digit number that is too large for 64 bits.
  for (const char* text : {"", "1", "1.2", "v1.2.3", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-rc..1", "1.2.3-01", "1.2.3+",
                           "1.-2.3", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0", "1.2.3-ä"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
}

// Two platforms with different values show that each entry keeps its own url and signature. The
// member "later" stands for one this reader does not know, which must not make it fail.
constexpr std::string_view good_manifest = R"({"version":"0.2.4","notes":"Faster tables","date":"2026-12-01T00:00:00Z",
  "platforms":{"linux-x86_64":{"url":"https://updates.example/q-0.2.4","signature":"sig"},
               "linux-aarch64":{"url":"https://updates.example/q-0.2.4-arm","signature":"sig2"}},
  "later":"ignored"})";

TEST(UpdateManifest, ReadsEveryMember) {
  auto manifest = parse_manifest(good_manifest);
  ASSERT_TRUE(manifest) << display_app_error(manifest.error());
  EXPECT_EQ(manifest->version_text, "0.2.4");
  EXPECT_EQ(manifest->notes, "Faster tables");
  EXPECT_EQ(manifest->date, "2026-12-01T00:00:00Z");
  ASSERT_EQ(manifest->platforms.size(), 2u);
  EXPECT_EQ(manifest->platforms.at("linux-aarch64").url, "https://updates.example/q-0.2.4-arm");
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").signature, "sig");
  // Missing notes read as an empty text, and an empty platforms object is accepted; leaving
  // platforms out altogether is refused, as the next test shows.
  auto minimal = parse_manifest(R"({"version":"1.0.0","platforms":{}})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->notes, "");
  EXPECT_TRUE(minimal->platforms.empty());
}

TEST(UpdateManifest, RefusalsSayWhatIsWrong) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Each object is sound apart from the member its error names. The last text is one byte over the
  // limit and consists of spaces, so it is not JSON either: the expected message requires the size
  // to be checked before the parsing.
  const Case cases[] = {
      {"", "the update manifest is not JSON"},
      {"[1]", "the update manifest is not a JSON object"},
      {R"({"platforms":{}})", "the update manifest has no version"},
      {R"({"version":2,"platforms":{}})", "the update manifest has a member \"version\" that is not a text"},
      {R"({"version":"latest","platforms":{}})",
       "the update manifest has a version that is not a version number: \"latest\""},
      {R"({"version":"1.0.0"})", "the update manifest has no platforms"},
      {R"({"version":"1.0.0","platforms":[]})", "the update manifest has platforms that are not an object"},
      {R"({"version":"1.0.0","notes":5,"platforms":{}})",
       "the update manifest has a member \"notes\" that is not a text"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":"x"}})",
       "the update manifest has an entry for linux-x86_64 that is not an object"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "the update manifest has no url for linux-x86_64"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"http://plain/q","signature":"s"}}})",
       "the update manifest has a url for linux-x86_64 that is not https"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/q"}}})",
       "the update manifest has no signature for linux-x86_64"},
      {std::string(manifest_size_limit + 1, ' '), "the update manifest is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    auto manifest = parse_manifest(c.text);
    // The text is cut for the log because one case is over 1 MiB long.
    ASSERT_FALSE(manifest) << c.text.substr(0, 80);
    // Comparing the start alone leaves room for detail that the error may add after it.
    EXPECT_TRUE(display_app_error(manifest.error()).starts_with(c.error))
        << display_app_error(manifest.error()) << "\n  expected: " << c.error;
  }
}

TEST(UpdateManifest, DeepNestingIsRefusedNotRecursed) {
  // About 100 KB, so the size limit does not refuse it first. A reader that called itself for each
  // bracket could run out of stack and take the whole test process down, so reaching the
  // expectation is half of the test.
  std::string deep = R"({"version":"1.0.0","platforms":{},"x":)" + std::string(100000, '[');
  EXPECT_FALSE(parse_manifest(deep));
}

TEST(Minisign, ASignatureOfTheFileVerifiesInBothForms) {
  TestSigningKey signer;
  auto key = parse_public_key(signer.public_key_base64());
  ASSERT_TRUE(key) << display_app_error(key.error());
  const std::string file = "the new program\n";
  for (bool prehashed : {true, false}) {
    auto signature = parse_signature(signer.sign(file, {.prehashed = prehashed}));
    ASSERT_TRUE(signature) << display_app_error(signature.error());
    // The form is read from the signature text itself, which lets a caller decide from it whether
    // to hash the file or keep it whole.
    EXPECT_EQ(signature->prehashed, prehashed);
    EXPECT_EQ(signature->key_id, key->key_id);
    EXPECT_EQ(signature->trusted_comment, "timestamp:1765000000\tfile:quillmarsh");
    std::string signed_bytes = file;
    if (prehashed) {
      Blake2b512 hash;
      hash.update(file.substr(0, 5));  // in pieces, as a download arrives
      hash.update(file.substr(5));
      auto digest = hash.finish();
      signed_bytes.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    auto verified = verify(*key, *signature, signed_bytes);
    EXPECT_TRUE(verified) << display_app_error(verified.error());
    // One byte more must fail, which shows that the success above depends on the content.
    EXPECT_FALSE(verify(*key, *signature, signed_bytes + "x")) << "prehashed " << prehashed;
  }
}

TEST(Minisign, EachBrokenPartIsNamed) {
  TestSigningKey signer, other;
  auto key = parse_public_key(signer.public_key_base64());
  ASSERT_TRUE(key);
  const std::string file = "payload";
  // sign without options makes the prehashed form, so verify is given the 64-byte hash in all
  // three cases below.
  auto hash_of = [](std::string_view bytes) {
    Blake2b512 hash;
    hash.update(bytes);
    auto digest = hash.finish();
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
  };
  // Another key: its id differs, so the signature is refused before any arithmetic.
  auto foreign = parse_signature(other.sign(file));
  ASSERT_TRUE(foreign);
  auto refused = verify(*key, *foreign, hash_of(file));
  ASSERT_FALSE(refused);
  // The key ids that follow belong to keys made in this run, so the text after this point cannot
  // be fixed.
  EXPECT_TRUE(display_app_error(refused.error()).starts_with("the update signature was made with another key (key id "))
      << display_app_error(refused.error());
  // The right key over other content.
  auto other_file = parse_signature(signer.sign("other payload"));
  ASSERT_TRUE(other_file);
  refused = verify(*key, *other_file, hash_of(file));
  ASSERT_FALSE(refused);
  EXPECT_EQ(display_app_error(refused.error()), "the update signature does not match the download");
  // A trusted comment changed after signing.
  std::string text = signer.sign(file);
  // Both texts are 15 characters long and the count must match the one searched for. The signature
  // lines stay as they were, so the text still parses and the change comes to light in verify.
  text.replace(text.find("file:quillmarsh"), 15, "file:other-name");
  auto changed = parse_signature(text);
  ASSERT_TRUE(changed);
  refused = verify(*key, *changed, hash_of(file));
  ASSERT_FALSE(refused);
  EXPECT_EQ(display_app_error(refused.error()),
            "the update signature has a trusted comment that does not match its global signature");
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefused) {
  TestSigningKey signer;
  const std::string good = signer.sign("x");
  // Gives line `index`, counted from 0, without its newline: untrusted comment, signature, trusted
  // comment, global signature. Keep the index within 0 to 3, since a search that finds no further
  // newline gives npos, and npos + 1 is 0, the top of the text again.
  auto line = [&](int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start);
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // substr(4) drops four base64 characters, which is three whole bytes, so the line still decodes
  // but comes out too short. "XX" with 72 more bytes has the full 74 of a minisign signature (2
  // algorithm, 8 key id, 64 signature), leaving the algorithm as the sole fault.
  const Case signatures[] = {
      {"", "the update signature is not a minisign signature (four lines)"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n",
       "the update signature is not a minisign signature (four lines)"},
      {"comment\n" + line(1) + "\n" + line(2) + "\n" + line(3),
       "the update signature does not start with an untrusted comment"},
      {line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3),
       "the update signature has a signature line that does not read"},
      {line(0) + "\n" + kube::base64_encode("XX" + std::string(72, 'a')) + "\n" + line(2) + "\n" + line(3),
       "the update signature uses an unknown algorithm"},
      {line(0) + "\n" + line(1) + "\ncomment: x\n" + line(3), "the update signature has no trusted comment"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3).substr(4),
       "the update signature has a global signature line that does not read"},
  };
  for (const Case& c : signatures) {
    auto parsed = parse_signature(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(display_app_error(parsed.error()), c.error);
  }
  // Windows line ends read as well.
  std::string crlf;
  // The last line gets its line end too. A carriage return left on a base64 line would be a
  // foreign character in it.
  for (int i = 0; i < 4; ++i) crlf += line(i) + "\r\n";
  EXPECT_TRUE(parse_signature(crlf));

  const std::string key_file = signer.public_key_file();
  // Takes what follows the comment line, without the final newline. For "c\nK\n" the first newline
  // is at 1 and the size is 4, so this is substr(2, 1), "K". It relies on the key file ending in
  // exactly one newline.
  const std::string key_line = key_file.substr(key_file.find('\n') + 1, key_file.size() - key_file.find('\n') - 2);
  // A configured key is the base64 text of a whole two-line key file, so the key line encoded
  // alone is refused. "Ed" with 30 bytes is shorter than the 42 of a minisign key, while "Xx" with
  // 40 has the right length but the wrong algorithm; both give the same message.
  const Case keys[] = {
      {"not base64!", "the update public key is not base64 text"},
      {kube::base64_encode(key_line),
       "the update public key is not a minisign public key file (a comment line and a key line)"},
      {kube::base64_encode("untrusted comment: k\n" + kube::base64_encode("Ed" + std::string(30, 'k')) + "\n"),
       "the update public key has a key line that is not an Ed25519 minisign key"},
      {kube::base64_encode("untrusted comment: k\n" + kube::base64_encode("Xx" + std::string(40, 'k')) + "\n"),
       "the update public key has a key line that is not an Ed25519 minisign key"},
  };
  for (const Case& c : keys) {
    auto parsed = parse_public_key(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(display_app_error(parsed.error()), c.error);
  }
}

// The bytes are printed last to first in capital hex digits: 0x01 comes first in the id and ends
// the text.
TEST(Minisign, KeyIdsReadAsMinisignPrintsThem) {
  EXPECT_EQ(key_id_text(KeyId{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}), "EFCDAB8967452301");
}

TEST(UpdateOffers, EarlierHandlesStayValidForALaterRetryAndOneDownloadRunsAtATime) {
  Offers offers;
  std::vector<std::uint64_t> handles;
  for (int i = 0; i < 20; ++i) handles.push_back(offers.add(Update{.version = "0.2." + std::to_string(i)}));
  // A set drops duplicates, so the sizes agree just when all twenty handles differ.
  EXPECT_EQ(std::set<std::uint64_t>(handles.begin(), handles.end()).size(), handles.size()) << "handles are unique";
  // Handle 3 is the newest one dropped and handle 4, below, the oldest one kept, so these two pin
  // the store at its latest sixteen offers.
  EXPECT_FALSE(offers.find(handles[3])) << "only the latest offers are kept";
  for (int i = 4; i < 20; ++i) {
    auto found = offers.find(handles[i]);
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(found->version, "0.2." + std::to_string(i));
  }
  EXPECT_FALSE(offers.find(0));
  EXPECT_TRUE(offers.begin_download());
  // A second download is turned away while the first holds the place; end_download must run before
  // another can begin.
  EXPECT_FALSE(offers.begin_download());
  offers.end_download();
  EXPECT_TRUE(offers.begin_download());
}

}  // namespace
}  // namespace qm::update
