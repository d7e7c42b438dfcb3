// A GStreamer plugin for tests and benchmarks: a device provider that offers one camera
// ("Video/Source", a live videotestsrc) and one microphone ("Audio/Source", a live audiotestsrc
// playing a sine tone). The web view lists capture devices through a GstDeviceMonitor, so with
// its mock devices off it takes these for real hardware: frames come from a cheap source, as a
// real camera's come from its driver, instead of being drawn by the web view's own mock.

// GST_PLUGIN_DEFINE names the package through this macro.
#define PACKAGE "qorvel-tests"

#include <gst/gst.h>

namespace {

constexpr const char* kVideoCaps =
    "video/x-raw, format=(string)I420, width=(int)640, height=(int)480, "
    "framerate=(fraction)[1/1, 30/1]";
constexpr const char* kAudioCaps =
    "audio/x-raw, format=(string){S16LE, F32LE}, layout=(string)interleaved, "
    "rate=(int)[8000, 96000], channels=(int)[1, 2]";

// What a device makes: the source element's factory and the settings that keep it cheap.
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

GstElement* create_source(GstDevice* device, const gchar* name) {
  if (reinterpret_cast<TestDevice*>(device)->kind == Kind::kCamera) {
    GstElement* source = gst_element_factory_make("videotestsrc", name);
    if (source != nullptr) {
      // Colour bars: a still picture drawn per frame with no per-pixel maths beyond a fill.
      gst_util_set_object_arg(G_OBJECT(source), "pattern", "smpte");
      // Not live: a live videotestsrc delivers one frame to the web view's capture pipeline
      // and then blocks for good (WebKitGTK 2.50, GStreamer 1.22). Not live, it makes a frame
      // whenever the pipeline takes one, at the rate the pipeline's caps ask for.
      g_object_set(source, "is-live", FALSE, nullptr);
    }
    return source;
  }
  GstElement* source = gst_element_factory_make("audiotestsrc", name);
  if (source != nullptr) {
    // A steady tone, so a recorded clip is recognisably not silence.
    gst_util_set_object_arg(G_OBJECT(source), "wave", "sine");
    g_object_set(source, "is-live", TRUE, "freq", 440.0, "volume", 0.5, nullptr);
  }
  return source;
}

void test_device_class_init(TestDeviceClass* klass) {
  GST_DEVICE_CLASS(klass)->create_element = create_source;
}

void test_device_init(TestDevice* device) { device->kind = Kind::kCamera; }

GstDevice* make_device(Kind kind) {
  const bool camera = kind == Kind::kCamera;
  GstCaps* caps = gst_caps_from_string(camera ? kVideoCaps : kAudioCaps);
  GstStructure* properties =
      gst_structure_new("properties", "device.api", G_TYPE_STRING, "test", "is-default",
                        G_TYPE_BOOLEAN, TRUE, nullptr);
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
                  "Test capture devices for the test host", plugin_init, "0.1.0", "LGPL",
                  PACKAGE, "qorvel-tests")
