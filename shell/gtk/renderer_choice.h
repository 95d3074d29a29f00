#pragma once

// The renderer choice for a machine without a GPU, header-only so that the
// start-up bench's bare-engine floor makes it exactly as the program does.

#include <glib.h>

namespace shell::gtk {

// Whether the machine has a GPU that GL could run on: a DRM render node, or
// NVIDIA's own device. Without one, GL is a software rasteriser.
inline bool has_gpu() {
  if (g_file_test("/dev/nvidiactl", G_FILE_TEST_EXISTS)) return true;
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "renderD")) found = true;
  g_dir_close(dir);
  return found;
}

// What choose_renderer set, to be taken back once read.
struct RendererChoice {
  bool renderer = false;
  bool cpu_painting = false;
};

// With no GPU, GTK's software renderer and CPU painting in the web process,
// each unless the environment already chooses.
inline RendererChoice choose_renderer() {
  RendererChoice made;
  if (has_gpu()) return made;
  if (!g_getenv("GSK_RENDERER")) {
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    made.renderer = true;
  }
  if (!g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) {
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
    made.cpu_painting = true;
  }
  return made;
}

}  // namespace shell::gtk
