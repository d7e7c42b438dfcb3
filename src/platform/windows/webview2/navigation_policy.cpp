#include "platform/windows/webview2/navigation_policy.h"

#include <wrl/client.h>

#include <memory>
#include <utility>
#include <vector>

#include "lib/shell/web_view_rules.h"
#include "platform/windows/webview2/com_handler.h"
#include "platform/windows/webview2/com_query.h"
#include "platform/windows/webview2/com_support.h"
#include "platform/windows/webview2/context_menu.h"
#include "platform/windows/webview2/host_origin.h"

namespace qorvel::webview2 {
namespace {

using Microsoft::WRL::ComPtr;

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

// Only the editing items stay; with nothing left, no menu is shown.
void trim_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  if (FAILED(args->get_MenuItems(&items)) || items == nullptr || FAILED(items->get_Count(&count))) {
    return;
  }
  std::vector<MenuEntry> entries;
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    CoTaskString name;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (SUCCEEDED(items->GetValueAtIndex(i, &item)) && item != nullptr) {
      item->get_Name(&name.text);
      item->get_Kind(&kind);
    }
    entries.push_back({name.utf8(), kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR});
  }
  const std::vector<std::size_t> removed = menu_items_to_remove(entries);
  for (const std::size_t i : removed) {
    items->RemoveValueAtIndex(static_cast<UINT32>(i));
  }
  if (removed.size() == entries.size()) {
    args->put_Handled(TRUE);
  }
}

void trim_context_menus(ICoreWebView2* view) {
  if (auto v11 = query<ICoreWebView2_11>(view, IID_ICoreWebView2_11)) {
    EventRegistrationToken token{};
    v11->add_ContextMenuRequested(
        make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
            IID_ICoreWebView2ContextMenuRequestedEventHandler,
            [](ICoreWebView2* /*sender*/, ICoreWebView2ContextMenuRequestedEventArgs* args) {
              trim_context_menu(args);
              return S_OK;
            })
            .Get(),
        &token);
    return;
  }
  // A runtime too old to edit the menu shows none.
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(&settings)) && settings != nullptr) {
    settings->put_AreDefaultContextMenusEnabled(FALSE);
  }
}

// Nothing is ever downloaded: a response the view cannot show is dropped.
void refuse_downloads(ICoreWebView2* view) {
  auto v4 = query<ICoreWebView2_4>(view, IID_ICoreWebView2_4);
  if (v4 == nullptr) {
    return;
  }
  EventRegistrationToken token{};
  v4->add_DownloadStarting(
      make_handler<ICoreWebView2DownloadStartingEventHandler>(
          IID_ICoreWebView2DownloadStartingEventHandler,
          [](ICoreWebView2* /*sender*/, ICoreWebView2DownloadStartingEventArgs* args) {
            args->put_Cancel(TRUE);
            args->put_Handled(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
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
  trim_context_menus(view);
  refuse_downloads(view);
}

}  // namespace qorvel::webview2
