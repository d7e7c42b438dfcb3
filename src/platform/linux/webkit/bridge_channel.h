#pragma once
// The page-to-host message channel of the web view.
//
// Every frame of every load gets `window.qorvelHost.invoke`, which posts the call to
// one script-message handler. Only top-frame loads of the host's own origin also get
// a per-process secret (an allow-listed user script), which their calls carry. A call
// counts as coming from the host's page only when it carries the secret and the web
// view shows the host's origin at delivery: the address alone is racy during
// navigation, and frames share the handler.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <webkit/webkit.h>
#include <nlohmann/json.hpp>

#include "lib/command_types.h"

namespace qorvel::gtk {

class BridgeChannel {
 public:
  BridgeChannel(nlohmann::json page_settings, std::vector<std::string> page_scripts,
                std::function<void(PageCall, AnswerFn)> on_page_call);
  ~BridgeChannel();
  BridgeChannel(const BridgeChannel&) = delete;
  BridgeChannel& operator=(const BridgeChannel&) = delete;

  // Installs the scripts and the handler; call before the web view's first load.
  void attach(WebKitUserContentManager* content, WebKitWebView* view);

  static constexpr const char* kHandlerName = "qorvelBridge";

 private:
  static gboolean on_message(WebKitUserContentManager* content, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void deliver(JSCValue* value, WebKitScriptMessageReply* reply);

  std::string secret_;
  nlohmann::json page_settings_;
  std::vector<std::string> page_scripts_;
  std::function<void(PageCall, AnswerFn)> on_page_call_;
  WebKitWebView* view_ = nullptr;  // borrowed; the window owns it
};

}  // namespace qorvel::gtk
