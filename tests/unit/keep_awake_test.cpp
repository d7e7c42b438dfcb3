// Keep-awake slot semantics against a recording power backend. The system's hold outlives a
// stop by the release delay, so the sequences below see releases only where the flags change;
// the rest is released when the service goes (checked through `live`).

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service_calls.h"
#include "services/keep_awake/keep_awake_service.h"

namespace qorvel {
namespace {

using nlohmann::json;

// Records what the service asks of the system; counts holds alive at once.
struct PowerLog {
  std::mutex mutex;
  std::vector<std::string> events;
  std::atomic<int> live{0};
  std::atomic<int> most_live{0};
  bool fail_next = false;

  void add(std::string event) {
    const std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  std::vector<std::string> snapshot() {
    const std::lock_guard lock(mutex);
    return events;
  }
};

std::string describe(const KeepAwakeFlags& f) {
  return std::string("acquire") + (f.display ? " display" : "") + (f.idle ? " idle" : "") +
         (f.sleep ? " sleep" : "");
}

class RecordingHold final : public PowerHold {
 public:
  RecordingHold(PowerLog& log, int id) : log_(log), id_(id) {
    const int now = ++log_.live;
    int seen = log_.most_live.load();
    while (now > seen && !log_.most_live.compare_exchange_weak(seen, now)) {
    }
  }
  ~RecordingHold() override {
    --log_.live;
    log_.add("release " + std::to_string(id_));
  }
  RecordingHold(const RecordingHold&) = delete;
  RecordingHold& operator=(const RecordingHold&) = delete;

 private:
  PowerLog& log_;
  int id_;
};

class RecordingBackend final : public PowerBackend {
 public:
  explicit RecordingBackend(PowerLog& log) : log_(log) {}
  Result<std::unique_ptr<PowerHold>> acquire(const KeepAwakeFlags& flags) override {
    if (log_.fail_next) {
      log_.fail_next = false;
      log_.add("refused");
      return Error{"no inhibitor"};
    }
    const int id = ++next_id_;
    log_.add(describe(flags) + " -> " + std::to_string(id));
    return std::unique_ptr<PowerHold>(std::make_unique<RecordingHold>(log_, id));
  }

 private:
  PowerLog& log_;
  int next_id_ = 0;
};

struct Step {
  std::string command;
  json args;
  json expected;  // null: success; a string: the failure text
};

using KeepAwakeCalls = ServiceCalls<KeepAwakeService>;

KeepAwakeCalls keep_awake_with(PowerLog& log,
                               std::chrono::milliseconds release_after = kKeepAwakeReleaseAfter) {
  return KeepAwakeCalls(
      std::make_shared<KeepAwakeService>(std::make_unique<RecordingBackend>(log), release_after));
}

const json kAll = {{"config", {{"display", true}, {"idle", true}, {"sleep", true}}}};
const std::string kAlready = kKeepAwakeAlreadyStarted;

struct SequenceCase {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::string> backend_calls;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class KeepAwakeSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(KeepAwakeSequence, AnswersAndBackendCalls) {
  PowerLog log;
  {
    const auto service = keep_awake_with(log);
    for (const auto& step : GetParam().steps) {
      const CommandAnswer answer = service.call(step.command, step.args);
      SCOPED_TRACE(step.command + " " + step.args.dump());
      EXPECT_EQ(answer.ok, step.expected.is_null());
      EXPECT_EQ(answer.value, step.expected);
    }
    EXPECT_EQ(log.snapshot(), GetParam().backend_calls);
  }
  EXPECT_EQ(log.live, 0) << "a hold outlived the service";
}

const std::string kMissingSleep =
    "invalid args `config` for command `keep_awake_start`: missing field `sleep`";

INSTANTIATE_TEST_SUITE_P(
    Slot, KeepAwakeSequence,
    ::testing::Values(
        SequenceCase{"StartTwiceKeepsFirstHold",
                     {{"keep_awake_start", kAll, nullptr},
                      {"keep_awake_start", kAll, kAlready},
                      {"keep_awake_stop", json::object(), nullptr}},
                     {"acquire display idle sleep -> 1"}},
        SequenceCase{"StopWithoutHoldCallsNothing",
                     {{"keep_awake_stop", json::object(), nullptr},
                      {"keep_awake_stop", json::object(), nullptr}},
                     {}},
        SequenceCase{"StartStopStartKeepsOneHoldAcrossSteps",
                     {{"keep_awake_start", kAll, nullptr},
                      {"keep_awake_stop", json::object(), nullptr},
                      {"keep_awake_start", kAll, nullptr},
                      {"keep_awake_stop", json::object(), nullptr},
                      {"keep_awake_start", kAll, nullptr},
                      {"keep_awake_start", kAll, kAlready}},
                     {"acquire display idle sleep -> 1"}},
        SequenceCase{
            "FlagsMapOneToOne",
            {{"keep_awake_start",
              {{"config", {{"display", false}, {"idle", true}, {"sleep", false}}}},
              nullptr},
             {"keep_awake_stop", json::object(), nullptr},
             {"keep_awake_start",
              {{"config", {{"sleep", true}, {"display", true}, {"idle", false}, {"extra", 1}}}},
              nullptr}},
            {"acquire idle -> 1", "release 1", "acquire display sleep -> 2"}},
        SequenceCase{"MissingOrNullConfigRequestsNothing",
                     {{"keep_awake_start", json::object(), nullptr},
                      {"keep_awake_stop", json::object(), nullptr},
                      {"keep_awake_start", {{"config", nullptr}}, nullptr}},
                     {"acquire -> 1"}},
        SequenceCase{
            "ConfigWithoutSleepTakesNoHold",
            {{"keep_awake_start", {{"config", {{"display", true}, {"idle", true}}}}, kMissingSleep},
             {"keep_awake_stop", json::object(), nullptr}},
            {}},
        SequenceCase{"BadConfigLeavesExistingHoldAlone",
                     {{"keep_awake_start", kAll, nullptr},
                      {"keep_awake_start",
                       {{"config", {{"display", true}}}},
                       "invalid args `config` for command `keep_awake_start`: missing field "
                       "`idle`"},
                      {"keep_awake_stop", json::object(), nullptr}},
                     {"acquire display idle sleep -> 1"}}),
    [](const auto& test) { return test.param.name; });

TEST(KeepAwakeConfig, RejectsWhatIsNotThreeBooleans) {
  const std::string prefix = "invalid args `config` for command `keep_awake_start`: ";
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"display", "yes"}, {"idle", true}, {"sleep", true}},
       "invalid type: string \"yes\", expected a boolean"},
      {{{"display", true}, {"idle", 1}, {"sleep", true}},
       "invalid type: integer `1`, expected a boolean"},
      {{{"display", true}, {"idle", true}, {"sleep", nullptr}},
       "invalid type: null, expected a boolean"},
      {json::array({true, true, true}), "invalid type: sequence, expected struct KeepAwakeConfig"},
      {true, "invalid type: boolean `true`, expected struct KeepAwakeConfig"},
      {json::object(), "missing field `display`"},
  };
  for (const auto& [config, detail] : cases) {
    const auto flags = read_keep_awake_config({{"config", config}});
    ASSERT_FALSE(flags.ok()) << config.dump();
    EXPECT_EQ(flags.error(), prefix + detail);
  }
}

