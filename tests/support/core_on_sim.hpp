#pragma once
// An application core as the program runs it, for tests of commands against the simulator: its settings in a private
// home folder, the simulator's kubeconfig as KUBECONFIG (both put back afterwards), the host a test chooses, and
// every command through the real dispatcher.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "app/core.hpp"
#include "app/dispatch.hpp"
#include "app/fakes.hpp"
#include "state/temp_folder.hpp"
#include "streams/stream_registry.hpp"
#include "support/scoped_environment.hpp"
#include "support/sim.hpp"

namespace qm::test {

class CoreOnSim {
 public:
  CoreOnSim(const Sim& sim, seam::Host& host) {
    environment_.set("HOME", home_.path().string());
    environment_.set("KUBECONFIG", home_.write("kubeconfig", boost::json::serialize(sim.kubeconfig())).string());
    core_.attach_host(host);
    state_ = std::shared_ptr<AppState>(load_app_state(home_ / "settings.json"));
    state_->streams.attach_host(host);
    core_.manage(state_);
  }
  // Streams hold references into the state (its registry) until their tasks end, and the program's state lives as
  // long as the process: those a test leaves running (a shell whose command is ending by itself, say) are stopped
  // and waited for before the state goes.
  ~CoreOnSim() {
    for (std::uint64_t id = 1; id < state_->streams.next_id(); ++id) {
      rt::TaskHandle task;
      state_->streams.with_entry(id, [&](const StreamEntry& entry) { task = entry.task; });
      state_->streams.stop(id);
      EXPECT_TRUE(task.wait_for(std::chrono::seconds(10))) << "stream " << id << " ends when stopped";
    }
  }

  AppState& state() { return *state_; }

  // Dispatches one command and waits for its answer.
  std::shared_ptr<app::testing::Recorded> call(std::string name, std::string payload) {
    auto [invocation, record] = app::testing::make_invocation(std::move(name), std::move(payload));
    EXPECT_TRUE(app::dispatch_command(core_, invocation));
    EXPECT_TRUE(record->wait_answered());
    return record;
  }

 private:
  TempFolder home_;
  ScopedEnvironment environment_;
  app::Core core_;  // goes before the environment is put back
  std::shared_ptr<AppState> state_;
};

}  // namespace qm::test
