/*
 * Reads one parsed document through the lenient JSON accessors and checks what they give for
 * values of the right kind, of another kind, and for paths that lead nowhere. The tables hold
 * pointers into that shared document, looked up by path, and the loops pass them to the readers
 * under test. Wrong kinds and missing members must give an empty text, nothing, zero or false.
 */
#include "codec/json_read.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace {

const boost::json::value object = boost::json::parse(R"({"text":"a","int":5,"neg":-2,"big":18446744073709551615,
  "frac":1.5,"whole":3.0,"bool":true,"null":null,"array":[1,"x"],"object":{"k":0.1,"n":{"deep":"d"}},"empty":""})");

// The pointer leads into `object`, which is const and lives as long as the program, so tables can
// keep it.
const boost::json::value* at(qm::JsonPath path) { return qm::json_value_at(object, path); }

TEST(JsonRead, TextOfEveryKindOfValue) {
  const struct {
    const char* description;
    const boost::json::value* value;
    const char* text;
  } cases[] = {
      {"a text", at({"text"}), "a"},
      {"an integer", at({"int"}), "5"},
      {"a large unsigned integer", at({"big"}), "18446744073709551615"},
      {"a fraction", at({"frac"}), "1.5"},
      {"a boolean", at({"bool"}), "true"},
      {"null", at({"null"}), ""},
      {"an array as compact JSON", at({"array"}), R"([1,"x"])"},
      {"an object as compact JSON", at({"object"}), R"({"k":0.1,"n":{"deep":"d"}})"},
      {"a nested member", at({"object", "n", "deep"}), "d"},
      {"a missing member", at({"missing"}), ""},
      {"a path through a text", at({"text", "x"}), ""},
      {"a path through an array", at({"array", "0"}), ""},
      {"a path through null", at({"null", "x"}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::json_text(c.value), c.text);
  }
  // The empty path is the root itself; comparing addresses shows that it is not a copy.
  EXPECT_EQ(qm::json_value_at(object, {}), &object);
}

TEST(JsonRead, IntegersCountsAndBooleans) {
  const struct {
    const char* description;
    const boost::json::value* value;
    // Only an integer that fits int64 is exact: 18446744073709551615 is beyond
    // 9223372036854775807, and 3.0 is held as a double, so both give nothing.
    std::optional<std::int64_t> integer;
    std::size_t array_count;
    std::size_t object_count;
  } cases[] = {
      {"an integer", at({"int"}), 5, 0, 0},
      {"a negative integer", at({"neg"}), -2, 0, 0},
      {"beyond the signed range", at({"big"}), std::nullopt, 0, 0},
      {"a fraction", at({"frac"}), std::nullopt, 0, 0},
      {"a whole number written as a double", at({"whole"}), std::nullopt, 0, 0},
      {"a number as text", at({"text"}), std::nullopt, 0, 0},
      {"a boolean", at({"bool"}), std::nullopt, 0, 0},
      {"null", at({"null"}), std::nullopt, 0, 0},
      {"missing", at({"missing"}), std::nullopt, 0, 0},
      {"an array", at({"array"}), std::nullopt, 2, 0},
      {"an object", at({"object"}), std::nullopt, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::json_exact_int(c.value), c.integer);
    EXPECT_EQ(qm::json_array_count(c.value), c.array_count);
    EXPECT_EQ(qm::json_object_count(c.value), c.object_count);
  }
  // A missing member reads as 0 here, so a caller cannot tell it from a stored 0.
  EXPECT_EQ(qm::json_int_at(object, {"missing"}), 0);
  EXPECT_TRUE(qm::json_true_at(object, {"bool"}));
  EXPECT_FALSE(qm::json_true_at(object, {"text"}));
  // Null counts as absent, while an empty text counts as present.
  EXPECT_FALSE(qm::json_present(at({"null"})));
  EXPECT_TRUE(qm::json_present(at({"empty"})));
  EXPECT_TRUE(qm::json_member(object, "missing").is_null());
  EXPECT_TRUE(qm::json_member(boost::json::value(3), "x").is_null());
  EXPECT_EQ(qm::json_member(object, "int"), boost::json::value(5));
}

}  // namespace
