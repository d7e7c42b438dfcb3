# qorvel_embed_script(TARGET JS_FILE NAME): the script JS_FILE (a file of its own, readable and
# linted with the page's ESLint) as `inline constexpr std::string_view NAME` in the generated
# header "scripts/<JS_FILE's name>_js.h", which TARGET's sources include.
function(qorvel_embed_script target js_file name)
  get_filename_component(js_path "${js_file}" ABSOLUTE)
  get_filename_component(stem "${js_file}" NAME_WE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${js_path}")
  file(READ "${js_path}" SCRIPT_TEXT)
  set(SCRIPT_NAME "${name}")
  set(SCRIPT_FILE "${js_file}")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/generated")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/embedded_script.h.in"
                 "${generated}/scripts/${stem}_js.h" @ONLY)
  target_include_directories(${target} PRIVATE "${generated}")
endfunction()
