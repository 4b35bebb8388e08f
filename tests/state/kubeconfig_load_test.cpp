/*
 * Runs load_kubeconfigs on real files: the cases write into a temporary home, name paths through
 * the variable or the extra list or leave them to the .kube scan, and check both halves of the
 * result. The report holds contexts, files and error lines; merged.config holds the combined
 * configuration. Files are taken in candidate order, which decides who supplies a name that occurs
 * twice. The scan passes over unsuitable files quietly, while a named file that exists but cannot
 * be used gets an error line.
 */
#include "state/kubeconfig.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "codec/json.hpp"
#include "state/temp_folder.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// A kubeconfig with one context per name, each with its own cluster and user named after it.
std::string kubeconfig(std::initializer_list<std::string_view> contexts, std::string_view current = "",
                       std::string_view server = "https://127.0.0.1:6443") {
  std::string text = "apiVersion: v1\nkind: Config\n";
  // Without a current context the key is left out, which is not the same as an empty value.
  if (!current.empty()) text += "current-context: " + std::string(current) + "\n";
  text += "clusters:\n";
  for (auto name : contexts) {
    text += "- name: " + std::string(name) + "-cluster\n  cluster:\n    server: " + std::string(server) + "\n";
  }
  text += "users:\n";
  for (auto name : contexts) text += "- name: " + std::string(name) + "-user\n  user:\n    token: t\n";
  text += "contexts:\n";
  for (auto name : contexts) {
    text += "- name: " + std::string(name) + "\n  context:\n    cluster: " + std::string(name) +
            "-cluster\n    user: " + std::string(name) + "-user\n";
  }
  return text;
}

