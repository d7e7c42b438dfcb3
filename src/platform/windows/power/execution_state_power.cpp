// Keep-awake holds through SetThreadExecutionState: a hold sets ES_CONTINUOUS with the
// requested flags and puts back, when released, the state the system reported before it.
// The state belongs to the calling thread; the keep-awake service takes and releases its
// holds on its one worker thread.

#include <windows.h>

#include <memory>

#include "platform/power.h"
#include "platform/windows/win32/win32_text.h"

namespace qorvel {
namespace {

class ExecutionStateHold final : public PowerHold {
 public:
  explicit ExecutionStateHold(EXECUTION_STATE previous) : previous_(previous) {}
  ExecutionStateHold(const ExecutionStateHold&) = delete;
  ExecutionStateHold& operator=(const ExecutionStateHold&) = delete;
  ~ExecutionStateHold() override { SetThreadExecutionState(previous_); }

 private:
  EXECUTION_STATE previous_;
};

class ExecutionStatePower final : public PowerBackend {
 public:
  Result<std::unique_ptr<PowerHold>> acquire(const KeepAwakeFlags& flags) override {
    EXECUTION_STATE request = ES_CONTINUOUS;
    request |= flags.display ? ES_DISPLAY_REQUIRED : 0U;
    request |= flags.idle ? ES_SYSTEM_REQUIRED : 0U;
    request |= flags.sleep ? ES_AWAYMODE_REQUIRED : 0U;
    const EXECUTION_STATE previous = SetThreadExecutionState(request);
    if (previous == 0) {
      return Error{win32::last_error_text()};
    }
    return std::unique_ptr<PowerHold>(std::make_unique<ExecutionStateHold>(previous));
  }
};

}  // namespace

std::unique_ptr<PowerBackend> create_power_backend() {
  return std::make_unique<ExecutionStatePower>();
}

}  // namespace qorvel
