/*
 * Checks that an Answer reaches its reply exactly once, whether by an explicit call, by being
 * dropped or after a move. The Recorded object is shared with the reply and outlives it, so the
 * tests can read what arrived after the Answer is gone.
 */
#include "app/answer.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace qm::app {
namespace {

// The inner block destroys `moved` first, which sends the rejection, then the emptied `answer`,
// which must add no second one.
TEST(Answer, DroppedUnansweredRejectsOnce) {
  auto record = std::make_shared<testing::Recorded>();
  {
    Answer answer("discover", std::make_unique<testing::RecordingReply>(record));
    Answer moved = std::move(answer);  // only the answer that holds the reply answers
  }
  EXPECT_EQ(record->answers, 1);
  EXPECT_FALSE(record->resolved);
  EXPECT_EQ(testing::rejection_text(*record), "command discover ended without an answer");
}

TEST(Answer, AnsweredOnceIsNotAnsweredAgainWhenDropped) {
  auto record = std::make_shared<testing::Recorded>();
  {
    Answer answer("get_settings", std::make_unique<testing::RecordingReply>(record));
    answer.resolve("null");
    EXPECT_TRUE(answer.answered());
  }
  EXPECT_EQ(record->answers, 1);
  EXPECT_TRUE(record->resolved);
  EXPECT_EQ(record->json, "null");
}

TEST(Answer, RejectionIsOneJsonString) {
  auto record = std::make_shared<testing::Recorded>();
  Answer answer("grant_access", std::make_unique<testing::RecordingReply>(record));
  answer.reject("failed to read \"a\\b\"\n");
  EXPECT_EQ(record->json, R"("failed to read \"a\\b\"\n")");
}

TEST(AnswerDeathTest, SecondAnswerEndsTheProcess) {
  // The block runs in a child process, so its end does not take the test program with it.
  EXPECT_EXIT(
      {
        auto record = std::make_shared<testing::Recorded>();
        Answer answer("scale", std::make_unique<testing::RecordingReply>(record));
        answer.resolve("null");
        answer.reject("again");
      },
      ::testing::ExitedWithCode(134), "command scale answered twice");
}

}  // namespace
}  // namespace qm::app
