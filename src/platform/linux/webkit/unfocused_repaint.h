#pragma once

#include <webkit/webkit.h>

namespace qorvel::gtk {

// Adds the script that keeps the window whole while it has no focus (see unfocused_repaint.js).
void repaint_whole_while_unfocused(WebKitUserContentManager* content);

}  // namespace qorvel::gtk
