// A GStreamer plugin loaded into the web view's processes: a tracer that makes the camera's
// frame-rate limit hold.
//
// The web view's capture pipeline limits a camera to the rate a page asks for with a
// `videorate` set to drop frames against a running average (drop-only, average-period above
// zero). In GStreamer 1.22 to 1.26, that element forgets its average before every buffer
// (after a caps change it waits for "a buffer after receiving caps", and in averaging mode
// it never records one), so it drops nothing: the camera preview got every one of the
// camera's 30 frames a second although the page asked for 10, and the page paid for painting
// them. The same element without the average (average-period 0) drops to the rate exactly,
// once it counts frame times from the first frame (skip-to-first) rather than from the
// stream's start: the capture stamps frames with the clock's time, hours past that start.
// The tracer watches every new `videorate` and, when one is configured that way, switches it
// to that mode. Newer GStreamer no longer forgets, and there the tracer does nothing.

// GST_PLUGIN_DEFINE names the package through this macro.
#define PACKAGE "qorvel"

#include <gst/gst.h>

#include "platform/linux/webkit/gst_capture_rate/videorate_versions.h"

namespace {

GST_DEBUG_CATEGORY_STATIC(capture_rate_debug);
#define GST_CAT_DEFAULT capture_rate_debug

struct CaptureRateTracer {
  GstTracer parent;
};

struct CaptureRateTracerClass {
  GstTracerClass parent_class;
};

G_DEFINE_TYPE(CaptureRateTracer, capture_rate_tracer, GST_TYPE_TRACER)

// Drop-only with an average period: the limit the web view sets. Anything else is left alone.
void drop_to_rate_exactly(GObject* videorate) {
  gboolean drop_only = FALSE;
  guint64 average_period = 0;
  g_object_get(videorate, "drop-only", &drop_only, "average-period", &average_period, nullptr);
  if (drop_only == FALSE || average_period == 0) {
    return;
  }
  GST_INFO_OBJECT(videorate, "average-period %" G_GUINT64_FORMAT " -> 0, skip-to-first",
                  average_period);
  g_object_set(videorate, "average-period", static_cast<guint64>(0), "skip-to-first", TRUE,
               nullptr);
}

void on_videorate_setting(GObject* videorate, GParamSpec* /*unused*/, gpointer /*unused*/) {
  drop_to_rate_exactly(videorate);
}

// The web view sets the element's properties after making it, in either order.
void on_element_new(GObject* /*tracer*/, GstClockTime /*ts*/, GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory == nullptr ||
      g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "videorate") != 0) {
    return;
  }
  g_signal_connect(element, "notify::drop-only", G_CALLBACK(on_videorate_setting), nullptr);
  g_signal_connect(element, "notify::average-period", G_CALLBACK(on_videorate_setting), nullptr);
  drop_to_rate_exactly(G_OBJECT(element));
}

void capture_rate_tracer_class_init(CaptureRateTracerClass* /*klass*/) {}

void capture_rate_tracer_init(CaptureRateTracer* self) {
  if (qorvel::gst::videorate_forgets_average()) {
    gst_tracing_register_hook(GST_TRACER(self), "element-new", G_CALLBACK(on_element_new));
  }
}

gboolean plugin_init(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(capture_rate_debug, "qorvelcapturerate", 0,
                          "the camera's frame-rate limit");
  return gst_tracer_register(plugin, "qorvelcapturerate", capture_rate_tracer_get_type());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, qorvelcapturerate,
                  "Makes the web view's camera frame-rate limit hold", plugin_init, "1.0.0",
                  "Proprietary", PACKAGE, "qorvel")
