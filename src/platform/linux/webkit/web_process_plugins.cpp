#include "platform/linux/webkit/web_process_plugins.h"

#include <glib.h>

#include <string>

namespace qorvel::gtk {

namespace {

constexpr const char* kCaptureRatePluginDir = QORVEL_GST_PLUGIN_DIR;
constexpr const char* kCaptureRateTracer = "qorvelcapturerate";

bool capture_rate_plugin_present() {
  return g_file_test(kCaptureRatePluginDir, G_FILE_TEST_IS_DIR) != FALSE;
}

}  // namespace

void prepend_gst_plugin_path(const std::string& folder) {
  const char* path = g_getenv("GST_PLUGIN_PATH");
  const std::string plugin_path = path != nullptr && *path != '\0' ? folder + ":" + path : folder;
  g_setenv("GST_PLUGIN_PATH", plugin_path.c_str(), TRUE);
}

void load_capture_rate_plugin() {
  if (!capture_rate_plugin_present()) {
    return;
  }
  prepend_gst_plugin_path(kCaptureRatePluginDir);
  // Tracers the user asked for stay; GStreamer separates them with semicolons.
  const char* tracers = g_getenv("GST_TRACERS");
  const std::string list = tracers != nullptr && *tracers != '\0'
                               ? std::string(tracers) + ";" + kCaptureRateTracer
                               : std::string(kCaptureRateTracer);
  g_setenv("GST_TRACERS", list.c_str(), TRUE);
}

void allow_capture_rate_plugin(WebKitWebContext* context) {
  if (capture_rate_plugin_present()) {
    webkit_web_context_add_path_to_sandbox(context, kCaptureRatePluginDir, TRUE);
  }
}

}  // namespace qorvel::gtk
