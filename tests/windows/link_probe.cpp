// Drives the real link-opener service with the Windows launcher (ShellExecuteExW): one JSON
// line per address on stdin ({"url":"..."}), one answer line on stdout
// ({"ok":true,"value":null} or {"ok":false,"value":"<error text>"}).

#include <exception>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/command_types.h"
#include "platform/url_launcher.h"
#include "services/link_opener/link_opener_service.h"

namespace {

using nlohmann::json;
using qorvel::CommandAnswer;

void run() {
  const auto link_opener =
      qorvel::LinkOpenerService::commands(std::make_shared<qorvel::LinkOpenerService>(
          qorvel::default_url_scope(), qorvel::create_url_launcher()));
  std::string line;
  while (std::getline(std::cin, line)) {
    CommandAnswer answer;
    try {
      std::promise<CommandAnswer> answered;
      qorvel::start_command(link_opener.front(), json::parse(line),
                            [&answered](CommandAnswer a) { answered.set_value(std::move(a)); });
      answer = answered.get_future().get();
    } catch (const json::exception& error) {
      answer = CommandAnswer::failure(std::string("bad request: ") + error.what());
    }
    std::cout << json{{"ok", answer.ok}, {"value", answer.value}}.dump() << std::endl;
  }
}

}  // namespace

int main() {
  try {
    run();
  } catch (const std::exception& error) {
    std::cerr << "probe failed: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
