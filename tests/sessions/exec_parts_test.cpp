// The pure parts of exec sessions: the request, the channel messages, the page's events and the exit message.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "kube/remote_command.hpp"
#include "sessions/exec_session.hpp"

namespace qm::sessions {
namespace {

namespace json = boost::json;

TEST(ExecRequest, PathAndQueryInTheServersOrderFormEncoded) {
  struct Case {
    const char* description;
    // Absent means that no container pair is sent.
    std::optional<std::string> container;
    // Absent selects the default command, while a present but empty list sends no command pair at
    // all.
    std::optional<std::vector<std::string>> command;
    std::string query;
  };
  const Case cases[] = {
      {"no command selects the default shell; blanks become plus signs", std::nullopt, std::nullopt,
       "stdin=true&stdout=true&tty=true&command=%2Fbin%2Fsh&command=-c&command=export+TERM%3Dxterm-256color%3B+if+"
       "command+-v+bash+%3E%2Fdev%2Fnull+2%3E%261%3B+then+exec+bash%3B+else+exec+sh%3B+fi"},
      {"an empty command list sends no command pair", std::nullopt, std::vector<std::string>{},
       "stdin=true&stdout=true&tty=true"},
      {"the container comes before the command pairs, in list order", "side car",
       std::vector<std::string>{"echo", "a&b=c", "*-._~"},
       "stdin=true&stdout=true&tty=true&container=side+car&command=echo&command=a%26b%3Dc&command=*-._%7E"},
      {"bytes beyond ASCII are percent-encoded with upper-case digits", std::nullopt,
       std::vector<std::string>{"caf\xc3\xa9"}, "stdin=true&stdout=true&tty=true&command=caf%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto request = exec_request("team-a", "web-0", exec_options(c.container, c.command));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->path, "/api/v1/namespaces/team-a/pods/web-0/exec");
    // The encoded text is compared as a whole, so the order of the pairs counts as well as the
    // escaping. For instance "side car" becomes side+car and "a&b=c" becomes a%26b%3Dc, while in
    // "*-._~" just the tilde is escaped, as %7E.
    EXPECT_EQ(request->query.encoded(), c.query);
  }
}

TEST(ExecRequest, TheDefaultScriptIsTheShellChooser) {
  // Element 2 is the script itself, after the shell and its -c flag. The length is that of the
  // plain text, before form encoding lengthens it.
  EXPECT_EQ(default_exec_command[2].size(), 96u);
  auto options = exec_options(std::nullopt, std::nullopt);
  EXPECT_EQ(options.command, (std::vector<std::string>{default_exec_command.begin(), default_exec_command.end()}));
  EXPECT_TRUE(options.stdin && options.stdout && options.tty);
  // A terminal carries both output streams as one, so a separate error stream is not requested.
  EXPECT_FALSE(options.stderr);
}

// The names become path segments. Inserted as it stands, "web/../../nodes" would turn the pod path
// into /api/v1/namespaces/demo/nodes/exec, a different resource. Such names yield an empty result
// instead of a request.
TEST(ExecRequest, NamesThatWouldChangeThePathAreRefused) {
  struct Case {
    const char* description;
    const char* namespace_name;
    const char* pod;
  };
  const Case cases[] = {
      {"a slash in the pod", "demo", "web/../../nodes"},
      {"a dot-dot namespace", "..", "web"},
      {"a query in the pod", "demo", "web?x=1"},
      {"an empty pod", "demo", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_FALSE(exec_request(c.namespace_name, c.pod, exec_options(std::nullopt, std::nullopt)));
  }
}

// The message is passed on unless the status is exactly "Success"; lower-case "success" and a
// missing status therefore both let it through. It must also be a string inside an object, so the
// number 3 or a bare JSON string gives no message, and neither raises an error.
TEST(ExecExitMessage, OnlyAStatusThatIsNotSuccessHasOne) {
  struct Case {
    const char* description;
    std::optional<std::string> status;  // JSON
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"no Status", std::nullopt, std::nullopt},
      {"Success", R"({"metadata":{},"status":"Success"})", std::nullopt},
      {"Success with a message", R"({"status":"Success","message":"done"})", std::nullopt},
      {"a failure's message", R"({"status":"Failure","message":"command terminated with exit code 3"})",
       "command terminated with exit code 3"},
      {"success is matched exactly", R"({"status":"success","message":"lower case"})", "lower case"},
      {"a failure without a message", R"({"status":"Failure","reason":"NonZeroExitCode"})", std::nullopt},
      {"no status member", R"({"message":"odd"})", "odd"},
      {"a message that is not text", R"({"status":"Failure","message":3})", std::nullopt},
      {"a Status that is not an object", R"("Failure")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    std::optional<json::value> status;
    // A command that ended without any Status stays an empty optional, which is distinct from a
    // Status that parsed to some JSON value.
    if (c.status) status = json::parse(*c.status);
    EXPECT_EQ(exit_message(status), c.message);
  }
}

// Output travels as one number from 0 to 255 per byte, so it need not be valid text: "hi" becomes
// [104,105] and the byte 0xff becomes 255. An exit without a message still carries the member, as
// null.
TEST(ExecEvents, DataAsByteNumbersAndExitWithItsMessage) {
  struct Case {
    const char* description;
    std::string json;
    std::string expected;
  };
  // The explicit length 6 is needed because the sample starts with a zero byte, at which a string
  // built from the bare literal would end.
  const Case cases[] = {
      {"two bytes of one read", data_event_json("hi"), R"({"type":"data","data":[104,105]})"},
      {"every digit count, and bytes that are not UTF-8", data_event_json(std::string("\x00\x09\x0a\x63\x64\xff", 6)),
       R"({"type":"data","data":[0,9,10,99,100,255]})"},
      {"exit without a message", exit_event_json(std::nullopt), R"({"type":"exit","message":null})"},
      {"exit with a message that needs escaping", exit_event_json("said \"no\"\n"),
       R"({"type":"exit","message":"said \"no\"\n"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.json, c.expected);
  }
}

// The first byte names the channel and the rest is the payload: 0 for input, 4 for a terminal
// size. The end of input is 255 followed by the number of the channel that ends, here 0. Expected
// texts that contain a zero byte are built with their length, or they would be cut short.
TEST(RemoteCommandMessages, ChannelByteThenPayload) {
  struct Case {
    const char* description;
    std::string message;
    std::string expected;
  };
  const Case cases[] = {
      {"input", kube::channel_message(kube::stdin_channel, "ls\r"), std::string("\x00ls\r", 4)},
      {"a terminal size, width first", kube::resize_message({132, 43}), "\x04{\"Width\":132,\"Height\":43}"},
      {"the largest size", kube::resize_message({65535, 65535}), "\x04{\"Width\":65535,\"Height\":65535}"},
      {"the end of input", kube::input_end_message(), std::string("\xff\x00", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.message, c.expected);
  }
}

TEST(RemoteCommandMessages, ReadingSplitsTheChannelOff) {
  // An empty message lacks even the channel byte, so there is nothing to split and the result is
  // empty.
  EXPECT_FALSE(kube::read_channel_message(""));
  auto status = kube::read_channel_message("\x03{}");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->channel, kube::status_channel);
  EXPECT_EQ(status->payload, "{}");
  // One byte is enough: it names the channel and the payload is empty, unlike the empty message
  // above, which is refused.
  auto empty = kube::read_channel_message("\x01");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->channel, kube::stdout_channel);
  EXPECT_TRUE(empty->payload.empty());
  const std::string end_of_input("\xff\x00", 2);
  auto high = kube::read_channel_message(end_of_input);
  ASSERT_TRUE(high);
  // The channel byte has to be read as unsigned; as a signed char 0xff would come out as -1.
  EXPECT_EQ(high->channel, 255);
  EXPECT_EQ(high->payload, std::string(1, '\0'));
}

}  // namespace
}  // namespace qm::sessions
