// Reports every top-level window that is mapped on the display, one line
// each, flushed at once:
//   map <window> <pid or 0> <width> <height> <CLOCK_MONOTONIC ns>
// The start-up bench reads it to time exec -> window mapped; the clock is the
// one Python's time.monotonic_ns() reads.
//   velmora-startup-xwatch   (DISPLAY names the display)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <ctime>

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

unsigned long window_pid(Display* dpy, Window w, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long pid = 0;
  if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && count == 1)
      pid = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return pid;
}

int ignore_errors(Display*, XErrorEvent*) {
  return 0;  // a window may be gone before its properties are read
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(dpy);
  const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    const long long t = now_ns();
    const Window w = event.xmap.window;
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, w, &attrs)) continue;
    std::printf("map 0x%lx %lu %d %d %lld\n", w, window_pid(dpy, w, pid_atom), attrs.width,
                attrs.height, t);
    std::fflush(stdout);
  }
}