// Puts a zero byte after each character, which gives correct UTF-16LE for ASCII input alone.
std::string utf16le_with_mark(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// A temporary home with a .kube folder, and the sources a load would take from such an environment.
struct Home {
  test::TempFolder dir;
  fs::path kube() const { return dir / ".kube"; }
  KubeconfigSources sources(std::optional<std::string> variable = std::nullopt) const {
    return {std::move(variable), kube()};
  }
};

std::vector<std::string> context_names(const ContextReport& report) {
  std::vector<std::string> names;
  for (const auto& c : report.contexts) names.push_back(c.name);
  return names;
}

// Turns off the folder listing alone: .kube/config remains a candidate, and the tests that use
// this do not write one.
Settings no_scan() {
  Settings s;
  s.scan_kube_dir = false;
  return s;
}

TEST(KubeconfigLoad, NoFilesAnywhereGivesAnEmptyReport) {
  Home home;
  const auto load = load_kubeconfigs(Settings{}, home.sources());
  EXPECT_EQ(json_compact(context_report_json(load.report)), R"({"contexts":[],"files":[],"errors":[]})");
  EXPECT_EQ(json_compact(load.merged.config), R"({"clusters":[],"users":[],"contexts":[]})");
}

TEST(KubeconfigLoad, ScanOrderAndEachFileOnce) {
  Home home;
  for (const char* name : {"config", "B.yaml", "a.yaml", ".hidden", "x.lock"}) {
    home.dir.write(std::string(".kube/") + name, kubeconfig({std::string("ctx-") + name}));
  }
  const auto load = load_kubeconfigs(Settings{}, home.sources());
  const auto k = home.kube().string();
  // The scan turns up config as well, yet it is listed once, at its earlier place as the default
  // file.
  EXPECT_EQ(load.report.files, (std::vector<std::string>{k + "/config", k + "/B.yaml", k + "/a.yaml"}));
  EXPECT_EQ(context_names(load.report), (std::vector<std::string>{"ctx-config", "ctx-B.yaml", "ctx-a.yaml"}));
  EXPECT_TRUE(load.report.errors.empty());
  EXPECT_EQ(load.report.contexts[1].source, k + "/B.yaml");
}

TEST(KubeconfigLoad, ScanSkipsLargeAndForeignFilesSilently) {
  Home home;
  // The text is a valid kubeconfig followed by a comment of 4194304 x characters, so the total
  // exceeds 4 MiB and size is the reason to skip it.
  home.dir.write(".kube/big", kubeconfig({"big"}) + "#" + std::string(0x400000, 'x'));
  home.dir.write(".kube/no-contexts", "clusters: []\n");
  home.dir.write(".kube/utf16", utf16le_with_mark(kubeconfig({"wide"})));
  const auto load = load_kubeconfigs(Settings{}, home.sources());
  // A file that the scan rejects leaves neither an entry in files nor an error line.
  EXPECT_TRUE(load.report.files.empty());
  EXPECT_TRUE(load.report.errors.empty());

  // The same UTF-16 file is read when it is named.
  const auto named = load_kubeconfigs(no_scan(), home.sources(home.kube().string() + "/utf16"));
  EXPECT_EQ(context_names(named.report), (std::vector<std::string>{"wide"}));
  EXPECT_TRUE(named.report.errors.empty());
}

TEST(KubeconfigLoad, EncodingsAndFailuresBecomeErrorLinesWhileOthersLoad) {
  Home home;
  const auto be = home.dir.write("be.yaml", [] {
    std::string out = "\xFE\xFF";
    for (char c : kubeconfig({"big-endian"})) {
      out += '\0';
      out += c;
    }
    return out;
  }());
  const auto bom = home.dir.write("bom.yaml", "\xEF\xBB\xBF" + kubeconfig({"marked"}));
  // 0xE9 opens a three-byte sequence in UTF-8 and the line break cannot continue it, so decoding
  // fails even though the byte sits in a YAML comment.
  const auto latin1 = home.dir.write("latin1.yaml", "# caf\xE9\n" + kubeconfig({"latin"}));
  // This list is never closed, so the YAML itself is invalid; the next file is valid YAML with a
  // map where a list belongs. Both get the same parse error prefix.
  const auto broken = home.dir.write("broken.yaml", "clusters: [\n");
  const auto wrong = home.dir.write("wrong.yaml", "contexts: {a: 1}\n");
  const auto good = home.dir.write("good.yaml", kubeconfig({"good"}));
  const std::string variable = be.string() + ":" + bom.string() + ":" + latin1.string() + ":" + broken.string() + ":" +
                               wrong.string() + ":" + good.string();

  const auto load = load_kubeconfigs(no_scan(), home.sources(variable));
  EXPECT_EQ(context_names(load.report), (std::vector<std::string>{"big-endian", "marked", "good"}));
  // The three failed files are absent here and appear under errors, in the order of the variable.
  EXPECT_EQ(load.report.files, (std::vector<std::string>{be.string(), bom.string(), good.string()}));
  ASSERT_EQ(load.report.errors.size(), 3u);
  EXPECT_EQ(load.report.errors[0],
            latin1.string() + ": failed to read kubeconfig from '\"" + latin1.string() + "\"': Invalid UTF-8");
  EXPECT_TRUE(load.report.errors[1].starts_with(broken.string() + ": failed to parse kubeconfig YAML: "))
      << load.report.errors[1];
  EXPECT_NE(load.report.errors[1].find("did not find expected node content at line 2"), std::string::npos)
      << load.report.errors[1];
  EXPECT_EQ(load.report.errors[2], wrong.string() +
                                       ": failed to parse kubeconfig YAML: contexts: invalid type: map, expected a "
                                       "sequence");
}

// The scan finds such files by itself: a misread value must cost only that file, never the start of the program.
TEST(KubeconfigLoad, MistypedValuesFoundByTheScanAreThatFilesErrorLine) {
  const struct {
    const char* description;
    const char* insert;  // added under the first entry's body
    const char* body;    // "cluster", "user" or "context"
    const char* error;
  } cases[] = {
      {"exec a text under a cluster", "    exec: \"x\"\n", "cluster",
       "clusters[0].cluster.exec: invalid type: string \"x\", expected a map"},
      {"exec a number under a context", "    exec: 5\n", "context",
       "contexts[0].context.exec: invalid type: integer `5`, expected a map"},
      {"exec a text under a user", "    exec: kubelogin\n", "user",
       "users[0].user.exec: invalid type: string \"kubelogin\", expected a map"},
      {"exec args a map", "    exec: {command: x, args: {a: 1}}\n", "user",
       "users[0].user.exec.args: invalid type: map, expected a sequence of strings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    Home home;
    std::string bad = kubeconfig({"bad"});
    // The anchor, with its line break, matches the key that opens the body and not a line such as
    // "    cluster: bad-cluster" in the context. The insert goes right behind it with four spaces,
    // as a sibling of server, token or the context's cluster.
    const std::string anchor = std::string("  ") + c.body + ":\n";
    bad.insert(bad.find(anchor) + anchor.size(), c.insert);
    const auto bad_path = home.dir.write(".kube/bad.yaml", bad);
    home.dir.write(".kube/config", kubeconfig({"good"}));

    const auto load = load_kubeconfigs(Settings{}, home.sources());
    EXPECT_EQ(context_names(load.report), (std::vector<std::string>{"good"}));
    EXPECT_EQ(load.report.errors,
              (std::vector<std::string>{bad_path.string() + ": failed to parse kubeconfig YAML: " + c.error}));
  }
}

TEST(KubeconfigLoad, NonRegularFilesNeverHang) {
  Home home;
  const auto fifo = home.dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = home.dir / "folder";
  fs::create_directory(folder);
  Settings settings = no_scan();
  // Extra paths come after the variable, so ok is the last of four and has to load despite three
  // unreadable ones before it.
  settings.extra_kubeconfigs = {"/dev/zero", home.dir.write("ok", kubeconfig({"ok"})).string()};

  const auto load = load_kubeconfigs(settings, home.sources(fifo.string() + ":" + folder.string()));
  EXPECT_EQ(context_names(load.report), (std::vector<std::string>{"ok"}));
  // The folder's line carries the system's error text, 21 being EISDIR on Linux, while the FIFO
  // and the device get the message of read_regular_file.
  EXPECT_EQ(load.report.errors,
            (std::vector<std::string>{
                fifo.string() + ": failed to read kubeconfig from '\"" + fifo.string() + "\"': not a regular file",
                folder.string() + ": failed to read kubeconfig from '\"" + folder.string() +
                    "\"': Is a directory (os error 21)",
                "/dev/zero: failed to read kubeconfig from '\"/dev/zero\"': not a regular file"}));
}

TEST(KubeconfigLoad, HostileYamlIsOneErrorLine) {
  Home home;
  // The brackets match, so the depth of 100000 is the problem: a parser that recurses without a
  // bound could exhaust its stack.
  const auto deep = home.dir.write("deep.yaml", "clusters: " + std::string(100000, '[') + std::string(100000, ']'));
  // Each further level is a list of ten aliases to the level below. The a list has 10 entries, b
  // stands for 100 and j for 10^10, so under 500 bytes of text could fill memory if the aliases
  // were expanded without a limit.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'j'; ++level) {
    const char below = static_cast<char>(level - 1);
    // std::string(1, level) makes the chain a string from the start; a bare char plus a literal
    // would be pointer arithmetic.
    laughs += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 10; ++i) laughs += std::string(i ? ", *" : "*") + below;
    laughs += "]\n";
  }
  const auto bomb = home.dir.write("laughs.yaml", laughs);
  const auto load = load_kubeconfigs(no_scan(), home.sources(deep.string() + ":" + bomb.string()));
  ASSERT_EQ(load.report.errors.size(), 2u);
  EXPECT_TRUE(load.report.errors[0].starts_with(deep.string() + ": failed to parse kubeconfig YAML: "));
  EXPECT_TRUE(load.report.errors[1].starts_with(bomb.string() + ": failed to parse kubeconfig YAML: "));
}

