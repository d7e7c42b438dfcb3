#include "services/keep_awake/keep_awake_service.h"

#include <array>
#include <utility>

#include "lib/args.h"

namespace qorvel {
namespace {

constexpr const char* kStart = "keep_awake_start";
constexpr const char* kStop = "keep_awake_stop";
constexpr const char* kConfig = "config";

}  // namespace

Result<KeepAwakeFlags> read_keep_awake_config(const nlohmann::json& args) {
  const auto found = args.is_object() ? args.find(kConfig) : args.end();
  if (!args.is_object() || found == args.end() || found->is_null()) {
    return KeepAwakeFlags{};
  }
  const nlohmann::json& config = *found;
  if (!config.is_object()) {
    return Error{
        invalid_args_text(kConfig, kStart, type_mismatch_detail(config, "struct KeepAwakeConfig"))};
  }
  // A key given twice cannot reach us: the page's arguments are a JS object serialised by
  // the web view, and an object has no duplicate keys.
  KeepAwakeFlags flags;
  const std::array<std::pair<const char*, bool*>, 3> fields{{
      {"display", &flags.display},
      {"idle", &flags.idle},
      {"sleep", &flags.sleep},
  }};
  for (const auto& [name, target] : fields) {
    const auto field = config.find(name);
    if (field == config.end()) {
      return Error{invalid_args_text(kConfig, kStart, std::string("missing field `") + name + "`")};
    }
    if (!field->is_boolean()) {
      return Error{invalid_args_text(kConfig, kStart, type_mismatch_detail(*field, "a boolean"))};
    }
    *target = field->get<bool>();
  }
  return flags;
}

KeepAwakeService::KeepAwakeService(std::unique_ptr<PowerBackend> backend,
                                   std::chrono::milliseconds release_after)
    : backend_(std::move(backend)), release_after_(release_after) {
  releaser_ = std::thread([this] { release_when_due(); });  // once every member exists
}

KeepAwakeService::~KeepAwakeService() {
  {
    const std::lock_guard lock(slot_mutex_);
    closing_ = true;
  }
  slot_changed_.notify_all();
  releaser_.join();
  // On the worker, as every hold is taken and released; it runs before the worker joins.
  worker_.post([this] {
    const std::lock_guard lock(slot_mutex_);
    hold_.reset();
  });
}

std::vector<Command> KeepAwakeService::commands(const std::shared_ptr<KeepAwakeService>& service) {
  KeepAwakeService* self = service.get();  // the commands hold the service itself
  return {
      {kStart, service, [self](const nlohmann::json& args) { return self->start(args); }},
      {kStop, service, [self](const nlohmann::json&) { return self->stop(); }},
  };
}

void KeepAwakeService::post(std::function<void()> task) { worker_.post(std::move(task)); }

CommandAnswer KeepAwakeService::start(const nlohmann::json& args) {
  auto flags = read_keep_awake_config(args);
  if (!flags) {
    return CommandAnswer::failure(flags.error());
  }
  const std::lock_guard lock(slot_mutex_);
  if (started_) {
    return CommandAnswer::failure(kKeepAwakeAlreadyStarted);
  }
  const KeepAwakeFlags& wanted = flags.value();
  const bool same = hold_ && held_flags_.display == wanted.display &&
                    held_flags_.idle == wanted.idle && held_flags_.sleep == wanted.sleep;
  if (!same) {
    // Released under the lock, before the new one: never two holds in the system at once.
    hold_.reset();
    auto hold = backend_->acquire(wanted);
    if (!hold) {
      return CommandAnswer::failure(hold.error());
    }
    hold_ = std::move(hold).value();
    held_flags_ = wanted;
  }
  started_ = true;
  release_at_.reset();
  return CommandAnswer::success();
}

CommandAnswer KeepAwakeService::stop() {
  {
    const std::lock_guard lock(slot_mutex_);
    if (started_) {
      started_ = false;
      release_at_ = Clock::now() + release_after_;
    }
  }
  slot_changed_.notify_all();
  return CommandAnswer::success();
}

void KeepAwakeService::release_when_due() {
  std::unique_lock lock(slot_mutex_);
  while (!closing_) {
    if (!release_at_) {
      slot_changed_.wait(lock);
    } else if (Clock::now() < *release_at_) {
      slot_changed_.wait_until(lock, *release_at_);
    } else {
      release_at_.reset();
      lock.unlock();
      // Released on the worker: a hold may belong to the thread that took it (Windows).
      worker_.post([this] {
        const std::lock_guard slot(slot_mutex_);
        if (!started_ && !release_at_) {  // no start, and no newer stop, meanwhile
          hold_.reset();
        }
      });
      lock.lock();
    }
  }
}

}  // namespace qorvel
