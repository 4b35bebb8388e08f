// kubectl as the oracle of YAML reading: it reads a file offline with `label --local` and prints JSON.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/json.hpp"
#include "codec/text_decoding.hpp"
#include "codec/text_shapes.hpp"
#include "codec/yaml.hpp"

namespace {

namespace json = boost::json;

// An absolute path keeps PATH from choosing another binary. The fixture checks this path before a
// test runs, and kubectl_reads puts the same one into its shell command, so both must go on using
// this constant.
constexpr const char* kubectl = "/usr/bin/kubectl";

// The object kubectl read from `yaml`, as JSON, or null when kubectl failed.
json::value kubectl_reads(const std::string& yaml) {
  // The array must be writable: mkstemps replaces the six X characters in place with a unique
  // name. Its second argument is the length of the suffix to leave alone, 5 for ".yaml", and has
  // to change along with that suffix.
  char path[] = "/tmp/qm-yaml-oracle-XXXXXX.yaml";
  // The descriptor only reserves the name and is closed at once. The text is then written through
  // a temporary ofstream, which is flushed and closed at the end of its statement, so the file is
  // complete before kubectl opens it.
  int fd = ::mkstemps(path, 5);
  if (fd < 0) return nullptr;
  ::close(fd);
  { std::ofstream(path, std::ios::binary) << yaml; }
  // An empty KUBECONFIG keeps the settings of the machine's user out of the result. Sending stderr
  // into the pipe puts kubectl's own message into `output`, where it fails to parse as JSON and is
  // shown in the test failure. The label exists only to give the command something to do: it lands
  // in the object's metadata, which is why the tests compare nothing but `data` or `spec`.
  std::string command =
      std::string("KUBECONFIG=/dev/null ") + kubectl + " label --local -o json -f " + path + " qm-oracle=yes 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appending exactly the `n` bytes read matters because fread adds no terminator and the last
    // chunk is usually shorter than the buffer. A result of 0 means end of output or a read error,
    // and ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  // pclose has waited for kubectl to exit, so nothing reads the file any more. Removing it before
  // the parse means that the early return below leaves no file behind.
  std::filesystem::remove(path);
  auto parsed = qm::json_parse(output);
  if (!parsed) {
    // This failure is not fatal, so the function can still return a value. Callers must test the
    // result with is_object() before they look inside it, since null is what they get here and
    // when no temporary file could be made.
    ADD_FAILURE() << "kubectl said: " << output;
    return nullptr;
  }
  return *parsed;
}

// Writes the texts as the data of a ConfigMap and expects kubectl to read each back unchanged.
void expect_kubectl_reads_back(const std::vector<std::string>& texts) {
  json::object data;
  // The keys are built from the index (k0, k1, ...), which keeps them plain words whatever the
  // text is and lets two equal texts stand side by side. The read loop below rebuilds the same
  // names.
  for (std::size_t i = 0; i < texts.size(); ++i) data["k" + std::to_string(i)] = json::string(texts[i]);
  json::value object = {{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "x"}}}, {"data", data}};
  auto yaml = qm::yaml_write(object);
  ASSERT_TRUE(yaml.has_value());
  json::value read = kubectl_reads(*yaml);
  ASSERT_TRUE(read.is_object());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The text goes into the trace as compact JSON, so that line breaks and control characters
    // show up as escapes in the failure message.
    SCOPED_TRACE("text #" + std::to_string(i) + ": " + qm::json_compact(json::string(texts[i])));
    const json::value* value = read.at("data").as_object().if_contains("k" + std::to_string(i));
    ASSERT_NE(value, nullptr);
    // The comparison is between JSON values and so includes the kind: had the writer left 12345 or
    // true without quotes, kubectl would return a number or a boolean, and that does not equal the
    // string.
    EXPECT_EQ(*value, json::value(json::string(texts[i])));
  }
}

class YamlKubectlOracle : public testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest leave out the test body, so a missing kubectl is
  // reported once per test as a failure, not as a skip, and no command is run.
  void SetUp() override {
    // An oracle that is missing must not read as agreement: scripts/setup.sh installs kubectl.
    ASSERT_EQ(::access(kubectl, X_OK), 0) << "kubectl is not installed at " << kubectl;
  }
};

