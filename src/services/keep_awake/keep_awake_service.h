#pragma once
// keep_awake_start / keep_awake_stop: one application-wide keep-awake hold.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command_types.h"
#include "lib/result.h"
#include "lib/worker_pool.h"
#include "platform/power.h"

namespace qorvel {

inline constexpr const char* kKeepAwakeAlreadyStarted = "keep-awake is already started";

// Reads keep_awake_start's `config`: absent or null means nothing requested; otherwise an
// object with the booleans display, idle and sleep, each required.
Result<KeepAwakeFlags> read_keep_awake_config(const nlohmann::json& args);

class KeepAwakeService final : public Service {
 public:
  explicit KeepAwakeService(std::unique_ptr<PowerBackend> backend);
  ~KeepAwakeService() override;
  KeepAwakeService(const KeepAwakeService&) = delete;
  KeepAwakeService& operator=(const KeepAwakeService&) = delete;

  // keep_awake_start and keep_awake_stop, run on the service's worker.
  static std::vector<Command> commands(const std::shared_ptr<KeepAwakeService>& service);

  void post(std::function<void()> task) override;

 private:
  CommandAnswer start(const nlohmann::json& args);
  CommandAnswer stop();

  std::unique_ptr<PowerBackend> backend_;
  std::mutex slot_mutex_;
  std::unique_ptr<PowerHold> hold_;  // the slot; empty when no hold is taken
  // Last member: joined before the slot and the backend go away. One thread, so a page's
  // start and the stop it issues right after are applied in the order they were sent.
  WorkerPool worker_{1, WorkerPool::OnStop::run_queued};
};

}  // namespace qorvel
