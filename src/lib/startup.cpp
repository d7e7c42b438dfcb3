#include "lib/startup.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "lib/command_bridge.h"
#include "lib/commands/capture_screen.h"
#include "lib/commands/get_local_ip.h"
#include "lib/commands/greet.h"
#include "lib/embedded.h"
#include "platform/display_capture.h"
#include "platform/power.h"
#include "platform/url_launcher.h"
#include "services/keep_awake/keep_awake_service.h"
#include "services/link_opener/link_opener_service.h"
#include "services/link_opener/url_scope.h"

namespace qorvel {
namespace {

constexpr std::size_t kAssemblyStackBytes = std::size_t{8} * 1024 * 1024;

void fatal_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool run_on_large_stack(const std::function<void()>& task) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return false;
  }
  if (pthread_attr_setstacksize(&attr, kAssemblyStackBytes) != 0) {
    pthread_attr_destroy(&attr);
    return false;
  }
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  pthread_t thread;
  // The task outlives nothing: the caller waits for the thread right here.
  const int created =
      pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&task));
  pthread_attr_destroy(&attr);
  if (created != 0) {
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

int run_host(const StartupOptions& options) {
  // 1. The application, empty.
  std::unique_ptr<WindowShell> shell =
      options.make_shell ? options.make_shell() : create_window_shell();
  if (!shell) {
    fatal_line("Failed to setup app: no window shell");
    return kFatalExitCode;
  }

  // 2. The link opener with the click script that runs in every page load, then
  // keep-awake, then the three host commands. Host commands run on the bridge's one
  // serial worker, so the capture facility is only ever touched from that thread.
  // `lookup` and `capture_settings` are filled in once the configuration exists (step 5),
  // before any call.
  std::vector<std::string> page_scripts;
  auto link_opener =
      std::make_shared<LinkOpenerService>(default_url_scope(), create_url_launcher());
  page_scripts.emplace_back(LinkOpenerService::link_click_script());
  std::vector<Command> commands = LinkOpenerService::commands(link_opener);
  for (auto& command :
       KeepAwakeService::commands(std::make_shared<KeepAwakeService>(create_power_backend()))) {
    commands.push_back(std::move(command));
  }

  auto lookup = std::make_shared<AddressLookupSettings>();
  auto capture_settings = std::make_shared<CaptureSettings>();
  commands.push_back({"capture_screen", nullptr,
                      [capture_settings,
                       capture = std::shared_ptr<DisplayCapture>()](const nlohmann::json&) mutable {
                        if (!capture) {
                          capture = create_display_capture(*capture_settings);
                        }
                        return capture_screen(*capture);
                      }});
  commands.push_back(
      {"get_local_ip", nullptr, [lookup](const nlohmann::json&) { return get_local_ip(*lookup); }});
  commands.push_back({"greet", nullptr, greet});

  // 5. HostConfig, on a short-lived thread with a large stack; this thread waits.
  std::optional<Result<HostConfig>> assembled;
  const std::function<void()> assemble = [&] {
    try {
      const std::string deployment_json = options.deployment_json
                                              ? *options.deployment_json
                                              : std::string(embedded_deployment_json());
      const std::string cert = options.trusted_cert_pem ? *options.trusted_cert_pem
                                                        : std::string(embedded_trusted_cert_pem());
      auto config = assemble_host_config(deployment_json, cert, embedded_assets(),
                                         embedded_window_icon_rgba());
      if (config && options.adjust_config) {
        options.adjust_config(config.value());
      }
      assembled.emplace(std::move(config));
    } catch (const std::exception& e) {
      assembled.emplace(Error{e.what()});
    }
  };
  if (!run_on_large_stack(assemble)) {
    fatal_line("unable to create thread with 8MiB stack");
    return kFatalExitCode;
  }
  if (!assembled || !assembled->ok()) {
    fatal_line("failed to create the built-in configuration: " +
               (assembled ? assembled->error() : std::string("no result")));
    return kFatalExitCode;
  }
  HostConfig& config = assembled->value();
  for (auto& script : page_scripts) {
    if (!script.empty()) {
      config.page_scripts.push_back(std::move(script));
    }
  }
  lookup->url = config.deployment.ip_lookup_url;
  lookup->trusted_cert_pem = config.trusted_cert_pem;
  capture_settings->app_identifier =
      config.app_identifier.empty() ? config.product_name : config.app_identifier;

  // 6. The application: services in registration order, the grants in force. The bridge
  // is left alive on purpose when the loop ends: a host command may still be running
  // (an address lookup can take a minute), and closing the window must end the process
  // at once, abandoning it, rather than wait for it.
  auto* bridge =
      new CommandBridge(PermissionTable::for_main_window(commands),
                        [shell = shell.get()](auto task) { shell->post_to_ui(std::move(task)); });
  for (auto& command : commands) {
    bridge->add(std::move(command));
  }

  const std::string csp = content_security_policy_header(config.content_security_policy);
  ShellHooks hooks;
  hooks.serve_file = [assets = config.assets,
                      csp](std::string_view path) -> std::optional<ServedFile> {
    auto served = assets->serve(path, {{"Content-Security-Policy", csp}});
    if (!served) {
      return std::nullopt;
    }
    return ServedFile{std::move(served->content_type), std::move(served->body),
                      std::move(served->headers)};
  };
  hooks.on_page_call = [bridge](PageCall call, AnswerFn answer) {
    bridge->dispatch(std::move(call), std::move(answer));
  };
  if (options.wrap_hooks) {
    hooks = options.wrap_hooks(*shell, config, std::move(hooks));
  }

  // 7. The event loop, until the window "main" closes.
  const Status ran = shell->run(config, std::move(hooks));
  (void)shell.release();  // the bridge posts through it until the process ends
  if (!ran) {
    fatal_line("Failed to setup app: " + ran.error());
    return kFatalExitCode;
  }
  return 0;
}

}  // namespace qorvel
