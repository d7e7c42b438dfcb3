#include "platform/linux/webkit/navigation_policy.h"

#include <utility>

#include "lib/shell/web_view_rules.h"
#include "platform/linux/webkit/host_origin.h"

namespace qorvel::gtk {
namespace {

const char* request_uri(WebKitNavigationAction* action) {
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// A navigation action does not say which frame it is for; the main frame is held at its
// response instead (below). Here only clicks on links are taken: in the window they
// would leave the page, in a frame they would take it over.
bool is_link_click(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_is_user_gesture(action) != FALSE;
}

// "about:" documents are made without a response, so the main frame could not be held
// at one. Frames get them too (an "about:blank" frame then keeps its initial empty
// document), except a frame's own inline document.
bool is_empty_document(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, "about:") != FALSE &&
         g_strcmp0(uri, "about:srcdoc") != 0;
}

void decide_navigation(const NavigationPolicyHooks& hooks, WebKitPolicyDecision* decision,
                       bool new_window) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = request_uri(action);
  NavigationRequest request;
  request.to_host_origin = is_host_origin(uri);
  request.main_frame = std::nullopt;  // held at its response: see below
  request.new_window = new_window;
  request.link_click = is_link_click(action);
  request.empty_document = is_empty_document(uri);
  switch (qorvel::decide_navigation(request)) {
    case NavigationVerdict::allow:
      webkit_policy_decision_use(decision);
      return;
    case NavigationVerdict::open_externally:
      webkit_policy_decision_ignore(decision);
      if (hooks.open_externally && uri != nullptr) {
        hooks.open_externally(uri);
      }
      return;
    case NavigationVerdict::refuse:
      webkit_policy_decision_ignore(decision);
      return;
  }
}

void decide_response(const NavigationPolicyHooks& hooks, WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* uri =
      webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
  const bool main_frame =
      webkit_response_policy_decision_is_main_frame_main_resource(response_decision) != FALSE;
  const bool admitted =
      is_host_origin(uri) || (hooks.admits_foreign_load && hooks.admits_foreign_load(uri));
  // Nothing is ever downloaded: a response the view cannot show is dropped.
  const bool shown =
      webkit_response_policy_decision_is_mime_type_supported(response_decision) != FALSE;
  if ((main_frame && !admitted) || !shown) {
    webkit_policy_decision_ignore(decision);
  } else {
    webkit_policy_decision_use(decision);
  }
}

gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto& hooks = *static_cast<const NavigationPolicyHooks*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      decide_navigation(hooks, decision, false);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      decide_navigation(hooks, decision, true);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      decide_response(hooks, decision);
      return TRUE;
    default:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
}

// A main-frame load that fails or is refused keeps the page that is shown; WebKit would
// otherwise replace it with an error page.
gboolean on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, const char* failing_uri,
                        GError* /*error*/, gpointer /*data*/) {
  return is_host_origin(failing_uri) ? FALSE : TRUE;
}

bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

bool is_separator(WebKitContextMenuItem* item) {
  return webkit_context_menu_item_is_separator(item) != FALSE;
}

// Only the editing items stay (copy and paste in the form); anything that navigates,
// opens a window or downloads goes. With nothing left, no menu is shown.
gboolean on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu,
                         WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
  for (guint i = webkit_context_menu_get_n_items(menu); i > 0; --i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i - 1);
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  // Separators left at either end or next to each other.
  for (guint i = webkit_context_menu_get_n_items(menu); i > 0; --i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i - 1);
    const guint n = webkit_context_menu_get_n_items(menu);
    const bool at_edge = i == 1 || i == n;
    if (is_separator(item) &&
        (at_edge || is_separator(webkit_context_menu_get_item_at_position(menu, i)))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void install_navigation_policy(WebKitWebView* view, NavigationPolicyHooks hooks) {
  auto* owned = new NavigationPolicyHooks(std::move(hooks));
  g_object_set_data_full(G_OBJECT(view), "qorvel-navigation-policy", owned,
                         [](gpointer data) { delete static_cast<NavigationPolicyHooks*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), owned);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace qorvel::gtk