// Every text our writer puts out reads back, in kubectl, as the same text.
TEST_F(YamlKubectlOracle, KubectlReadsOurTextsBackUnchanged) {
  // The first entries would turn into a number, boolean, null, date or merge key if written plain.
  // Then come blanks and indicator characters that change the syntax, followed by line breaks in
  // different positions, which decide the block style, and characters that need an escape. The
  // last ones go back to number-like forms, some of which YAML versions read differently, such as
  // 0o17.
  const std::vector<std::string> texts = {"12345",
                                          "true",
                                          "on",
                                          "y",
                                          "n",
                                          "Yes",
                                          "0644",
                                          "0x1F",
                                          "1_000",
                                          "1e3",
                                          ".5",
                                          "-1",
                                          ".inf",
                                          "12:30",
                                          "2024-01-01",
                                          "2024-01-01T10:00:00Z",
                                          "",
                                          "~",
                                          "null",
                                          "<<",
                                          " lead",
                                          "trail ",
                                          "a: b",
                                          "x #y",
                                          "x#y",
                                          "-x",
                                          "*x",
                                          "&a",
                                          "!tag",
                                          "%x",
                                          "@x",
                                          "`x",
                                          "abc:",
                                          "...",
                                          "---",
                                          "it's",
                                          "'q'",
                                          "\"dq\"",
                                          "héllo ✓ 日本",
                                          std::string(200, 'w'),
                                          "multi\nline",
                                          "ends\n",
                                          "two\n\n",
                                          "a\n\nb",
                                          " lead\nx\n",
                                          "\nstarts",
                                          "l1\nl2 \nl3",
                                          "a\tb",
                                          "line\r\nnext",
                                          "bell\x07",
                                          "\xEF\xBB\xBFx",
                                          "a\xE2\x80\xA8z",
                                          "# not a comment\n---\n",
                                          "[a, b]",
                                          "{a: 1}",
                                          "a,b",
                                          "?x",
                                          "? x",
                                          "|",
                                          ">",
                                          "=",
                                          "0b101",
                                          "+12",
                                          "1.2.3",
                                          "08",
                                          "0o17"};
  expect_kubectl_reads_back(texts);
}

// The texts the writer's fuzz target keeps (fuzz/corpus/yaml_round_trip: the inputs that reached new code in the
// writer, and the ones that once broke it), written by us and read by kubectl: each reads back unchanged.
TEST_F(YamlKubectlOracle, KubectlReadsTheWriterCorpusBackUnchanged) {
  // The source directory is a string literal set at build time and joined to the path by the
  // compiler, so the test finds the corpus from any working directory. The iterator throws if the
  // directory does not exist.
  const std::filesystem::path corpus = QM_SOURCE_DIR "/fuzz/corpus/yaml_round_trip";
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The writer refuses text that is not valid UTF-8, and because all texts go into one object, a
    // single such input would make the whole write fail. Those inputs are left out here.
    if (qm::is_valid_utf8(text)) texts.push_back(std::move(text));
  }
  // Directory order is unspecified. Sorting gives each text a stable number, so "text #7" in a
  // failure names the same text on the next run with the same corpus.
  std::sort(texts.begin(), texts.end());
  // With an empty list the comparison would pass without checking a thing. The lower bound turns a
  // corpus that has been emptied or moved into a failure.
  ASSERT_GE(texts.size(), 20u) << "the corpus holds texts";
  expect_kubectl_reads_back(texts);
}

// Every text shape, at every place a value can stand in an object, reads back unchanged in kubectl (one run of
// kubectl reads them all).
TEST_F(YamlKubectlOracle, KubectlReadsEveryTextShapeBackFromEveryPlace) {
  const auto shapes = qm::test::text_shapes();
  // A made-up API group and kind leave `spec` free to nest as it likes, whereas the `data` of a
  // ConfigMap is a flat map of strings.
  json::value object = {{"apiVersion", "example.com/v1"},
                        {"kind", "Thing"},
                        {"metadata", {{"name", "x"}}},
                        {"spec", qm::test::texts_in_every_place(shapes)}};
  auto yaml = qm::yaml_write(object);
  ASSERT_TRUE(yaml.has_value());
  json::value read = kubectl_reads(*yaml);
  ASSERT_TRUE(read.is_object());
  const json::value* spec = read.as_object().if_contains("spec");
  ASSERT_NE(spec, nullptr);
  // Comparing with an empty list, instead of testing for emptiness, makes GoogleTest print the
  // places that were misread.
  EXPECT_EQ(qm::test::misread_places(*spec, shapes), std::vector<std::string>{});
}

