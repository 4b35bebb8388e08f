/*
 * Covers how the list of kubeconfig paths is built and narrowed, apart from any parsing.
 * kubeconfig_candidates joins the variable, the default file, the folder scan and the extra paths
 * in that order and leaves repeats in; deduplicate_candidates then keeps the first path to each
 * existing file. scan_kube_dir is also tested alone, since it filters by content and size.
 */
#include "state/kubeconfig_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "state/temp_folder.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view small_kubeconfig = "apiVersion: v1\nclusters: []\ncontexts: []\n";

std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

TEST(KubeconfigCandidates, OrderIsVariableDefaultScanExtras) {
  test::TempFolder home;
  const fs::path kube = home / ".kube";
  for (const char* name : {"config", "B.yaml", "a.yaml", ".hidden", "x.lock"}) {
    home.write(std::string(".kube/") + name, small_kubeconfig);
  }
  Settings settings;
  settings.extra_kubeconfigs = {"/extra/one", "relative/two"};
  // Splitting at the colons gives empty pieces at the start, middle and end, which are dropped,
  // while the space in "relative env" stays part of the path.
  KubeconfigSources sources{"::/from/env::relative env::", kube};

  // The default file appears twice, once as itself and once from the scan. Scanned names sort by
  // byte, so B.yaml precedes a.yaml, and .hidden and x.lock are passed over.
  EXPECT_EQ(
      texts(kubeconfig_candidates(settings, sources)),
      (std::vector<std::string>{"/from/env", "relative env", (kube / "config").string(), (kube / "B.yaml").string(),
                                (kube / "a.yaml").string(), (kube / "config").string(), "/extra/one", "relative/two"}));

  settings.scan_kube_dir = false;
  sources.kubeconfig_variable.reset();
  EXPECT_EQ(texts(kubeconfig_candidates(settings, sources)),
            (std::vector<std::string>{(kube / "config").string(), "/extra/one", "relative/two"}));

  sources.kube_dir.reset();  // no home folder: neither the default file nor the scan
  settings.scan_kube_dir = true;
  EXPECT_EQ(texts(kubeconfig_candidates(settings, sources)), (std::vector<std::string>{"/extra/one", "relative/two"}));
}

TEST(KubeDirScan, AcceptsOnlyFilesThatPassEveryTest) {
  test::TempFolder kube;
  kube.write("accepted", "clusters:\ncontexts:\n");
  // The prefix has 19 characters, so this file is 4194304 bytes long, the largest size accepted;
  // the next one has 4194305.
  kube.write("exactly-4MiB", std::string("clusters: contexts:") + std::string(0x400000 - 19, '#'));
  kube.write("one-byte-over", std::string("clusters: contexts:") + std::string(0x400000 - 18, '#'));
  kube.write("no-contexts", "clusters: []\n");
  kube.write("Capitalised", "Clusters:\nContexts:\n");
  kube.write("latin1", "clusters: contexts: caf\xE9");
  // The length of 38 is the 2-byte mark plus 18 characters of 2 bytes each; without it the string
  // would end at the first NUL. The literal is split after \xFE because a following c would be
  // read as another hex digit.
  kube.write("utf16", std::string("\xFF\xFE"
                                  "c\0l\0u\0s\0t\0e\0r\0s\0:\0c\0o\0n\0t\0e\0x\0t\0s\0:\0",
                                  38));
  kube.write("with-bom",
             "\xEF\xBB\xBF"
             "clusters: contexts:");
  // The scan looks at one level, so sub/config is found neither directly nor through
  // link-to-folder.
  kube.write("sub/config", "clusters: contexts:");
  fs::create_symlink(kube / "accepted", kube / "link-to-file");
  fs::create_symlink(kube / "sub", kube / "link-to-folder");
  fs::create_symlink(kube / "missing", kube / "broken-link");
  ASSERT_EQ(::mkfifo((kube / "fifo").c_str(), 0600), 0);

  EXPECT_EQ(texts(scan_kube_dir(kube.path())),
            (std::vector<std::string>{(kube / "accepted").string(), (kube / "exactly-4MiB").string(),
                                      (kube / "link-to-file").string(), (kube / "with-bom").string()}));
}

TEST(KubeDirScan, UnlistableFolderFindsNothing) {
  test::TempFolder home;
  EXPECT_TRUE(scan_kube_dir(home / "absent").empty());
  EXPECT_TRUE(scan_kube_dir(home.write("a-file", "clusters: contexts:")).empty());
}

TEST(CandidateDeduplication, KeepsEachExistingFileOnceAtItsFirstPlace) {
  test::TempFolder dir;
  const auto a = dir.write("a", "x");
  const auto b = dir.write("sub/b", "x");
  fs::create_symlink(a, dir / "link-to-a");
  fs::create_symlink(dir / "gone", dir / "broken");

  // Paths are matched by the file they lead to, not by their text: //a comes first and stands for
  // a and link-to-a, and sub/../sub/b is b again. The folder sub stays because it exists; its type
  // is not judged here.
  const std::vector<fs::path> candidates{dir / "missing", b, dir.path().string() + "//a", a, dir / "link-to-a",
                                         dir / "sub" / ".." / "sub/b", dir / "broken", dir / "sub",
                                         // Read up to its NUL this would name the file "c": such a path names nothing.
                                         fs::path(dir.write("c", "x").string() + std::string("\0.yaml", 6))};
  EXPECT_EQ(texts(deduplicate_candidates(candidates)),
            (std::vector<std::string>{b.string(), dir.path().string() + "//a", (dir / "sub").string()}));
}

}  // namespace
}  // namespace qm