TEST(KeepAwakeService, BackendRefusalLeavesSlotEmpty) {
  PowerLog log;
  const auto service = keep_awake_with(log);
  log.fail_next = true;
  const CommandAnswer refused = service.call("keep_awake_start", kAll);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "no inhibitor");
  EXPECT_TRUE(service.call("keep_awake_start", kAll).ok);
  EXPECT_EQ(log.snapshot(),
            (std::vector<std::string>{"refused", "acquire display idle sleep -> 1"}));
}

// The hold stays through the gaps between steps and goes once no start has come for the
// release delay.
TEST(KeepAwakeService, ReleasesOnlyAfterTheDelayWithoutStart) {
  using std::chrono::milliseconds;
  constexpr milliseconds kDelay{1000};
  PowerLog log;
  const auto service = keep_awake_with(log, kDelay);
  for (int step = 0; step < 3; ++step) {
    ASSERT_TRUE(service.call("keep_awake_start", kAll).ok);
    ASSERT_TRUE(service.call("keep_awake_stop", json::object()).ok);
    std::this_thread::sleep_for(kDelay / 10);  // a gap between steps
    EXPECT_EQ(log.live, 1) << "released in the gap after step " << step;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (log.live != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(log.snapshot(),
            (std::vector<std::string>{"acquire display idle sleep -> 1", "release 1"}));
  // A start after the release takes a new hold.
  EXPECT_TRUE(service.call("keep_awake_start", kAll).ok);
  EXPECT_EQ(log.snapshot().back(), "acquire display idle sleep -> 2");
}

TEST(KeepAwakeService, AnswersOffTheCallingThread) {
  PowerLog log;
  const auto service = keep_awake_with(log);
  std::promise<std::thread::id> answered_on;
  service.start("keep_awake_start", kAll,
                [&](const CommandAnswer&) { answered_on.set_value(std::this_thread::get_id()); });
  EXPECT_NE(answered_on.get_future().get(), std::this_thread::get_id());
}

TEST(KeepAwakeService, OverlappingCallsNeverHoldTwo) {
  PowerLog log;
  std::atomic<int> answers{0};
  std::atomic<int> started{0};
  std::atomic<int> refused{0};
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  {
    const auto service = keep_awake_with(log);
    std::vector<std::thread> pages;
    pages.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      pages.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          service.start("keep_awake_start", kAll, [&](const CommandAnswer& a) {
            if (!a.ok) {
              EXPECT_EQ(a.value, kAlready);
              ++refused;
            } else {
              ++started;
            }
            ++answers;
          });
          service.start("keep_awake_stop", json::object(), [&](const CommandAnswer& a) {
            EXPECT_TRUE(a.ok);
            ++answers;
          });
        }
      });
    }
    for (auto& page : pages) {
      page.join();
    }
  }  // the service finishes every queued call before it goes
  EXPECT_EQ(answers, 2 * kThreads * kRounds);
  EXPECT_EQ(log.most_live, 1);
  EXPECT_EQ(log.live, 0);
  EXPECT_EQ(started + refused, kThreads * kRounds);
  // Starts and stops in quick succession share one hold.
  EXPECT_EQ(log.snapshot(),
            (std::vector<std::string>{"acquire display idle sleep -> 1", "release 1"}));
}

}  // namespace
}  // namespace qorvel
