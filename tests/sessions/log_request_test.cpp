// The log request a logs view sends: its path, and its query pairs in their fixed order.
#include "sessions/log_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using qm::sessions::log_options;
using qm::sessions::log_request;

// The order is container, then follow or previous, then tailLines, then timestamps. Follow and
// previous exclude each other: previous=true takes the place of follow=true, while false and
// absent both mean following.
TEST(LogRequest, TheQueryHoldsWhatAppliesInItsOrder) {
  struct Case {
    const char* description;
    std::optional<std::string> container;
    // Only an absent value becomes 1000. A given 0 is a real value and is sent as tailLines=0.
    std::optional<std::int64_t> tail_lines;
    std::optional<bool> previous;
    std::optional<bool> timestamps;
    std::string query;
  } cases[] = {
      {"nothing given: follow 1000 lines", {}, {}, {}, {}, "follow=true&tailLines=1000"},
      {"previous false is followed", {}, {}, false, {}, "follow=true&tailLines=1000"},
      {"previous is read once, not followed", {}, {}, true, {}, "previous=true&tailLines=1000"},
      {"timestamps false sends nothing", {}, {}, {}, false, "follow=true&tailLines=1000"},
      {"timestamps last", {}, 5, {}, true, "follow=true&tailLines=5&timestamps=true"},
      {"the container first", "web", 2000, {}, {}, "container=web&follow=true&tailLines=2000"},
      {"an empty container name is still sent", "", {}, {}, {}, "container=&follow=true&tailLines=1000"},
      {"every pair", "app", 0, true, true, "container=app&previous=true&tailLines=0&timestamps=true"},
      {"a negative tail goes as it is", {}, -1, {}, {}, "follow=true&tailLines=-1"},
      {"the container is form-encoded",
       "a b&c=d/é",
       {},
       {},
       {},
       "container=a+b%26c%3Dd%2F%C3%A9&follow=true&tailLines=1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // log_options turns the optional inputs into settings, and log_request builds the request from
    // them and the two names.
    auto request = log_request("web", "api-0", log_options(c.container, c.tail_lines, c.previous, c.timestamps));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->path, "/api/v1/namespaces/web/pods/api-0/log");
    // Form encoding writes a space as + and other reserved characters as percent escapes. The é
    // becomes two escapes, %C3%A9, because it is two bytes in UTF-8.
    EXPECT_EQ(request->query.encoded(), c.query);
    // Only a followed log may outgrow the client's total body limit.
    EXPECT_EQ(request->open_ended, c.query.find("follow=true") != std::string::npos);
  }
}

// Each name must remain exactly one path segment. With "api-0/exec" the path would gain a segment,
// ".." could be resolved away, "?" would start the query early, and "%2F" could be decoded to a
// slash.
TEST(LogRequest, ANameThatWouldChangeThePathIsRefused) {
  struct Case {
    const char* description;
    std::string namespace_name;
    std::string pod;
  } cases[] = {
      {"an empty pod name", "web", ""},
      {"an empty namespace", "", "api-0"},
      {"a pod name with a slash", "web", "api-0/exec"},
      {"a parent folder as namespace", "..", "api-0"},
      {"a query in the name", "web", "api-0?follow=false"},
      {"an escape in the name", "web", "api%2F0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // All options are left out, so only the names can cause the refusal.
    auto request = log_request(c.namespace_name, c.pod, log_options({}, {}, {}, {}));
    ASSERT_FALSE(request.has_value());
    // Only this part of the message is required; the wording around it may differ.
    EXPECT_NE(display_app_error(request.error()).find("invalid path segment"), std::string::npos)
        << display_app_error(request.error());
  }
}

}  // namespace
