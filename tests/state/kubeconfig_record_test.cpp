/*
 * Checks the JSON form of a kubeconfig through three steps: kubeconfig_record_from_document turns
 * a parsed document into a normalised record or an error text, make_file_references_absolute
 * rewrites relative paths in a record, and KubeconfigMerger folds later records into the first.
 * Inputs are JSON texts parsed in memory, so no kubeconfig file is read. The merge cases start
 * from normalised records, since the record helper passes each text through the first step.
 */
#include "state/kubeconfig_record.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace qm {
namespace {

namespace json = boost::json;

// A refused document is recorded as a non-fatal failure and replaced by an empty object, so the
// calling test goes on and its later checks may fail too.
json::object record(std::string_view text) {
  auto r = kubeconfig_record_from_document(json::parse(text));
  EXPECT_TRUE(r.has_value()) << (r.has_value() ? "" : r.error());
  return r.has_value() ? *r : json::object{};
}

TEST(KubeconfigRecord, NormalisesNullsAndEmptyCurrentContext) {
  // A null counts as absent: preferences and the context body vanish, as does the empty
  // current-context. The top-level lists must exist, however, so clusters turns from null into an
  // empty list and users is added, both behind x-extra. An unknown key such as x-extra passes
  // through unchanged.
  EXPECT_EQ(json::serialize(record(R"({"kind":"Config","current-context":"","clusters":null,"preferences":null,
                                       "contexts":[{"name":"a","context":null}],"x-extra":{"k":1}})")),
            R"({"kind":"Config","contexts":[{"name":"a"}],"x-extra":{"k":1},"clusters":[],"users":[]})");
}

TEST(KubeconfigRecord, RejectsDocumentsThatDoNotFit) {
  // Errors start with the path to the value, counting list positions from 0; a fault at the top
  // level has no path. A wrong element in exec args is reported against the whole list, not by its
  // position.
  const struct {
    const char* description;
    const char* document;
    const char* error;
  } cases[] = {
      {"not a mapping", R"(["a"])", "invalid type: sequence, expected a kubeconfig map"},
      {"clusters not a list", R"({"clusters":{"a":1}})", "clusters: invalid type: map, expected a sequence"},
      {"entry not a map", R"({"users":["u"]})", "users[0]: invalid type: string \"u\", expected a map"},
      {"entry without a name", R"({"contexts":[{"context":{}}]})", "contexts[0].name: missing field `name`"},
      {"numeric name", R"({"contexts":[{"name":5}]})",
       "contexts[0].name: invalid type: integer `5`, expected a string"},
      {"server not a text", R"({"clusters":[{"name":"c","cluster":{"server":443}}]})",
       "clusters[0].cluster.server: invalid type: integer `443`, expected a string"},
      {"body not a map", R"({"clusters":[{"name":"c","cluster":"x"}]})",
       "clusters[0].cluster: invalid type: string \"x\", expected a map"},
      {"exec args not texts", R"({"users":[{"name":"u","user":{"exec":{"command":"x","args":[1]}}}]})",
       "users[0].user.exec.args: invalid type: sequence, expected a sequence of strings"},
      {"exec a text under a cluster", R"({"clusters":[{"name":"c","cluster":{"server":"https://h","exec":"x"}}]})",
       "clusters[0].cluster.exec: invalid type: string \"x\", expected a map"},
      {"exec a number under a context", R"({"contexts":[{"name":"c","context":{"exec":5}}]})",
       "contexts[0].context.exec: invalid type: integer `5`, expected a map"},
      {"exec a list under a user", R"({"users":[{"name":"u","user":{"exec":["x"]}}]})",
       "users[0].user.exec: invalid type: sequence, expected a map"},
      {"exec members checked under a cluster too", R"({"clusters":[{"name":"c","cluster":{"exec":{"command":1}}}]})",
       "clusters[0].cluster.exec.command: invalid type: integer `1`, expected a string"},
      {"current-context not a text", R"({"current-context":true})",
       "current-context: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto r = kubeconfig_record_from_document(json::parse(c.document));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(KubeconfigRecord, FileReferencesJoinTheFolder) {
  json::object r = record(R"({
    "clusters":[{"name":"c","cluster":{"certificate-authority":"ca.crt","server":"rel/not-a-file"}},
                {"name":"abs","cluster":{"certificate-authority":"/etc/ca.crt"}},
                {"name":"empty","cluster":{"certificate-authority":""}}],
    "users":[{"name":"u","user":{"client-certificate":"certs/u.crt","client-key":"u.key","tokenFile":"t",
                                 "exec":{"command":"bin/plugin"}}},
             {"name":"bare","user":{"exec":{"command":"gke-auth"}}}]})");
  // Relative file values are joined to the folder, absolute ones stay, and an empty one stays
  // empty instead of becoming the folder itself. The server is not a file reference, so it is left
  // alone even when it looks like a path. An exec command with a slash, such as bin/plugin, is
  // joined; a bare name is kept, so a lookup on PATH still works.
  make_file_references_absolute(r, "/home/u/.kube");
  const auto& clusters = r["clusters"].as_array();
  EXPECT_EQ(clusters[0].at("cluster").at("certificate-authority"), "/home/u/.kube/ca.crt");
  EXPECT_EQ(clusters[0].at("cluster").at("server"), "rel/not-a-file");
  EXPECT_EQ(clusters[1].at("cluster").at("certificate-authority"), "/etc/ca.crt");
  EXPECT_EQ(clusters[2].at("cluster").at("certificate-authority"), "");
  const auto& user = r["users"].as_array()[0].at("user");
  EXPECT_EQ(user.at("client-certificate"), "/home/u/.kube/certs/u.crt");
  EXPECT_EQ(user.at("client-key"), "/home/u/.kube/u.key");
  EXPECT_EQ(user.at("tokenFile"), "/home/u/.kube/t");
  EXPECT_EQ(user.at("exec").at("command"), "/home/u/.kube/bin/plugin");
  EXPECT_EQ(r["users"].as_array()[1].at("user").at("exec").at("command"), "gke-auth");
}

TEST(KubeconfigMerge, EarlierValuesAndFirstNamesWin) {
  KubeconfigMerger merger(record(R"({"clusters":[{"name":"a","cluster":{"server":"https://first"}}],
                                   "contexts":[{"name":"x","context":{"cluster":"a"}}],
                                   "preferences":{"colors":true},"x-one":1})"));
  const json::object later = record(R"({"apiVersion":"v1","current-context":"y",
      "clusters":[{"name":"b","cluster":{"server":"https://b"}},{"name":"a","cluster":{"server":"https://second"}}],
      "contexts":[{"name":"y","context":{"cluster":"b"}}],"users":[{"name":"u"}],
      "preferences":{},"x-one":2,"x-two":2})");
  ASSERT_TRUE(merger.merge(later).has_value());
  EXPECT_EQ(json::serialize(merger.result()),
            R"({"clusters":[{"name":"a","cluster":{"server":"https://first"}},)"
            R"({"name":"b","cluster":{"server":"https://b"}}],)"
            R"("contexts":[{"name":"x","context":{"cluster":"a"}},{"name":"y","context":{"cluster":"b"}}],)"
            R"("preferences":{"colors":true},"x-one":1,"users":[{"name":"u"}],"apiVersion":"v1",)"
            R"("current-context":"y","x-two":2})");
}

TEST(KubeconfigMerge, MismatchesChangeNothing) {
  // A kind missing on one side is no mismatch, and when both fields clash the kind is the one
  // reported.
  const struct {
    const char* description;
    const char* earlier;
    const char* later;
    const char* error;  // nullptr: merges
  } cases[] = {
      {"kinds differ", R"({"kind":"Config"})", R"({"kind":"Other","users":[{"name":"u"}]})",
       "kubeconfigs with mismatching kind cannot be merged"},
      {"versions differ", R"({"kind":"Config","apiVersion":"v1"})", R"({"kind":"Config","apiVersion":"v2"})",
       "kubeconfigs with mismatching api version cannot be merged"},
      {"kind checked before version", R"({"kind":"A","apiVersion":"v1"})", R"({"kind":"B","apiVersion":"v2"})",
       "kubeconfigs with mismatching kind cannot be merged"},
      {"one side without a kind", R"({"apiVersion":"v1"})", R"({"kind":"Config","apiVersion":"v1"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    KubeconfigMerger merger(record(c.earlier));
    // The copy has to be taken before the merge. In the first case the refused record also carries
    // a user, so entries added before the kinds were compared would show up as a difference.
    const json::object before = merger.result();
    auto r = merger.merge(record(c.later));
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(merger.result(), before);
    } else {
      EXPECT_TRUE(r.has_value());
    }
  }
}

}  // namespace
}  // namespace qm
