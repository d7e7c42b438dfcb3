#pragma once
// open_external_url: hands an address within UrlScope to the system's default handler.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command_types.h"
#include "lib/platform/url_launcher.h"
#include "lib/worker_pool.h"
#include "services/link_opener/url_scope.h"

namespace qorvel {

class LinkOpenerService final : public Service {
 public:
  LinkOpenerService(UrlScope scope, std::unique_ptr<UrlLauncher> launcher);
  ~LinkOpenerService() override;
  LinkOpenerService(const LinkOpenerService&) = delete;
  LinkOpenerService& operator=(const LinkOpenerService&) = delete;

  // LinkClickScript: injected at the start of every page load of the host's origin; turns
  // clicks on links that leave the page into open_external_url calls.
  static std::string_view link_click_script();

  // open_external_url, run on the service's workers.
  static std::vector<Command> commands(const std::shared_ptr<LinkOpenerService>& service);

  void post(std::function<void()> task) override;

  // The command itself, on the calling thread.
  CommandAnswer open_external_url(const nlohmann::json& args);

 private:
  UrlScope scope_;
  std::unique_ptr<UrlLauncher> launcher_;
  WorkerPool workers_{
      2, WorkerPool::OnStop::run_queued};  // last member: joined before the launcher goes away
};

}  // namespace qorvel
