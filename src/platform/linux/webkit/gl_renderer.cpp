#include "platform/linux/webkit/gl_renderer.h"

#include <epoxy/gl.h>

#include "platform/linux/gio/handles.h"

namespace qorvel::gtk {

std::optional<std::string> gl_renderer(GdkDisplay* display) {
  const handles::GObjectPtr<GdkGLContext> context(gdk_display_create_gl_context(display, nullptr));
  if (!context || gdk_gl_context_realize(context.get(), nullptr) == FALSE) {
    return std::nullopt;
  }
  gdk_gl_context_make_current(context.get());
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::optional<std::string> renderer;
  if (name != nullptr) {
    renderer = name;
  }
  gdk_gl_context_clear_current();
  return renderer;
}

}  // namespace qorvel::gtk
