#include "platform/windows/webview2/navigation_policy.h"

#include <memory>
#include <utility>

#include "lib/shell/web_view_rules.h"
#include "platform/windows/webview2/com_handler.h"
#include "platform/windows/webview2/com_support.h"
#include "platform/windows/webview2/host_origin.h"

namespace qorvel::webview2 {
namespace {

void decide_navigation(const NavigationPolicyHooks& hooks, bool main_frame,
                       ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  BOOL by_user = FALSE;
  args->get_Uri(&uri.text);
  args->get_IsUserInitiated(&by_user);
  const std::string address = uri.utf8();
  NavigationRequest request;
  request.to_host_origin = is_host_origin(address);
  request.main_frame = main_frame;
  request.link_click = hooks.is_link_click && hooks.is_link_click(address, by_user != FALSE);
  request.empty_document = address.rfind("about:", 0) == 0 && address != "about:srcdoc";
  const NavigationVerdict verdict = qorvel::decide_navigation(request);
  if (verdict != NavigationVerdict::allow) {
    args->put_Cancel(TRUE);
  }
  if (verdict == NavigationVerdict::open_externally && hooks.open_externally) {
    hooks.open_externally(address);
  }
}

void decide_new_window(const NavigationPolicyHooks& hooks,
                       ICoreWebView2NewWindowRequestedEventArgs* args) {
  CoTaskString uri;
  BOOL by_user = FALSE;
  args->get_Uri(&uri.text);
  args->get_IsUserInitiated(&by_user);
  args->put_Handled(TRUE);  // no window opens, whatever the verdict
  const std::string address = uri.utf8();
  NavigationRequest request;
  request.to_host_origin = is_host_origin(address);
  request.main_frame = true;
  request.new_window = true;
  request.link_click = hooks.is_link_click && hooks.is_link_click(address, by_user != FALSE);
  if (qorvel::decide_navigation(request) == NavigationVerdict::open_externally &&
      hooks.open_externally) {
    hooks.open_externally(address);
  }
}

}  // namespace

void install_navigation_policy(ICoreWebView2* view, NavigationPolicyHooks hooks) {
  const auto shared = std::make_shared<const NavigationPolicyHooks>(std::move(hooks));
  EventRegistrationToken token{};
  view->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [shared](ICoreWebView2* /*sender*/, ICoreWebView2NavigationStartingEventArgs* args) {
            decide_navigation(*shared, true, args);
            return S_OK;
          })
          .Get(),
      &token);
  view->add_FrameNavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [shared](ICoreWebView2* /*sender*/, ICoreWebView2NavigationStartingEventArgs* args) {
            decide_navigation(*shared, false, args);
            return S_OK;
          })
          .Get(),
      &token);
  view->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [shared](ICoreWebView2* /*sender*/, ICoreWebView2NewWindowRequestedEventArgs* args) {
            decide_new_window(*shared, args);
            return S_OK;
          })
          .Get(),
      &token);
}

}  // namespace qorvel::webview2
