/*
 * Checks the JSON text that qm::append_row_json writes for a TableRow, and the words
 * qm::health_text gives for the health values. Whole strings are compared, so member order,
 * spacing and escaping count as part of the result. The row tests go through one helper that also
 * checks that the text already in the buffer survives.
 */
#include "rows/table_row.hpp"

#include <gtest/gtest.h>

namespace {

// Starts with a buffer that already holds "[1," and returns what follows those three characters,
// so a call that cleared or overwrote the buffer would fail here.
std::string row_json(const qm::TableRow& row) {
  std::string out = "[1,";  // appended, not replaced
  qm::append_row_json(out, row);
  EXPECT_TRUE(out.starts_with("[1,"));
  return out.substr(3);
}

// An absent namespace or creation time is written as null, while an absent restart time drops its
// member altogether. An empty namespace is written as "", and an empty cell list as [].
TEST(TableRowJson, MembersInOrderWithNullsAndLastRestartLeftOut) {
  const struct {
    const char* description;
    qm::TableRow row;
    const char* json;
  } cases[] = {
      {"cluster-scoped row without a restart: namespace null, no lastRestart member",
       {"u1", "node-a", std::nullopt, "2024-01-01T00:00:00Z", {"Ready", "<none>"}, qm::Health::ok, std::nullopt},
       R"({"uid":"u1","name":"node-a","namespace":null,"created":"2024-01-01T00:00:00Z",)"
       R"("cells":["Ready","<none>"],"health":"ok"})"},
      {"pod row with a restart time",
       {"u2",
        "web-0",
        "ns1",
        "2024-01-01T00:00:00Z",
        {"1/1", "Running", "3", "n", "10.0.0.1"},
        qm::Health::warn,
        "2024-05-01T10:20:30Z"},
       R"({"uid":"u2","name":"web-0","namespace":"ns1","created":"2024-01-01T00:00:00Z",)"
       R"("cells":["1/1","Running","3","n","10.0.0.1"],"health":"warn","lastRestart":"2024-05-01T10:20:30Z"})"},
      {"no creation time and an empty namespace text stay distinct from absent",
       {"/x", "x", "", std::nullopt, {}, qm::Health::error, std::nullopt},
       R"({"uid":"/x","name":"x","namespace":"","created":null,"cells":[],"health":"error"})"},
      {"neutral, and texts needing escapes",
       {"u\"3", "a\\b", std::nullopt, std::nullopt, {"Healthy \u00b7 Synced"}, qm::Health::neutral, std::nullopt},
       R"({"uid":"u\"3","name":"a\\b","namespace":null,"created":null,"cells":["Healthy )"
       "\u00b7"
       R"( Synced"],"health":"neutral"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(row_json(c.row), c.json);
  }
}

// Pins the words on their own, since they are also the values of the "health" member in the row
// JSON.
TEST(TableRowJson, HealthWords) {
  EXPECT_EQ(qm::health_text(qm::Health::ok), "ok");
  EXPECT_EQ(qm::health_text(qm::Health::warn), "warn");
  EXPECT_EQ(qm::health_text(qm::Health::error), "error");
  EXPECT_EQ(qm::health_text(qm::Health::neutral), "neutral");
}

}  // namespace
