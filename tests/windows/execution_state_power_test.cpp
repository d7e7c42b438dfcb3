// The keep-awake backend against the real SetThreadExecutionState. The state a hold set is
// read back through the previous state that the next call reports; each reading puts the
// same state back, so it changes nothing.

#include <windows.h>

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "platform/power.h"

namespace qorvel {
namespace {

EXECUTION_STATE current_state() {
  const EXECUTION_STATE state = SetThreadExecutionState(ES_CONTINUOUS);
  SetThreadExecutionState(state);
  return state;
}

struct FlagsCase {
  KeepAwakeFlags flags;
  EXECUTION_STATE requested;
};

TEST(ExecutionStatePower, HoldSetsTheFlagsAndReleasePutsThePreviousStateBack) {
  const FlagsCase cases[] = {
      {{.display = true, .idle = true, .sleep = true}, 0x80000043},
      {{.display = true, .idle = false, .sleep = false}, ES_CONTINUOUS | ES_DISPLAY_REQUIRED},
      {{.display = false, .idle = true, .sleep = false}, ES_CONTINUOUS | ES_SYSTEM_REQUIRED},
      {{.display = false, .idle = false, .sleep = true}, ES_CONTINUOUS | ES_AWAYMODE_REQUIRED},
      {{}, ES_CONTINUOUS},
  };
  const auto backend = create_power_backend();
  for (const auto& c : cases) {
    SetThreadExecutionState(ES_CONTINUOUS);  // a known state before the hold
    auto hold = backend->acquire(c.flags);
    ASSERT_TRUE(hold.ok()) << hold.error();
    EXPECT_EQ(current_state(), c.requested);
    hold.value().reset();
    EXPECT_EQ(current_state(), EXECUTION_STATE{ES_CONTINUOUS}) << "after release";
  }
}

TEST(ExecutionStatePower, HoldsReleasedInReverseOrderRestoreEachEarlierState) {
  const auto backend = create_power_backend();
  SetThreadExecutionState(ES_CONTINUOUS);
  auto display = backend->acquire({.display = true});
  ASSERT_TRUE(display.ok());
  auto all = backend->acquire({.display = true, .idle = true, .sleep = true});
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(current_state(), EXECUTION_STATE{0x80000043});
  all.value().reset();
  EXPECT_EQ(current_state(), EXECUTION_STATE{ES_CONTINUOUS | ES_DISPLAY_REQUIRED});
  display.value().reset();
  EXPECT_EQ(current_state(), EXECUTION_STATE{ES_CONTINUOUS});
}

}  // namespace
}  // namespace qorvel
