#pragma once
#include <memory>
#include <string>

#include "app/answer.hpp"
#include "app/args.hpp"
#include "app/core.hpp"
#include "error/result.hpp"

namespace qm::app {

// One invocation of a known command on its way through its body: the payload still undecoded, and its answer.
struct Call {
  Core& core;
  std::string payload;
  bool bytes_payload;
  Answer answer;
  seam::PageId page;  // the page that made the call: its channels are looked up for that page

  // The managed state. Null, with the call rejected, when no state is managed yet.
  std::shared_ptr<AppState> state();
  // A decoder over the payload, naming this command in its rejections.
  ArgDecoder args() { return ArgDecoder(answer.command(), payload, bytes_payload, core.host(), page); }
  // Rejects the call with the decoder's rejection when decoding failed; true then, and the body ends.
  bool rejected(const ArgDecoder& args);

  // Answers with `write(*result)`, a complete JSON text, or rejects with the error as the page shows it.
  template <class T, class Write>
  void reply(const Result<T>& result, Write&& write) {
    if (!result) return answer.reject(display_app_error(result.error()));
    answer.resolve(write(*result));
  }
  // Answers null once done, or rejects with the error.
  void reply(const Result<void>& done);
};

}  // namespace qm::app
