// Prints the WebView2 page-side bridge script for the host's origin, with the secret and the
// page settings given as arguments, for page_script.test.mjs to run.
//   qorvel_page_script_probe SECRET SETTINGS_JSON

#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/windows/webview2/page_script.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: qorvel_page_script_probe SECRET SETTINGS_JSON\n", stderr);
    return 2;
  }
  const std::string script = qorvel::webview2::page_bridge_script(
      {"http", "qorvel.localhost"}, argv[1], nlohmann::json::parse(argv[2]));
  std::fwrite(script.data(), 1, script.size(), stdout);
  return 0;
}