TEST(KubeconfigLoad, MissingFilesAreNeitherReadNorReported) {
  Home home;
  Settings settings = no_scan();
  settings.extra_kubeconfigs = {(home.dir / "gone.yaml").string()};
  // One missing path comes from the variable and one from the settings. Neither gets an error
  // line, unlike the FIFO above, which exists but cannot be read.
  const auto load = load_kubeconfigs(settings, home.sources((home.dir / "also-gone").string()));
  EXPECT_TRUE(load.report.files.empty());
  EXPECT_TRUE(load.report.errors.empty());
}

TEST(KubeconfigLoad, FirstFileWinsAndItsSourceIsKept) {
  Home home;
  const auto first = home.dir.write("first.yaml", kubeconfig({"shared", "one"}, "", "https://first:6443"));
  const auto second = home.dir.write("second.yaml", kubeconfig({"two", "shared"}, "two", "https://second:6443"));
  const auto load = load_kubeconfigs(no_scan(), home.sources(first.string() + ":" + second.string()));

  // Both files define shared; it appears once, with the server and source of first.yaml. Contexts
  // follow first appearance: shared, one, two. The first file names no current context, so the
  // choice of two in the second file counts. A missing namespace or user is not an omitted member:
  // the namespace is written as null.
  EXPECT_EQ(json_compact(context_report_json(load.report)),
            R"({"contexts":[)"
            R"({"name":"shared","cluster":"shared-cluster","user":"shared-user","namespace":null,)"
            R"("server":"https://first:6443","source":")" +
                first.string() +
                R"(","isCurrent":false},)"
                R"({"name":"one","cluster":"one-cluster","user":"one-user","namespace":null,)"
                R"("server":"https://first:6443","source":")" +
                first.string() +
                R"(","isCurrent":false},)"
                R"({"name":"two","cluster":"two-cluster","user":"two-user","namespace":null,)"
                R"("server":"https://second:6443","source":")" +
                second.string() +
                R"(","isCurrent":true}],)"
                R"("files":[")" +
                first.string() + R"(",")" + second.string() + R"("],"errors":[]})");
}

