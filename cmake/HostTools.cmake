# Build-time tools run on the build machine. In a native build they are
# ordinary targets; in the cross build the tools/ project is built a second
# time with the host compiler.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(VELMORA_HOST_TOOLS_DIR "${CMAKE_BINARY_DIR}/host-tools")
  ExternalProject_Add(velmora_host_tools
    SOURCE_DIR "${CMAKE_SOURCE_DIR}/tools"
    BINARY_DIR "${VELMORA_HOST_TOOLS_DIR}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
else()
  add_subdirectory(tools "${CMAKE_BINARY_DIR}/tools")
endif()

# velmora_host_tool(<var> <tool>): path of a host tool, and the target to depend on.
function(velmora_host_tool out_path out_dep tool)
  if(CMAKE_CROSSCOMPILING)
    set(${out_path} "${VELMORA_HOST_TOOLS_DIR}/bin/${tool}" PARENT_SCOPE)
    set(${out_dep} velmora_host_tools PARENT_SCOPE)
  else()
    set(${out_path} "$<TARGET_FILE:${tool}>" PARENT_SCOPE)
    set(${out_dep} ${tool} PARENT_SCOPE)
  endif()
endfunction()
