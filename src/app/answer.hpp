#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "seam/host.hpp"

namespace qm::app {

// The reply of one invocation, answered exactly once. An Answer that is destroyed unanswered (a task dropped before
// it finished, a body that threw) rejects, so that the page never waits for an answer that cannot come.
class Answer {
 public:
  Answer(std::string command, std::unique_ptr<seam::Reply> reply);
  Answer(Answer&&) noexcept = default;
  Answer& operator=(Answer&&) = delete;
  ~Answer();

  // Each answers the invocation; a second answer is a broken invariant and ends the process.
  // Resolves with `json`, a complete JSON value.
  void resolve(std::string json);
  // Rejects with `text`, sent as a JSON string.
  void reject(std::string_view text);
  bool answered() const { return reply_ == nullptr; }
  const std::string& command() const { return command_; }

 private:
  std::string command_;
  std::unique_ptr<seam::Reply> reply_;
};

}  // namespace qm::app
