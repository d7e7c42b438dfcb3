// A GStreamer plugin for tests and benchmarks: a device provider that offers one camera
// ("Video/Source", videotestsrc's colour bars, 640 x 480 at a common webcam's frame rates, 5 to
// 30 a second) and one microphone ("Audio/Source", audiotestsrc's 440 Hz sine), both delivering
// in real time. The web view lists capture devices through a GstDeviceMonitor, so with its mock
// devices off it takes these for real hardware: frames come from a cheap source, as a real
// camera's come from its driver, instead of being drawn by the web view's own mock.

// GST_PLUGIN_DEFINE names the package through this macro.
#define PACKAGE "qorvel-tests"

#include <gst/gst.h>

namespace {

// The web view opens a camera at its highest rate, whatever frame rate the page asks for.
constexpr const char* kVideoCaps =
    "video/x-raw, format=(string)I420, width=(int)640, height=(int)480, "
    "framerate=(fraction){30/1, 25/1, 20/1, 15/1, 10/1, 5/1}";
constexpr const char* kAudioCaps =
    "audio/x-raw, format=(string){S16LE, F32LE}, layout=(string)interleaved, "
    "rate=(int)[8000, 96000], channels=(int)[1, 2]";

// Which source a device makes.
enum class Kind { kCamera, kMicrophone };

struct TestDevice {
  GstDevice parent;
  Kind kind;
};

struct TestDeviceClass {
  GstDeviceClass parent_class;
};

struct TestDeviceProvider {
  GstDeviceProvider parent;
};

struct TestDeviceProviderClass {
  GstDeviceProviderClass parent_class;
};

GType test_device_get_type();
GType test_device_provider_get_type();

G_DEFINE_TYPE(TestDevice, test_device, GST_TYPE_DEVICE)
G_DEFINE_TYPE(TestDeviceProvider, test_device_provider, GST_TYPE_DEVICE_PROVIDER)

// Holds each buffer of a source until its time has come on the monotonic clock, counted from
// the first buffer, so a source that is not live still delivers in real time. The wait is not
// interrupted: stopping the pipeline waits out one buffer's duration at most. Each buffer is
// then stamped with the pipeline's running time, as a live source (a camera's driver) stamps
// its buffers: with the source's own stamps, counted from zero, the web view's preview showed
// two frames and no more while its clock ran on.
//
// Why not a live source: in the web view's capture pipeline (WebKitGTK 2.50, GStreamer 1.22)
// a live videotestsrc or audiotestsrc delivers its first buffer and then waits for good: the
// multiqueue inside the pipeline's decodebin3 reckons that one buffer as some 18 hours of data,
// counts itself full, and the allocation query the source sends next never comes back. Nor
// does the pipeline's clock pace a source that is not live (behind identity sync=true every
// buffer still went through at once), so the pacing is done here, on the monotonic clock.
struct RealTimePacer {
  GstClockTime first_pts = GST_CLOCK_TIME_NONE;
  gint64 first_at_us = 0;
};

// Stamps the probed buffer with its element's running time, as a live source stamps what it
// captures. The first buffer comes before the pipeline has a clock (it prerolls the pipeline,
// which a live source does not need): it takes the system clock's, the pipeline's default
// clock, so that the web view's capture pipeline (base time 0) sees times that only grow.
// Stamped 0, it made every later buffer look late to a frame-rate limit and none was dropped.
void stamp_with_running_time(GstPad* pad, GstPadProbeInfo* info) {
  GstElement* element = GST_PAD_PARENT(pad);
  GstClock* clock = gst_element_get_clock(element);
  if (clock == nullptr) {
    clock = gst_system_clock_obtain();
  }
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_BUFFER_PTS(buffer) = gst_clock_get_time(clock) - gst_element_get_base_time(element);
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  gst_object_unref(clock);
}

GstPadProbeReturn pace_buffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* pacer = static_cast<RealTimePacer*>(data);
  const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
  if (!GST_CLOCK_TIME_IS_VALID(pts)) {
    return GST_PAD_PROBE_OK;
  }
  if (!GST_CLOCK_TIME_IS_VALID(pacer->first_pts) || pts < pacer->first_pts) {
    pacer->first_pts = pts;
    pacer->first_at_us = g_get_monotonic_time();
  } else {
    const gint64 due_us =
        pacer->first_at_us + static_cast<gint64>((pts - pacer->first_pts) / GST_USECOND);
    const gint64 wait_us = due_us - g_get_monotonic_time();
    if (wait_us > 0) {
      g_usleep(static_cast<gulong>(wait_us));
    }
  }
  stamp_with_running_time(pad, info);
  return GST_PAD_PROBE_OK;
}