TEST(KubeconfigLoad, EmptyCurrentContextDoesNotHideALaterOne) {
  Home home;
  // The helper writes no current-context here, so the appended line is the single one in the file
  // and not a duplicate key.
  const auto first = home.dir.write("first.yaml", kubeconfig({"a"}) + "current-context: \"\"\n");
  const auto second = home.dir.write("second.yaml", kubeconfig({"b"}, "b"));
  const auto load = load_kubeconfigs(no_scan(), home.sources(first.string() + ":" + second.string()));
  ASSERT_EQ(load.report.contexts.size(), 2u);
  EXPECT_FALSE(load.report.contexts[0].is_current);
  EXPECT_TRUE(load.report.contexts[1].is_current);
  // An empty value counts as not set, so b can fill the place; taken literally, the empty text
  // would win as the earlier value.
  EXPECT_EQ(load.merged.config.at("current-context"), "b");
}

TEST(KubeconfigLoad, KindMismatchKeepsTheFileListedButUnmerged) {
  Home home;
  const auto first = home.dir.write("first.yaml", kubeconfig({"a"}));
  std::string other = kubeconfig({"b", "c"});
  // 12 is the length of "kind: Config". The new kind clashes with that of the first file, so the
  // whole second file is refused by the merge.
  other.replace(other.find("kind: Config"), 12, "kind: Other");
  const auto second = home.dir.write("second.yaml", other);
  const auto third = home.dir.write("third.yaml", kubeconfig({"c"}, "", "https://third:6443"));
  const auto load =
      load_kubeconfigs(no_scan(), home.sources(first.string() + ":" + second.string() + ":" + third.string()));

  // The second file is listed because it was read and parsed and failed at the merge, unlike a
  // file that cannot be parsed.
  EXPECT_EQ(load.report.files, (std::vector<std::string>{first.string(), second.string(), third.string()}));
  EXPECT_EQ(load.report.errors,
            (std::vector<std::string>{second.string() + ": kubeconfigs with mismatching kind cannot be merged"}));
  // "b" exists only in the unmerged file; "c" is supplied by the third file but was first seen in the second.
  ASSERT_EQ(context_names(load.report), (std::vector<std::string>{"a", "c"}));
  // The source is the first file in which a name was seen, merged or not. For c it is second.yaml
  // while the server comes from third.yaml, so the source does not prove where the values are
  // from.
  EXPECT_EQ(load.report.contexts[1].source, second.string());
  EXPECT_EQ(load.report.contexts[1].server, "https://third:6443");
}

