#include "platform/linux/webkit/bridge_channel.h"

#include <cerrno>
#include <optional>
#include <utility>

#include <sys/random.h>

#include "lib/bridge_message.h"
#include "lib/shell/page_channel.h"
#include "platform/linux/gio/handles.h"
#include "platform/linux/webkit/host_origin.h"

namespace qorvel::gtk {
namespace {

std::string make_secret() {
  std::uint8_t bytes[kPageSecretBytes];
  std::size_t filled = 0;
  while (filled < kPageSecretBytes) {
    const ssize_t got = getrandom(bytes + filled, kPageSecretBytes - filled, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      g_error("no random bytes for the page channel's secret");  // aborts
    }
    filled += static_cast<std::size_t>(got);
  }
  return page_secret_text(bytes);
}

// Shared by both scripts: a call posts {secret?, command, args} as JSON text and the
// page sees a failure as the bare error text, not as an Error object.
constexpr const char* kScriptPrelude = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.qorvelBridge;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const textOf = (e) => (e instanceof Error ? e.message : e);
  const makeInvoke = (secret) => (command, args) => {
    let message;
    try {
      message = JSON.stringify({ secret, command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(textOf(e)));
    }
    return post(message).catch((e) => { throw textOf(e); });
  };
)JS";

// The web view's reply to one call. The bridge answers on the UI thread and releases the
// answer function there, so the reply is sent and released on that thread alone.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  void send(const CommandAnswer& answer) const {
    if (answer.ok) {
      const std::string json =
          answer.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      const handles::GObjectPtr<JSCValue> value(jsc_value_new_from_json(context, json.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
    } else {
      const std::string text =
          answer.value.is_string()
              ? answer.value.get<std::string>()
              : answer.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
  }
};

// Texts of the two injected scripts.
std::string invoke_script() {
  return std::string(kScriptPrelude) + R"JS(
  Object.defineProperty(window, 'qorvelHost', {
    value: Object.freeze({ invoke: makeInvoke(undefined) }),
    configurable: true, enumerable: true, writable: false,
  });
})();
)JS";
}

std::string host_page_script(const std::string& secret, const nlohmann::json& page_settings) {
  return std::string(kScriptPrelude) + "  const secret = " + nlohmann::json(secret).dump() +
         ";\n  const settings = " +
         page_settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + R"JS(;
  Object.defineProperty(window, 'qorvelHost', {
    value: Object.freeze({ invoke: makeInvoke(secret), settings }),
    configurable: false, enumerable: true, writable: false,
  });
})();
)JS";
}

}  // namespace

BridgeChannel::BridgeChannel(nlohmann::json page_settings, std::vector<std::string> page_scripts,
                             std::function<void(PageCall, AnswerFn)> on_page_call)
    : secret_(make_secret()),
      page_settings_(std::move(page_settings)),
      page_scripts_(std::move(page_scripts)),
      on_page_call_(std::move(on_page_call)) {}

BridgeChannel::~BridgeChannel() = default;

void BridgeChannel::attach(WebKitUserContentManager* content, WebKitWebView* view) {
  view_ = view;
  // Order matters: the invoke function first, then the host page's secret version of it,
  // then the page scripts, which may call it.
  const std::string invoke = invoke_script();
  WebKitUserScript* all_frames =
      webkit_user_script_new(invoke.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, all_frames);
  webkit_user_script_unref(all_frames);

  const std::string host_script = host_page_script(secret_, page_settings_);
  const char* host_only[] = {kHostOriginPattern, nullptr};
  WebKitUserScript* host_page =
      webkit_user_script_new(host_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, host_only, nullptr);
  webkit_user_content_manager_add_script(content, host_page);
  webkit_user_script_unref(host_page);

  for (const std::string& source : page_scripts_) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&BridgeChannel::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);
}

gboolean BridgeChannel::on_message(WebKitUserContentManager* /*content*/, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<BridgeChannel*>(self)->deliver(value, reply);
  return TRUE;
}

void BridgeChannel::deliver(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Read the address first: the secret proves which script sent the call, the
  // address that the view still shows the host's page now.
  const bool shows_host_page = view_ != nullptr && is_host_origin(webkit_web_view_get_uri(view_));

  std::optional<BridgeMessage> message;
  if (jsc_value_is_string(value) != 0) {
    const handles::GLibPtr<> text(jsc_value_to_string(value));
    message = read_bridge_message(text.get());
  }
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, "invalid call");
    return;
  }

  PageCall call;
  call.command = std::move(message->command);
  call.args = std::move(message->args);
  call.origin = page_call_origin(message->secret, secret_, shows_host_page);

  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  AnswerFn answer = [pending](const CommandAnswer& result) { pending->send(result); };
  on_page_call_(std::move(call), std::move(answer));
}

}  // namespace qorvel::gtk
