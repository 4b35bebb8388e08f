// The same kubeconfig files merged by us and by kubectl: contexts, clusters, users and the current context agree.
// kubectl reads only KUBECONFIG here (HOME is an empty folder), so our default file and scan add nothing.
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "state/kubeconfig.hpp"
#include "state/temp_folder.hpp"

extern char** environ;

namespace qm {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// The path is absolute because posix_spawn, unlike posix_spawnp, does not search PATH.
constexpr const char* kubectl_path = "/usr/bin/kubectl";

// Runs kubectl with KUBECONFIG and HOME set and returns its standard output; fails the test on a non-zero exit.
std::string run_kubectl(std::vector<std::string> args, const std::string& kubeconfig, const fs::path& home) {
  // These three entries are the child's whole environment, so a KUBECONFIG or HOME set for the
  // test run itself cannot leak into the comparison.
  std::vector<std::string> env{"KUBECONFIG=" + kubeconfig, "HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  // envp and argv hold pointers into the strings of env and args, so neither vector may change
  // once its pointers are collected. Both arrays must end in a null pointer.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The program name goes in front as argv[0], which is why the failure message below finds the
  // caller's first argument at args[1].
  args.insert(args.begin(), kubectl_path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output alone goes into the pipe; kubectl's error messages still go to the test's own
  // standard error.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kubectl_path, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent had to close its write end first, or read would never report end of file. Draining
  // the pipe before waitpid matters too: a child with more output than the pipe holds would block
  // on writing and never exit.
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  EXPECT_EQ(spawned, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void. The caller
  // therefore still receives whatever output was collected.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "kubectl " << args[1] << " failed";
  return output;
}

// A missing member, a non-string value and an empty string all give "", so callers cannot tell
// them apart.
std::string text_or_empty(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

// The object member `key`, or an empty object.
const json::object& body(const json::object& object, std::string_view key) {
  // Static, because the function returns a reference that must outlive the call. In the other case
  // the reference points into `object` and is valid as long as that is.
  static const json::object empty;
  const auto* value = object.if_contains(key);
  return value && value->is_object() ? value->get_object() : empty;
}

// name -> the listed fields of the entry's body; relative file references are resolved against `folder` (kubectl
// prints them as written, we hold them resolved).
using Entries = std::map<std::string, std::map<std::string, std::string>>;

// Being a map, the result ignores the order of the list, so two merges that list the same entries
// differently still compare equal. A list that is absent gives an empty map; one that is present
// must be an array, or as_array throws.
Entries entries(const json::object& config, std::string_view list, std::string_view body_key,
                std::initializer_list<std::string_view> fields, const fs::path* folder) {
  Entries out;
  const auto* values = config.if_contains(list);
  if (!values) return out;
  for (const auto& entry : values->as_array()) {
    const std::string name = text_or_empty(entry.as_object(), "name");
    if (out.contains(name)) continue;  // the first entry of a name is the one that counts
    // Creating the slot before any field is read keeps an entry whose listed fields are all empty,
    // so a name known to one side alone still shows as a difference.
    auto& fields_out = out[name];
    const json::object& b = body(entry.as_object(), body_key);
    for (auto field : fields) {
      // "exec.command" is not a literal key: it stands for `command` inside the nested `exec`
      // object.
      std::string value = field == "exec.command" ? text_or_empty(body(b, "exec"), "command") : text_or_empty(b, field);
      // Fields count as file references unless excluded here, so a new plain-text field passed by
      // a test has to be added to this list.
      const bool file_reference =
          field != "server" && field != "token" && field != "cluster" && field != "user" && field != "namespace";
      // A command without a slash is looked up on PATH and is no file reference: `kubelogin` stays
      // as it is, while `bin/plugin` becomes `<folder>/bin/plugin`.
      const bool resolvable = field != "exec.command" || value.find('/') != std::string::npos;
      if (folder && file_reference && resolvable && !value.empty() && value[0] != '/') {
        value = (*folder / value).string();
      }
      if (!value.empty()) fields_out[std::string(field)] = value;
    }
  }
  return out;
}

// `dir` must stay the first member, since the initializers of `home` and `files` use it.
struct Oracle : testing::Test {
  test::TempFolder dir;
  fs::path home = dir / "empty-home";
  fs::path files = dir / "kube";
  void SetUp() override { fs::create_directories(home); }
};

TEST_F(Oracle, MergedContextsClustersUsersAndCurrentContextAgreeWithKubectl) {
  // An oracle that is missing must not read as agreement: scripts/setup.sh installs kubectl.
  ASSERT_TRUE(fs::exists(kubectl_path)) << "kubectl is not installed at " << kubectl_path;
  // The three files share one folder, which lets a single `files` path resolve kubectl's relative
  // references later. The empty current-context here leaves the choice to a later file.
  const auto first = dir.write("kube/first.yaml", R"(apiVersion: v1
kind: Config
current-context: ""
preferences: {}
clusters:
- name: shared
  cluster: {server: "https://first:6443", certificate-authority: ca/first.crt}
- name: only-first
  cluster: {server: "https://only-first:6443", certificate-authority: /etc/abs.crt}
users:
- name: u
  user:
    client-certificate: certs/u.crt
    client-key: certs/u.key
    tokenFile: token
    exec: {command: bin/plugin, apiVersion: client.authentication.k8s.io/v1}
- name: bare
  user:
    exec: {command: kubelogin, apiVersion: client.authentication.k8s.io/v1}
contexts:
- name: x
  context: {cluster: shared, user: u, namespace: ns1}
- name: only-first
  context: {cluster: only-first, user: bare}
)");
  // `shared`, `u` and `x` clash with the first file on purpose. `no-user` and `dangling` check
  // that a context stays listed when its user is absent or its cluster and user are defined
  // nowhere.
  const auto second = dir.write("kube/second.yaml", R"(apiVersion: v1
kind: Config
current-context: second
clusters:
- name: shared
  cluster: {server: "https://second:6443"}
- name: c2
  cluster: {server: "https://c2:6443", insecure-skip-tls-verify: true}
users:
- name: u
  user: {token: from-second}
- name: u2
  user: {token: t2}
contexts:
- name: second
  context: {cluster: c2, user: u2, namespace: team}
- name: x
  context: {cluster: c2, user: u2}
- name: no-user
  context: {cluster: c2}
- name: dangling
  context: {cluster: nowhere, user: nobody}
)");
  // This current-context comes too late to win. The quoted "0644" has to remain text: read as a
  // number, it would come out of text_or_empty as "".
  const auto third = dir.write("kube/third.yaml", R"(apiVersion: v1
kind: Config
current-context: third
contexts:
- name: third
  context: {cluster: shared, user: bare, namespace: "0644"}
)");
  // The first file twice and a missing file: both tools read each existing file once.
  const std::string variable = first.string() + ":" + (files / "missing.yaml").string() + ":" + second.string() + ":" +
                               first.string() + ":" + third.string();

  // Without --raw kubectl would print a placeholder instead of the tokens compared below. `view`
  // owns the JSON that `theirs` refers to.
  const auto view = json::parse(run_kubectl({"config", "view", "--merge", "--raw", "-o", "json"}, variable, home));
  const auto& theirs = view.as_object();
  Settings settings;
  settings.scan_kube_dir = false;
  const auto ours = load_kubeconfigs(settings, KubeconfigSources{variable, home / ".kube"});
  // The message after << is evaluated only when the assertion fails, so errors[0] is not read from
  // an empty list.
  ASSERT_TRUE(ours.report.errors.empty()) << ours.report.errors[0];
  const auto& merged = ours.merged.config;

  EXPECT_EQ(text_or_empty(merged, "current-context"), text_or_empty(theirs, "current-context"));
  // Pins the value as well, because two empty strings would also have agreed above.
  EXPECT_EQ(text_or_empty(merged, "current-context"), "second");
  EXPECT_EQ(entries(merged, "contexts", "context", {"cluster", "user", "namespace"}, nullptr),
            entries(theirs, "contexts", "context", {"cluster", "user", "namespace"}, nullptr));
  // Only kubectl's side gets the folder: its `ca/first.crt` becomes `<files>/ca/first.crt`, and
  // `/etc/abs.crt` is left alone as absolute.
  EXPECT_EQ(entries(merged, "clusters", "cluster", {"server", "certificate-authority"}, nullptr),
            entries(theirs, "clusters", "cluster", {"server", "certificate-authority"}, &files));
  const std::initializer_list<std::string_view> user_fields{"client-certificate", "client-key", "tokenFile", "token",
                                                            "exec.command"};
  EXPECT_EQ(entries(merged, "users", "user", user_fields, nullptr),
            entries(theirs, "users", "user", user_fields, &files));
  // The comparison saw what it should: first-file entries and resolved references.
  EXPECT_EQ(entries(merged, "clusters", "cluster", {"server"}, nullptr)["shared"]["server"], "https://first:6443");
  EXPECT_EQ(entries(merged, "users", "user", user_fields, nullptr)["u"]["exec.command"],
            (files / "bin/plugin").string());

  // get-contexts: CURRENT NAME CLUSTER AUTHINFO NAMESPACE, sorted by name, columns at the header's offsets.
  std::istringstream table(run_kubectl({"config", "get-contexts"}, variable, home));
  std::string header;
  std::getline(table, header);
  // Searching for "NAME" finds the right column although "NAMESPACE" contains it, because the NAME
  // column comes first.
  const size_t name_at = header.find("NAME"), cluster_at = header.find("CLUSTER"), user_at = header.find("AUTHINFO"),
               namespace_at = header.find("NAMESPACE");
  // A line may end before its last columns, and substr throws when it starts past the end, hence
  // the size check.
  auto column = [](const std::string& line, size_t from, size_t to) {
    std::string cell = from < line.size() ? line.substr(from, to - from) : "";
    // For an all-blank cell find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // cell is erased.
    cell.erase(cell.find_last_not_of(' ') + 1);
    return cell;
  };
  // Both maps go from context name to "current|cluster|user|namespace": `second` gives
  // "*|c2|u2|team" and `no-user` gives "|c2||".
  std::map<std::string, std::string> kubectl_rows, our_rows;
  for (std::string line; std::getline(table, line);) {
    const std::string name = column(line, name_at, cluster_at);
    kubectl_rows[name] = column(line, 0, name_at) + "|" + column(line, cluster_at, user_at) + "|" +
                         column(line, user_at, namespace_at) + "|" + column(line, namespace_at, std::string::npos);
  }
  for (const auto& record : ours.report.contexts) {
    our_rows[record.name] = std::string(record.is_current ? "*" : "") + "|" + record.cluster + "|" +
                            record.user.value_or("") + "|" + record.namespace_.value_or("");
  }
  EXPECT_EQ(our_rows, kubectl_rows);
  // The files list 2 + 4 + 1 contexts and `x` appears twice, which leaves six.
  EXPECT_EQ(our_rows.size(), 6u);
}

}  // namespace
}  // namespace qm
