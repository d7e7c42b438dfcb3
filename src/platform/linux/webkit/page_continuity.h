#pragma once
// Keeps the page's periodic work going whatever becomes of the window (minimized, on another
// workspace) or of the web view's page process.

#include <webkit/webkit.h>

namespace qorvel::gtk {

// Turns off the web view's economies for hidden pages, which would stretch the page's timers.
void keep_timers_running_while_hidden(WebKitSettings* settings);

// Reloads the page whenever its web process ends without the host asking for it (a crash, or
// the system ending it for memory); the page then takes up its work again by itself.
void reload_when_page_process_ends(WebKitWebView* view);

}  // namespace qorvel::gtk