TEST(KubeconfigLoad, DocumentsOfOneFileAreFolded) {
  Home home;
  // Three documents, the middle one empty, are combined into one record, so contexts in the third
  // can refer to a cluster in the first.
  const auto file = home.dir.write("multi.yaml", R"(---
clusters:
- name: c
  cluster: {server: "https://multi:6443", certificate-authority: ca.crt}
---
---
contexts:
- name: m
  context: {cluster: c, namespace: team}
- name: no-body
- name: lost
  context: {cluster: nowhere, user: u}
users:
- name: u
  user:
    exec: {command: kubelogin, args: [get-token]}
)");
  const auto load = load_kubeconfigs(no_scan(), home.sources(file.string()));
  // no-body has a name but no context body and is left out of the report. lost refers to a cluster
  // that is defined nowhere, yet it stays listed, without a server.
  ASSERT_EQ(context_names(load.report), (std::vector<std::string>{"m", "lost"}));
  EXPECT_EQ(load.report.contexts[0].server, "https://multi:6443");
  EXPECT_EQ(load.report.contexts[0].namespace_, "team");
  EXPECT_EQ(load.report.contexts[0].user, std::nullopt);
  EXPECT_EQ(load.report.contexts[1].server, std::nullopt);
  const auto& merged = load.merged.config;
  // A relative certificate path is resolved against the folder of multi.yaml, while the bare
  // command name stays as written.
  EXPECT_EQ(merged.at("clusters").at(0).at("cluster").at("certificate-authority"), (home.dir / "ca.crt").c_str());
  EXPECT_EQ(merged.at("users").at(0).at("user").at("exec").at("command"), "kubelogin");
}

TEST(KubeconfigLoad, DocumentsThatDisagreeFailTheWholeFile) {
  Home home;
  // The first document would load by itself. The clash inside one file rejects that file entirely,
  // so neither x nor the path is reported, whereas a clash between two files leaves the path in
  // files.
  const auto file = home.dir.write("two-kinds.yaml", kubeconfig({"x"}) + "---\nkind: Other\n");
  const auto load = load_kubeconfigs(no_scan(), home.sources(file.string()));
  EXPECT_TRUE(load.report.files.empty());
  EXPECT_TRUE(load.report.contexts.empty());
  EXPECT_EQ(load.report.errors,
            (std::vector<std::string>{file.string() + ": kubeconfigs with mismatching kind cannot be merged"}));
}

TEST(KubeconfigLoad, PathTextsStayAsFormed) {
  Home home;
  home.dir.write("real/config.yaml", kubeconfig({"linked"}));
  fs::create_symlink(home.dir / "real", home.dir / "link");
  // The double slash, the link and the dot lead to the same file as real/config.yaml. This
  // spelling comes first, so it survives deduplication, and it is reported without being
  // normalised.
  const std::string formed = home.dir.path().string() + "//link/./config.yaml";
  const auto load = load_kubeconfigs(no_scan(), home.sources(formed + ":" + (home.dir / "real/config.yaml").string()));
  EXPECT_EQ(load.report.files, (std::vector<std::string>{formed}));
  ASSERT_EQ(load.report.contexts.size(), 1u);
  EXPECT_EQ(load.report.contexts[0].source, formed);
}

}  // namespace
}  // namespace qm
