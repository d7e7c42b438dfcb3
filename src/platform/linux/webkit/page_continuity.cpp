#include "platform/linux/webkit/page_continuity.h"

#include <string_view>

namespace qorvel::gtk {
namespace {

// WebKit features that act on hidden pages. A minimized window, or one on another workspace,
// makes the page hidden: with these on, its 5-second timers fire up to a second late.
constexpr std::string_view kHiddenPageEconomies[] = {
    "HiddenPageDOMTimerThrottling",
};

void on_page_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                gpointer /*unused*/) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    return;
  }
  // Not from inside the signal: the view finishes its own clean-up first.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        webkit_web_view_reload(WEBKIT_WEB_VIEW(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view), g_object_unref);
}

}  // namespace

void keep_timers_running_while_hidden(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  const gsize count = webkit_feature_list_get_length(features);
  for (gsize i = 0; i < count; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    for (const std::string_view economy : kHiddenPageEconomies) {
      if (id == economy) {
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
      }
    }
  }
  webkit_feature_list_unref(features);
}

void reload_when_page_process_ends(WebKitWebView* view) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_page_process_terminated), nullptr);
}

}  // namespace qorvel::gtk
