#pragma once
// The GTK 4 + WebKitGTK window shell, with an extension point for programs built on
// this backend that need the window and its web view (the test host does).

#include <functional>
#include <memory>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "lib/platform/window_shell.h"

namespace qorvel::gtk {

struct ShellExtension {
  // Runs once the web context exists, before any of its processes is started (the last
  // moment to bind paths into the web process's sandbox).
  std::function<void(WebKitWebContext*)> on_web_context_created;
  // Runs once the window and its web view exist, before the first load.
  std::function<void(GtkWindow*, WebKitWebView*)> on_web_view_created;
  // Admits one top-level load of a foreign address (see NavigationPolicyHooks).
  std::function<bool(const char* uri)> admits_foreign_load;
};

std::unique_ptr<WindowShell> create_gtk_window_shell(ShellExtension extension);

}  // namespace qorvel::gtk