// Our reader resolves every scalar as kubectl does (keys aside: ours keep their text).
TEST_F(YamlKubectlOracle, WeReadScalarsAsKubectlDoes) {
  // These entries are raw YAML source, not texts: quotes, tags and comments are part of them. The
  // continuation lines of the block scalars carry four spaces because they must be indented deeper
  // than their keys, which stand at two.
  const std::vector<std::string> scalars = {"0644",
                                            "0o17",
                                            "0x1F",
                                            "-0x10",
                                            "0b101",
                                            "1_000",
                                            "+12",
                                            "08",
                                            "9223372036854775807",
                                            "9223372036854775808",
                                            "-9223372036854775808",
                                            "18446744073709551616",
                                            "1e3",
                                            ".5",
                                            "-1.25",
                                            "1e400",
                                            "1e-400",
                                            "yes",
                                            "On",
                                            "y",
                                            "TRUE",
                                            "no",
                                            "off",
                                            "n",
                                            "tRUE",
                                            "~",
                                            "Null",
                                            "",
                                            "12:30",
                                            "12:30:45",
                                            "2024-01-01",
                                            "2024-01-01T10:00:00Z",
                                            "2024-1-2",
                                            "1.2.3",
                                            "'yes'",
                                            "\"0644\"",
                                            "!!str 12",
                                            "!!int '12'",
                                            "!!float 1",
                                            "|-\n    a\n    b",
                                            ">\n    a\n    b\n",
                                            "\"a\\tb\\u00e9\"",
                                            "'it''s'",
                                            "plain text # comment",
                                            "0x",
                                            "0b",
                                            "1e",
                                            "1_",
                                            "_1",
                                            "0.",
                                            "+.5",
                                            "-.5e-3",
                                            "1E+2",
                                            "0xFFFFFFFFFFFFFFFF",
                                            "-0",
                                            "+0x1F",
                                            "+0"};
  // The document is put together by hand and does not pass through yaml_write, so the writer
  // cannot quote the scalars and both readers see the very same bytes.
  std::string yaml = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: x\ndata:\n";
  for (std::size_t i = 0; i < scalars.size(); ++i) yaml += "  k" + std::to_string(i) + ": " + scalars[i] + "\n";
  json::value theirs = kubectl_reads(yaml);
  ASSERT_TRUE(theirs.is_object());
  auto ours = qm::yaml_read_documents(yaml);
  ASSERT_TRUE(ours.has_value()) << qm::display_app_error(ours.error());
  ASSERT_EQ(ours->size(), 1u);
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    SCOPED_TRACE("scalar: " + scalars[i]);
    std::string key = "k" + std::to_string(i);
    const json::value* their_value = theirs.at("data").as_object().if_contains(key);
    ASSERT_NE(their_value, nullptr);
    const json::value& our_value = ours->front().at("data").at(key);
    // The reader yields an unsigned value for integers from 2^63 up to 2^64 - 1. For
    // 0xFFFFFFFFFFFFFFFF ours is 18446744073709551615 and the nearest double is
    // 18446744073709551616, so the JSON texts could differ. Converting both sides to double rounds
    // them alike.
    if (our_value.is_uint64()) {
      // Past the int64 range kubectl keeps the nearest double; we keep the exact integer.
      ASSERT_TRUE(their_value->is_number());
      EXPECT_EQ(our_value.to_number<double>(), their_value->to_number<double>());
      continue;
    }
    // Compare the JSON texts: kubectl writes 1e3 as 1000, and so do we.
    EXPECT_EQ(qm::json_compact(our_value), qm::json_compact(*their_value));
  }
}

}  // namespace
