// Reports every top-level window that is mapped on the display, and when the
// bench page's colour first shows in it, one line each, flushed at once:
//   map <window> <pid or 0> <width> <height> <CLOCK_MONOTONIC ns>
//   paint <window> <CLOCK_MONOTONIC ns>
// The start-up bench reads it to time exec -> window mapped and exec -> page
// on screen; the clock is the one Python's time.monotonic_ns() reads.
//   velmora-startup-xwatch [<x> <y> <rrggbb>]   (DISPLAY names the display)
// The pixel at x, y of each large mapped window is read every few
// milliseconds, for up to a minute, until it has the colour given.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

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

struct Watched {
  Window window;
  long long until;
};

bool shows(Display* dpy, Window w, int x, int y, unsigned long rgb) {
  XImage* image = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel == rgb;
}

int main(int argc, char** argv) {
  const bool paint = argc == 4;
  const int px = paint ? std::atoi(argv[1]) : 0;
  const int py = paint ? std::atoi(argv[2]) : 0;
  const unsigned long rgb = paint ? std::strtoul(argv[3], nullptr, 16) : 0;
  std::vector<Watched> watched;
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
    if (watched.empty() || XPending(dpy)) {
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
      if (paint && attrs.width > px && attrs.height > py)
        watched.push_back({w, t + 60'000'000'000LL});
      continue;
    }
    for (auto it = watched.begin(); it != watched.end();) {
      const long long t = now_ns();
      if (shows(dpy, it->window, px, py, rgb)) {
        std::printf("paint 0x%lx %lld\n", it->window, t);
        std::fflush(stdout);
        it = watched.erase(it);
      } else if (t > it->until) {
        it = watched.erase(it);
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
}
