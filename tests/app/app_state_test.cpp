/*
 * Runs the application state against real files in a temporary home folder: loading settings and
 * kubeconfigs, replacing the settings, and adding a kubeconfig file. The fixture redirects HOME
 * and KUBECONFIG before each test, so results depend only on the files a test writes. The tests
 * compare three views of one change: the report returned, the state in memory and the settings
 * file on disk. A test therefore has to write its files before the load or reload that should see
 * them.
 */
#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "state/temp_folder.hpp"
#include "support/scoped_environment.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Points HOME at a temporary folder and clears KUBECONFIG for the test's duration.
class FakeHome : public testing::Test {
 protected:
  void SetUp() override {
    environment_.set("HOME", home_.path().string());
    environment_.unset("KUBECONFIG");
  }

  fs::path settings_path() const { return home_ / ".config/com.quillmarsh.app/settings.json"; }
  // Writes a minimal kubeconfig below the home folder with a single context and returns its path.
  // The cluster is the same in each file, so the context's name alone tells which file a report
  // entry came from.
  fs::path kubeconfig(std::string_view name, std::string_view context) const {
    return home_.write(name, "clusters:\n- name: c\n  cluster: {server: \"https://c:6443\"}\ncontexts:\n- name: " +
                                 std::string(context) + "\n  context: {cluster: c}\n");
  }

  // Declared before environment_ and so destroyed after it: the folder outlives the object that
  // points HOME at it.
  test::TempFolder home_;
  test::ScopedEnvironment environment_;
};

// Keeps the report's order, so comparisons with these names also check which source comes first.
std::vector<std::string> context_names(const ContextReport& report) {
  std::vector<std::string> names;
  for (const auto& c : report.contexts) names.push_back(c.name);
  return names;
}

TEST_F(FakeHome, StartsFromDefaultsWhenTheFileIsMissingOrInvalid) {
  kubeconfig(".kube/config", "home");
  auto state = load_app_state(settings_path());
  EXPECT_EQ(state->settings.copy(), Settings{});
  EXPECT_EQ(context_names(state->context_report.copy()), (std::vector<std::string>{"home"}));
  EXPECT_FALSE(fs::exists(settings_path())) << "nothing is written at start";
  EXPECT_EQ(state->streams.take_id(), 1u);

  // The text is well-formed JSON apart from naming one field twice, which is enough to make the
  // settings invalid. Falling back to the defaults must not overwrite it, or the user's file would
  // be lost.
  const std::string invalid = R"({"scanKubeDir":false,"scanKubeDir":false})";
  home_.write(".config/com.quillmarsh.app/settings.json", invalid);
  auto again = load_app_state(settings_path());
  EXPECT_EQ(again->settings.copy(), Settings{});
  EXPECT_EQ(test::read_file(settings_path()), invalid) << "an invalid file is left untouched";
}

TEST_F(FakeHome, KubeconfigVariableAndDefaultFileBothCount) {
  const auto from_variable = kubeconfig("elsewhere/env.yaml", "from-variable");
  kubeconfig(".kube/config", "from-home");
  // The colons at both ends produce empty list entries, which must be skipped and not read as
  // paths. The file from the variable is expected ahead of the one in the home folder.
  environment_.set("KUBECONFIG", "::" + from_variable.string() + "::");
  auto state = load_app_state(settings_path());
  EXPECT_EQ(context_names(state->context_report.copy()), (std::vector<std::string>{"from-variable", "from-home"}));

  environment_.set("KUBECONFIG", from_variable.string() + "\xFF");  // not UTF-8: ignored as a whole
  EXPECT_EQ(context_names(reload_kubeconfigs(*state)), (std::vector<std::string>{"from-home"}));
  EXPECT_EQ(KubeconfigSources::from_environment().kube_dir, home_ / ".kube");
}

TEST_F(FakeHome, ReadsTheSettingsAndLoadsWithThem) {
  const auto extra = kubeconfig("extra.yaml", "extra");
  home_.write(".config/com.quillmarsh.app/settings.json",
              R"({"extraKubeconfigs":[")" + extra.string() + R"("],"scanKubeDir":false,"bookmarks":{"a":"b"}})");
  // The settings take effect within the same load: the extra file appears in the report and is the
  // single context of the merged configuration.
  auto state = load_app_state(settings_path());
  EXPECT_EQ(state->settings.copy().extra_kubeconfigs, (std::vector<std::string>{extra.string()}));
  EXPECT_EQ(context_names(state->context_report.copy()), (std::vector<std::string>{"extra"}));
  const auto merged_contexts = [](const MergedKubeconfig& m) { return m.config.at("contexts").as_array().size(); };
  EXPECT_EQ(state->merged_kubeconfig.read(merged_contexts), 1u);
}

