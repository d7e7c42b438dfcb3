#include "platform/linux/webkit/unfocused_repaint.h"

#include <string>

#include "scripts/unfocused_repaint_js.h"

namespace qorvel::gtk {

void repaint_whole_while_unfocused(WebKitUserContentManager* content) {
  const std::string source(kUnfocusedRepaintJs);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace qorvel::gtk
