#pragma once
// GStreamer plugins for the web view's processes, which inherit the host's environment.

#include <webkit/webkit.h>

#include <string>

namespace qorvel::gtk {

// Puts `folder` first on GStreamer's plugin path. Call before any thread starts: it changes
// the environment.
void prepend_gst_plugin_path(const std::string& folder);

// Has the web view's processes load the tracer that makes the camera's frame-rate limit hold
// (gst_capture_rate/). Call before any thread starts; a missing plugin is skipped.
void load_capture_rate_plugin();

// Lets the sandboxed web process read the plugin's folder.
void allow_capture_rate_plugin(WebKitWebContext* context);

}  // namespace qorvel::gtk
