# Libraries from Debian. Header-only ones are shared with the cross build
# through a folder of links, so the MinGW build never sees /usr/include.
set(VELMORA_THIRD_PARTY_INCLUDE "${CMAKE_BINARY_DIR}/third_party/include")
file(MAKE_DIRECTORY "${VELMORA_THIRD_PARTY_INCLUDE}")

add_library(velmora_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  file(CREATE_LINK /usr/include/nlohmann "${VELMORA_THIRD_PARTY_INCLUDE}/nlohmann" SYMBOLIC)
  target_include_directories(velmora_json SYSTEM INTERFACE "${VELMORA_THIRD_PARTY_INCLUDE}")
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  target_link_libraries(velmora_json INTERFACE nlohmann_json::nlohmann_json)
endif()

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec libbrotlicommon)
endif()

if(VELMORA_TESTS OR VELMORA_FUZZ)
  if(CMAKE_CROSSCOMPILING)
    # Debian ships GoogleTest's source; build it with the cross compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

if(VELMORA_BENCH)
  find_package(benchmark REQUIRED)
endif()
