#pragma once
// Which GStreamer releases have the videorate that forgets its running average before every
// buffer (see capture_rate_plugin.cpp): 1.22 to 1.26. GStreamer's current source keeps it.

#include <gst/gst.h>

namespace qorvel::gst {

// The first minor release of GStreamer 1 whose videorate keeps its average across buffers.
constexpr guint kVideorateKeepsAverageMinor = 27;

// Whether the GStreamer running in this process has the forgetting videorate.
inline bool videorate_forgets_average() {
  guint major = 0;
  guint minor = 0;
  guint micro = 0;
  guint nano = 0;
  gst_version(&major, &minor, &micro, &nano);
  return major == 1 && minor < kVideorateKeepsAverageMinor;
}

}  // namespace qorvel::gst
