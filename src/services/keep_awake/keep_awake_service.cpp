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

KeepAwakeService::KeepAwakeService(std::unique_ptr<PowerBackend> backend)
    : backend_(std::move(backend)) {}

KeepAwakeService::~KeepAwakeService() = default;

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
  if (hold_) {
    return CommandAnswer::failure(kKeepAwakeAlreadyStarted);
  }
  auto hold = backend_->acquire(flags.value());
  if (!hold) {
    return CommandAnswer::failure(hold.error());
  }
  hold_ = std::move(hold).value();
  return CommandAnswer::success();
}

CommandAnswer KeepAwakeService::stop() {
  // Released under the lock, so a start queued behind this stop never finds the old hold
  // still active in the system.
  const std::lock_guard lock(slot_mutex_);
  hold_.reset();
  return CommandAnswer::success();
}

}  // namespace qorvel
