# The build-time tools (asset packer, deployment check) for the build machine, when the
# project itself is cross-compiled: tools/ configured and built natively on its own, its
# programs imported under the names the rest of the build uses.
include(ExternalProject)

set(NATIVE_TOOLS_DIR "${CMAKE_BINARY_DIR}/native-tools")
set(NATIVE_TOOLS qorvel_pack_assets qorvel_embed_deployment qorvel_make_ico)
set(NATIVE_TOOL_FILES "")
foreach(tool IN LISTS NATIVE_TOOLS)
  list(APPEND NATIVE_TOOL_FILES "${NATIVE_TOOLS_DIR}/${tool}")
endforeach()

ExternalProject_Add(native_tools
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/tools"
  BINARY_DIR "${NATIVE_TOOLS_DIR}"
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS TRUE  # the tools' own build decides what is out of date
  BUILD_BYPRODUCTS ${NATIVE_TOOL_FILES})

foreach(tool IN LISTS NATIVE_TOOLS)
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION "${NATIVE_TOOLS_DIR}/${tool}")
  add_dependencies(${tool} native_tools)
endforeach()
