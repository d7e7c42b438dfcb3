#pragma once
// The X server's own screen saver, kept off while a hold lives: the idle timer is reset as
// user input would reset it, and the saver (and DPMS) suspended (MIT-SCREEN-SAVER
// ScreenSaverSuspend) for as long as the hold's connection stays open.

#include "lib/result.h"
#include "platform/linux/gio/handles.h"

namespace qorvel {

class XScreenSaverHold {
 public:
  // Connects to $DISPLAY, resets the timer and suspends the saver. The error says why not.
  static Result<XScreenSaverHold> take();

 private:
  explicit XScreenSaverHold(handles::XcbConnection x) : x_(std::move(x)) {}

  handles::XcbConnection x_;  // closing it ends the suspension
};

}  // namespace qorvel
