#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "fakes.hpp"
#include "runtime/runtime.hpp"

namespace qm::app {
namespace {

// A task command whose task is dropped before its body ran (aborted at once, or its runtime gone) is still answered,
// once, instead of leaving the page waiting.
TEST(TaskCommand, DroppedTaskStillAnswersOnce) {
  struct Case {
    const char* description;
    bool abort_then_run;  // otherwise the runtime is destroyed without ever running the task
  };
  const Case cases[] = {{"aborted before it started", true}, {"runtime gone before it started", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Core core;
    auto record = std::make_shared<testing::Recorded>();
    {
      boost::asio::io_context runtime;
      Call call{core, R"({"context":"sim-a"})", false,
                Answer("discover", std::make_unique<testing::RecordingReply>(record)), 1};
      rt::TaskHandle task = rt::spawn_on(runtime.get_executor(), commands::discover(std::move(call)));
      if (c.abort_then_run) {
        task.abort();
        runtime.run();
      }
      EXPECT_EQ(record->answers, c.abort_then_run ? 1 : 0);
    }
    EXPECT_EQ(record->answers, 1);
    EXPECT_FALSE(record->resolved);
    EXPECT_EQ(testing::rejection_text(*record), "command discover ended without an answer");
  }
}

}  // namespace
}  // namespace qm::app
