#pragma once
// The OpenGL renderer GTK would draw with on this display.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace qorvel::gtk {

// glGetString(GL_RENDERER) of a throwaway GL context on `display` ("llvmpipe (LLVM 15...)",
// "Mesa Intel(R) UHD Graphics 620"); nothing when GTK cannot make one.
std::optional<std::string> gl_renderer(GdkDisplay* display);

}  // namespace qorvel::gtk
