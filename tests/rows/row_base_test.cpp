/*
 * Table-driven checks of qm::row_base_from_metadata, which turns a JSON metadata value, ready-made
 * cell texts and a health rule result into the common part of a row. Each case parses its metadata
 * text, builds a row and compares identity, creation time and health with the expected values. The
 * cases also cover metadata that is null, a plain string or an empty object, where a row still
 * comes back with fallback values.
 */
#include "rows/row_base.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace {

using qm::Health;

// Without a uid, the expected one is the namespace, a slash and the name: "ns1" and "web-0" give
// "ns1/web-0", a missing namespace gives "/node-a", and missing both leaves just "/". A null uid
// counts as missing, but an empty one is kept as "".
TEST(RowBase, IdentityAndDeletionFromMetadata) {
  const struct {
    const char* description;
    const char* metadata;
    // Health handed in by the caller; a deletionTimestamp that is not null replaces it with warn,
    // even when it was error or the time is not a valid date.
    Health rule;
    const char* uid;
    const char* name;
    // nullopt stands for an absent or null namespace; an empty text is a different result and must
    // stay one.
    std::optional<std::string> namespace_;
    std::optional<std::string> created;
    Health health;
  } cases[] = {
      {"complete metadata",
       R"({"name":"web-0","namespace":"ns1","uid":"u-1","creationTimestamp":"2024-01-01T00:00:00Z"})", Health::ok,
       "u-1", "web-0", "ns1", "2024-01-01T00:00:00Z", Health::ok},
      {"no uid in a namespace", R"({"name":"web-0","namespace":"ns1"})", Health::ok, "ns1/web-0", "web-0", "ns1",
       std::nullopt, Health::ok},
      {"no uid, cluster-scoped", R"({"name":"node-a"})", Health::error, "/node-a", "node-a", std::nullopt, std::nullopt,
       Health::error},
      {"null uid and null namespace", R"({"name":"a","namespace":null,"uid":null,"creationTimestamp":null})",
       Health::ok, "/a", "a", std::nullopt, std::nullopt, Health::ok},
      {"empty uid stays empty", R"({"name":"a","uid":""})", Health::ok, "", "a", std::nullopt, std::nullopt,
       Health::ok},
      {"empty namespace stays an empty text", R"({"name":"a","namespace":""})", Health::ok, "/a", "a", "", std::nullopt,
       Health::ok},
      {"non-text namespace and uid are written as JSON", R"({"name":"a","namespace":5,"uid":true})", Health::ok, "true",
       "a", "5", std::nullopt, Health::ok},
      {"being deleted turns ok into warn", R"({"name":"a","uid":"u","deletionTimestamp":"2024-01-01T00:00:00Z"})",
       Health::ok, "u", "a", std::nullopt, std::nullopt, Health::warn},
      {"being deleted turns error into warn", R"({"name":"a","uid":"u","deletionTimestamp":"x"})", Health::error, "u",
       "a", std::nullopt, std::nullopt, Health::warn},
      {"a null deletion time changes nothing", R"({"name":"a","uid":"u","deletionTimestamp":null})", Health::error, "u",
       "a", std::nullopt, std::nullopt, Health::error},
      {"empty object", R"({})", Health::ok, "/", "", std::nullopt, std::nullopt, Health::ok},
      {"null metadata", R"(null)", Health::error, "/", "", std::nullopt, std::nullopt, Health::error},
      {"metadata not an object", R"("web")", Health::ok, "/", "", std::nullopt, std::nullopt, Health::ok},
      {"missing name with a uid", R"({"uid":"u"})", Health::ok, "u", "", std::nullopt, std::nullopt, Health::ok},
  };
  for (const auto& c : cases) {
    // The EXPECT checks do not stop the loop, so the trace is what tells which case a failure
    // belongs to.
    SCOPED_TRACE(c.description);
    const auto row = qm::row_base_from_metadata(boost::json::parse(c.metadata), {"a", "b"}, c.rule);
    EXPECT_EQ(row.uid, c.uid);
    EXPECT_EQ(row.name, c.name);
    EXPECT_EQ(row.namespace_, c.namespace_);
    EXPECT_EQ(row.created, c.created);
    EXPECT_EQ(row.health, c.health);
    // The cells are passed through unchanged, whatever the metadata holds.
    EXPECT_EQ(row.cells, (std::vector<std::string>{"a", "b"}));
    // Metadata alone gives no restart time.
    EXPECT_FALSE(row.last_restart);
  }
}

}  // namespace
