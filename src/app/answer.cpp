/*
 * Hands a command's one result to its reply; taking the reply out of its member first is what
 * marks the answer as given, for later calls and for the destructor.
 */
#include "app/answer.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "error/fatal.hpp"

namespace qm::app {

Answer::Answer(std::string command, std::unique_ptr<seam::Reply> reply)
    : command_(std::move(command)), reply_(std::move(reply)) {}

Answer::~Answer() {
  // An Answer that was moved from holds no reply, so it rejects nothing.
  if (reply_) reject("command " + command_ + " ended without an answer");
}

void Answer::resolve(std::string json) {
  if (!reply_) fatal("command " + command_ + " answered twice");
  std::unique_ptr<seam::Reply> reply = std::move(reply_);
  reply->resolve(std::move(json));
}

void Answer::reject(std::string_view text) {
  if (!reply_) fatal("command " + command_ + " answered twice");
  std::unique_ptr<seam::Reply> reply = std::move(reply_);
  reply->reject(boost::json::serialize(boost::json::string(text)));
}

}  // namespace qm::app