GstElement* create_source(GstDevice* device, const gchar* name) {
  const bool camera = reinterpret_cast<TestDevice*>(device)->kind == Kind::kCamera;
  GstElement* source = gst_element_factory_make(camera ? "videotestsrc" : "audiotestsrc", name);
  if (source == nullptr) {
    return nullptr;
  }
  if (camera) {
    // Colour bars: a still picture, the cheapest pattern with something to see.
    gst_util_set_object_arg(G_OBJECT(source), "pattern", "smpte");
  } else {
    // A steady tone, so a recorded clip is recognisably not silence.
    gst_util_set_object_arg(G_OBJECT(source), "wave", "sine");
    g_object_set(source, "freq", 440.0, "volume", 0.5, nullptr);
  }
  g_object_set(source, "is-live", FALSE, nullptr);
  GstPad* pad = gst_element_get_static_pad(source, "src");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, pace_buffer, new RealTimePacer,
                    [](gpointer data) { delete static_cast<RealTimePacer*>(data); });
  gst_object_unref(pad);
  return source;
}

void test_device_class_init(TestDeviceClass* klass) {
  GST_DEVICE_CLASS(klass)->create_element = create_source;
}

void test_device_init(TestDevice* device) { device->kind = Kind::kCamera; }

GstDevice* make_device(Kind kind) {
  const bool camera = kind == Kind::kCamera;
  GstCaps* caps = gst_caps_from_string(camera ? kVideoCaps : kAudioCaps);
  GstStructure* properties = gst_structure_new("properties", "device.api", G_TYPE_STRING, "test",
                                               "is-default", G_TYPE_BOOLEAN, TRUE, nullptr);
  auto* device = static_cast<GstDevice*>(g_object_new(
      test_device_get_type(), "display-name", camera ? "Test camera" : "Test microphone",
      "device-class", camera ? "Video/Source" : "Audio/Source", "caps", caps, "properties",
      properties, nullptr));
  reinterpret_cast<TestDevice*>(device)->kind = kind;
  gst_caps_unref(caps);
  gst_structure_free(properties);
  return device;
}

GList* probe_devices(GstDeviceProvider* /*provider*/) {
  GList* devices = nullptr;
  devices = g_list_append(devices, gst_object_ref_sink(make_device(Kind::kCamera)));
  devices = g_list_append(devices, gst_object_ref_sink(make_device(Kind::kMicrophone)));
  return devices;
}

void test_device_provider_class_init(TestDeviceProviderClass* klass) {
  auto* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
  provider_class->probe = probe_devices;
  gst_device_provider_class_set_static_metadata(
      provider_class, "Test capture devices", "Source/Video/Audio",
      "A test pattern camera and a sine tone microphone", "Qorvel tests");
}

void test_device_provider_init(TestDeviceProvider* /*provider*/) {}

gboolean plugin_init(GstPlugin* plugin) {
  // Above the system's providers, so the test devices are listed first and are the default.
  return gst_device_provider_register(plugin, "qorveltestdevices", GST_RANK_PRIMARY + 100,
                                      test_device_provider_get_type());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, qorveltestdevices,
                  "Test capture devices for the test host", plugin_init, "0.1.0", "LGPL", PACKAGE,
                  "qorvel-tests")
