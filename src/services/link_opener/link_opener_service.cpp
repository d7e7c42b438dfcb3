#include "services/link_opener/link_opener_service.h"

#include <utility>

#include "lib/args.h"
#include "scripts/link_click_script_js.h"
#include "services/link_opener/mail_address.h"

namespace qorvel {
namespace {

constexpr const char* kOpen = "open_external_url";
constexpr const char* kUrl = "url";

}  // namespace

LinkOpenerService::LinkOpenerService(UrlScope scope, std::unique_ptr<UrlLauncher> launcher)
    : scope_(std::move(scope)), launcher_(std::move(launcher)) {}

LinkOpenerService::~LinkOpenerService() = default;

std::string_view LinkOpenerService::link_click_script() { return kLinkClickScriptJs; }

std::vector<Command> LinkOpenerService::commands(
    const std::shared_ptr<LinkOpenerService>& service) {
  LinkOpenerService* self = service.get();  // the command holds the service itself
  return {{kOpen, service,
           [self](const nlohmann::json& args) { return self->open_external_url(args); }}};
}

void LinkOpenerService::post(std::function<void()> task) { workers_.post(std::move(task)); }

CommandAnswer LinkOpenerService::open_external_url(const nlohmann::json& args) {
  auto read = require_string_arg(args, kOpen, kUrl);
  if (!read) {
    return CommandAnswer::failure(read.error());
  }
  const std::string& url = read.value();
  if (!scope_.permits(url)) {
    return CommandAnswer::failure("Not allowed to open url " + url);
  }
  if (auto opened = launcher_->open(without_extra_mail_fields(url)); !opened) {
    return CommandAnswer::failure(opened.error());
  }
  return CommandAnswer::success();
}

}  // namespace qorvel
