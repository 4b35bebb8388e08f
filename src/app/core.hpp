#pragma once
#include <atomic>
#include <memory>

#include "seam/host.hpp"

namespace qm {
struct AppState;
}

namespace qm::app {

// The core's side of the running application: the shell's host and the one managed `AppState`. Both are set by the
// setup hook on the main thread; commands read them from any thread.
class Core {
 public:
  void attach_host(seam::Host& host) { host_.store(&host); }
  seam::Host* host() const { return host_.load(); }

  // Registers `state` as the managed state. When a state is registered already, that one stays and `state` is
  // dropped.
  void manage(std::shared_ptr<AppState> state);
  // The managed state; null before the setup hook has registered it.
  std::shared_ptr<AppState> state() const { return state_.load(); }

 private:
  std::atomic<seam::Host*> host_{nullptr};
  std::atomic<std::shared_ptr<AppState>> state_;
};

}  // namespace qm::app
