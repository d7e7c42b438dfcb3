#pragma once
// Calls a service's commands by name, handed over as the bridge hands them.

#include <algorithm>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command_types.h"

namespace qorvel {

template <typename ServiceType>
class ServiceCalls {
 public:
  // Holds the service through its commands: it goes, finishing its queue, with this object.
  explicit ServiceCalls(std::shared_ptr<ServiceType> service)
      : commands_(ServiceType::commands(service)) {}

  // Hands one call to the service; `answer` runs on the service's worker.
  void start(const std::string& name, nlohmann::json args, AnswerFn answer) const {
    const auto found = std::ranges::find(commands_, name, &Command::name);
    if (found == commands_.end()) {
      throw std::invalid_argument("the service has no command " + name);
    }
    start_command(*found, std::move(args), std::move(answer));
  }

  // Hands one call to the service and waits for its answer.
  CommandAnswer call(const std::string& name, nlohmann::json args) const {
    std::promise<CommandAnswer> answered;
    start(name, std::move(args),
          [&answered](CommandAnswer answer) { answered.set_value(std::move(answer)); });
    return answered.get_future().get();
  }

 private:
  std::vector<Command> commands_;
};

}  // namespace qorvel
