// How long a reload takes for many kubeconfig files: every file is found, read, parsed and merged again.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "state/kubeconfig.hpp"

namespace {

namespace fs = std::filesystem;

// `files` kubeconfigs of `contexts` contexts each (with their clusters and users) in a fresh folder.
fs::path write_kubeconfigs(int files, int contexts) {
  // mkdtemp writes the folder's final name over the six X characters, so the pattern has to be a
  // writable string; afterwards it holds the real path, which is what the function returns.
  std::string pattern = (fs::temp_directory_path() / "qm-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  for (int f = 0; f < files; ++f) {
    std::string text = "apiVersion: v1\nkind: Config\nclusters:\n";
    for (int c = 0; c < contexts; ++c) {
      text += "- name: c" + std::to_string(f) + "-" + std::to_string(c) +
              "\n  cluster:\n    server: https://10.0.0.1:6443\n    certificate-authority: ca.crt\n";
    }
    text += "users:\n";
    for (int c = 0; c < contexts; ++c) {
      text += "- name: u" + std::to_string(f) + "-" + std::to_string(c) + "\n  user:\n    token: abcdef\n";
    }
    text += "contexts:\n";
    for (int c = 0; c < contexts; ++c) {
      // The same id goes into the context and the cluster and user it refers to: file 2, context 3
      // gives x2-3, pointing at c2-3 and u2-3. With the file number in it, no name repeats across
      // files, so a merge has no duplicates to drop.
      const std::string id = std::to_string(f) + "-" + std::to_string(c);
      text += "- name: x" + id + "\n  context:\n    cluster: c" + id + "\n    user: u" + id + "\n    namespace: ns\n";
    }
    // The stream is a temporary, so it is flushed and closed when this statement ends and the file
    // is complete before anything loads it.
    std::ofstream(fs::path(pattern) / ("config-" + std::to_string(f) + ".yaml")) << text;
  }
  return pattern;
}

void BM_LoadKubeconfigs(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const int contexts = static_cast<int>(state.range(1));
  const fs::path folder = write_kubeconfigs(files, contexts);
  // The folder stands in for the kube folder: its files are found by the scan.
  const qm::KubeconfigSources sources{std::nullopt, folder};
  for (auto _ : state) {
    auto load = qm::load_kubeconfigs(qm::Settings{}, sources);
    // Guards the figure against a load that drops entries: 20 files of 50 contexts must give 1000.
    if (load.report.contexts.size() != static_cast<size_t>(files * contexts)) state.SkipWithError("contexts lost");
    benchmark::DoNotOptimize(load);
  }
  state.counters["contexts"] = files * contexts;
  fs::remove_all(folder);
}
BENCHMARK(BM_LoadKubeconfigs)->Args({1, 10})->Args({20, 50})->Args({100, 100})->Unit(benchmark::kMillisecond);

// The peer: `kubectl config get-contexts` over the same files, named in KUBECONFIG.
void BM_KubectlGetContexts(benchmark::State& state) {
  const char* kubectl = "/usr/bin/kubectl";
  // Tested before the folder is written, so this early return leaves nothing to remove.
  if (!fs::exists(kubectl)) {
    state.SkipWithError("kubectl is not installed");
    return;
  }
  const int files = static_cast<int>(state.range(0));
  const fs::path folder = write_kubeconfigs(files, static_cast<int>(state.range(1)));
  std::string variable = "KUBECONFIG=";
  for (int f = 0; f < files; ++f) {
    // Joins the paths with colons, with none before the first, as KUBECONFIG expects on Linux.
    variable += (f ? ":" : "") + (folder / ("config-" + std::to_string(f) + ".yaml")).string();
  }
  std::string home = "HOME=" + folder.string();
  // These two variables are the child's whole environment, so the caller's own settings don't
  // reach it. The array only points into the strings, which must outlive every spawn.
  char* envp[] = {variable.data(), home.data(), nullptr};
  char* argv[] = {const_cast<char*>(kubectl), const_cast<char*>("config"), const_cast<char*>("get-contexts"),
                  const_cast<char*>("-o"),    const_cast<char*>("name"),   nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    // The order matters: the child is waited for only if it started, and the status is read only
    // once waitpid has filled it.
    if (posix_spawn(&pid, kubectl, &actions, nullptr, argv, envp) != 0 || ::waitpid(pid, &status, 0) < 0 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("kubectl failed");
      // Leaves the loop rather than the function, so that the cleanup below still runs.
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  fs::remove_all(folder);
}
BENCHMARK(BM_KubectlGetContexts)
    ->Args({1, 10})
    ->Args({20, 50})
    ->Args({100, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