TEST_F(FakeHome, UpdateSettingsReplacesEveryFieldSavesAndReloads) {
  const auto extra = kubeconfig("extra.yaml", "extra");
  home_.write(".config/com.quillmarsh.app/settings.json", R"({"bookmarks":{"keep?":"no"}})");
  auto state = load_app_state(settings_path());
  // No file has been put at .kube/config and the settings name no extra one, so there is nothing
  // to report yet.
  EXPECT_TRUE(state->context_report.copy().contexts.empty());

  // The bookmark "keep?" from the file must be gone afterwards: a replacement is not merged with
  // the earlier settings.
  Settings partial;  // as decoded from {"extraKubeconfigs":[...]}: the other fields hold their defaults
  partial.extra_kubeconfigs = {extra.string()};
  auto report = replace_settings(*state, partial);
  ASSERT_TRUE(report.has_value()) << display_app_error(report.error());
  EXPECT_EQ(context_names(*report), (std::vector<std::string>{"extra"}));
  EXPECT_EQ(state->context_report.copy(), *report);
  EXPECT_EQ(state->settings.copy(), partial);
  // Compares the exact text: two-space indentation, the fields in this order, an empty object for
  // no bookmarks and no newline at the end.
  EXPECT_EQ(test::read_file(settings_path()), "{\n  \"extraKubeconfigs\": [\n    \"" + extra.string() +
                                                  "\"\n  ],\n  \"scanKubeDir\": true,\n  \"bookmarks\": {}\n}");
}

TEST_F(FakeHome, FailedSaveKeepsNewSettingsAndSkipsTheReload) {
  // A regular file stands where a folder is needed, so saving below it fails with ENOTDIR, error
  // 20 on Linux.
  home_.write("blocker", "a file where the settings folder should be");
  auto state = load_app_state(home_ / "blocker" / "settings.json");
  const auto before = state->context_report.copy();
  // Written after the load, so the stored report cannot contain it.
  kubeconfig(".kube/config", "appears-only-after-a-reload");

  Settings changed;
  changed.scan_kube_dir = false;
  auto report = replace_settings(*state, changed);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(display_app_error(report.error()), "Not a directory (os error 20)");
  // Memory and disk differ after a failed save: the new settings stay in force in memory while the
  // report is still the old one.
  EXPECT_EQ(state->settings.copy(), changed);
  EXPECT_EQ(state->context_report.copy(), before);

  Settings not_utf8;
  // The byte E9 followed by nothing is not valid UTF-8, and JSON text could not carry such a path.
  not_utf8.extra_kubeconfigs = {"/home/caf\xE9"};
  auto refused = save_settings(not_utf8, settings_path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(display_app_error(refused.error()), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(FakeHome, GrantAccessAddsOnlyNewRegularFiles) {
  const auto listed = kubeconfig("listed.yaml", "listed");
  const auto target = kubeconfig("target.yaml", "linked");
  // The link's target holds the context "linked", so that name in the final report shows the link
  // was followed when its file was read.
  fs::create_symlink(target, home_ / "link.yaml");
  home_.write(".config/com.quillmarsh.app/settings.json", R"({"extraKubeconfigs":[")" + listed.string() + R"("]})");
  auto state = load_app_state(settings_path());

  const struct {
    const char* description;
    std::string path;
    std::vector<std::string> extra_after;
  } cases[] = {
      {"a folder", home_.path().string(), {listed.string()}},
      {"a missing file", (home_ / "missing.yaml").string(), {listed.string()}},
      {"a listed file written differently", home_.path().string() + "//./listed.yaml", {listed.string()}},
      {"a link to a regular file: the link's own path",
       (home_ / "link.yaml").string(),
       {listed.string(), (home_ / "link.yaml").string()}},
  };
  // The cases share one state and run in order. The link comes last because it is the one that
  // lengthens the list the others expect unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Removed before each call, so that its presence afterwards proves this call wrote it and not
    // an earlier one.
    fs::remove(settings_path());
    auto report = add_extra_kubeconfig(*state, c.path);
    // A folder or a missing file is no error: the call succeeds and leaves the list as it was.
    ASSERT_TRUE(report.has_value()) << display_app_error(report.error());
    EXPECT_EQ(state->settings.copy().extra_kubeconfigs, c.extra_after);
    EXPECT_TRUE(fs::exists(settings_path())) << "the file is written even when nothing was added";
    EXPECT_EQ(report->files.size(), c.extra_after.size());
  }
  EXPECT_EQ(context_names(state->context_report.copy()), (std::vector<std::string>{"listed", "linked"}));
}

}  // namespace
}  // namespace qm
