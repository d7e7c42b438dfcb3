# qorvel_add_gst_plugin(TARGET SOURCE FOLDER): a GStreamer plugin built alone in FOLDER (under
# the build folder), which a program puts on GStreamer's plugin path for the web view's
# processes.
function(qorvel_add_gst_plugin target source folder)
  pkg_check_modules(GST_PLUGIN_GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0)
  add_library(${target} MODULE ${source})
  target_link_libraries(${target} PRIVATE PkgConfig::GST_PLUGIN_GSTREAMER qorvel_warnings)
  set_target_properties(${target} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${folder}")
  # Loaded into WebKit's processes, which carry no sanitizer runtime.
  if(QORVEL_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
    target_link_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()
