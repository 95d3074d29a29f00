/*
 * Finds the viewable windows of a process over one Xlib connection, reads their properties and
 * pixels, and feeds them synthetic mouse and key input through the XTest extension. Callers
 * normally get a window id from the process id first, then pass that id to the other methods.
 * Nothing about a window is cached, so each query asks the server again. A window may vanish
 * between two calls; the error handler installed with the connection turns that into a failed
 * return or an empty result.
 */
#include "xdriver.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <thread>

namespace xdriver {
namespace {

// Xlib's default handler ends the process on a protocol error such as BadWindow. Returning instead
// lets the failed call report through its own result.
int ignore_errors(::Display*, XErrorEvent*) {
  return 0;
}

// Appends the descendants of w depth first, each parent before its children; w itself is not
// added. A window destroyed during the walk makes XQueryTree fail, which skips only that subtree.
void collect(::Display* dpy, Window w, std::vector<Window>& out) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(children[i]);
    collect(dpy, children[i], out);
  }
  if (children) XFree(children);
}

// Reads a whole CARDINAL property; one that is absent, or has another type or format, gives an
// empty vector.
std::vector<unsigned long> cardinals(::Display* dpy, Window w, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(dpy, w, property, 0, 1 << 24, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32) {
    // Xlib returns format 32 items as C longs, 8 bytes each on 64-bit Linux, so reading them as
    // 32-bit integers would split the values.
    auto* longs = reinterpret_cast<unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

}  // namespace

Display::Display(const std::string& name) {
  dpy_ = XOpenDisplay(name.c_str());
  // The handler is process-wide, not tied to this connection, so it also covers other Xlib use in
  // the program.
  XSetErrorHandler(ignore_errors);
}

Display::~Display() {
  if (dpy_) XCloseDisplay(dpy_);
}

unsigned long Display::atom(const char* name) {
  return XInternAtom(dpy_, name, False);
}

// Walks the tree from the root because a window manager may reparent a client's window into a
// frame, leaving it deeper than the top level.
std::vector<unsigned long> Display::windows_of(pid_t pid) {
  std::vector<Window> all;
  collect(dpy_, DefaultRootWindow(dpy_), all);
  std::vector<unsigned long> found;
  Atom pid_atom = atom("_NET_WM_PID");
  for (Window w : all) {
    auto pids = cardinals(dpy_, w, pid_atom);
    if (pids.empty() || static_cast<pid_t>(pids[0]) != pid) continue;
    XWindowAttributes attrs;
    // IsViewable requires the ancestors to be mapped too, so a window inside an unmapped parent is
    // left out.
    if (!XGetWindowAttributes(dpy_, w, &attrs) || attrs.map_state != IsViewable) continue;
    found.push_back(w);
  }
  return found;
}

// Polls every 50 ms and returns the first match in tree order. A zero timeout returns nullopt
// without looking once.
std::optional<unsigned long> Display::wait_window(pid_t pid, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    auto ws = windows_of(pid);
    if (!ws.empty()) return ws.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

std::string Display::title(unsigned long window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(dpy_, window, atom("_NET_WM_NAME"), 0, 1 << 16, False, atom("UTF8_STRING"),
                         &type, &format, &count, &after, &data) == Success &&
      data)
    text.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return text;
}

Size Display::size(unsigned long window) {
  // Zeroed first so that a failed query reads as 0 by 0, which screenshot rejects.
  XWindowAttributes attrs{};
  XGetWindowAttributes(dpy_, window, &attrs);
  return {attrs.width, attrs.height};
}

std::optional<Size> Display::min_size(unsigned long window) {
  XSizeHints hints{};
  long supplied = 0;
  // The hints may exist without a minimum size; PMinSize tells whether those two fields were set.
  if (!XGetWMNormalHints(dpy_, window, &hints, &supplied) || !(hints.flags & PMinSize))
    return std::nullopt;
  return Size{hints.min_width, hints.min_height};
}

// The property packs images end to end as width, height, then width * height pixels. Nine values
// starting 2, 2 hold a second image at index 6; if that is 1, 1 and one pixel, the walk ends
// exactly at 9.
std::vector<Size> Display::icon_sizes(unsigned long window) {
  auto values = cardinals(dpy_, window, atom("_NET_WM_ICON"));
  std::vector<Size> sizes;
  for (std::size_t i = 0; i + 1 < values.size();) {
    unsigned long w = values[i];
    unsigned long h = values[i + 1];
    // An empty or truncated image ends the walk, keeping the sizes found so far.
    if (w == 0 || h == 0 || i + 2 + w * h > values.size()) break;
    sizes.push_back({static_cast<int>(w), static_cast<int>(h)});
    i += 2 + w * h;
  }
  return sizes;
}

bool Display::has_window_manager() {
  Atom check = atom("_NET_SUPPORTING_WM_CHECK");
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), check, 0, 1, False, XA_WINDOW,
                                  &type, &format, &count, &after, &data) == Success &&
               count == 1;
  if (data) XFree(data);
  return found;
}

// Only sends the request; a window manager may alter or refuse it, so read the result with
// settled_size.
void Display::request_resize(unsigned long window, int width, int height) {
  XResizeWindow(dpy_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(dpy_);
}

// Asks the client to close itself, as a window manager's close button does, so it can still prompt
// or refuse.
void Display::request_close(unsigned long window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = atom("WM_PROTOCOLS");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, window, False, NoEventMask, &ev);
  XFlush(dpy_);
}

bool Display::click(unsigned long window, int x, int y, unsigned button, Modifiers modifiers) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) return false;
  // XTest moves the pointer in root coordinates, so the window-relative point is translated first.
  int root_x = 0, root_y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), x, y, &root_x, &root_y, &child))
    return false;
  std::vector<KeyCode> held;
  if (modifiers.ctrl) held.push_back(XKeysymToKeycode(dpy_, XK_Control_L));
  if (modifiers.shift) held.push_back(XKeysymToKeycode(dpy_, XK_Shift_L));
  XTestFakeMotionEvent(dpy_, -1, root_x, root_y, CurrentTime);
  XSync(dpy_, False);
  if (modifiers.alt) held.push_back(XKeysymToKeycode(dpy_, XK_Alt_L));
  for (KeyCode k : held) XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
  for (KeyCode k : held) XTestFakeKeyEvent(dpy_, k, False, CurrentTime);
  XSync(dpy_, False);
  return true;
}

bool Display::key(unsigned long window, const std::string& keysym, Modifiers modifiers) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) return false;
  const KeySym sym = XStringToKeysym(keysym.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
  if (code == 0) return false;
  // A keycode carries several keysyms. For "A" on a US layout, level 0 is "a" and level 1 is "A",
  // so Shift must be held to type it.
  if (XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy_, code, 0, 1) == sym)
    modifiers.shift = true;
  std::vector<KeyCode> held;
  if (modifiers.ctrl) held.push_back(XKeysymToKeycode(dpy_, XK_Control_L));
  if (modifiers.shift) held.push_back(XKeysymToKeycode(dpy_, XK_Shift_L));
  if (modifiers.alt) held.push_back(XKeysymToKeycode(dpy_, XK_Alt_L));
  // XTest keys go to whichever window has the focus, so it is set before the first press.
  XSetInputFocus(dpy_, window, RevertToParent, CurrentTime);
  for (KeyCode k : held) XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  for (auto k = held.rbegin(); k != held.rend(); ++k)
    XTestFakeKeyEvent(dpy_, *k, False, CurrentTime);
  XSync(dpy_, False);
  return true;
}

// Returns once five readings in a row, 100 ms apart, equal the one before; a change restarts the
// count. On timeout the latest reading is returned, with no sign that it was still changing.
Size Display::settled_size(unsigned long window, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  Size last = size(window);
  int stable = 0;
  while (std::chrono::steady_clock::now() < end && stable < 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Size now = size(window);
    stable = (now.width == last.width && now.height == last.height) ? stable + 1 : 0;
    last = now;
  }
  return last;
}

bool Display::screenshot(unsigned long window, const std::string& png_path) {
  Size s = size(window);
  if (s.width <= 0 || s.height <= 0) return false;
  XImage* image = XGetImage(dpy_, window, 0, 0, static_cast<unsigned>(s.width),
                            static_cast<unsigned>(s.height), AllPlanes, ZPixmap);
  if (!image) return false;
  // Counts the zero bits below a channel mask: 0xFF0000 gives 16, bringing red down to the low
  // byte. The test for a zero mask keeps the loop from running forever.
  auto shift = [](unsigned long mask) {
    int n = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++n;
    }
    return n;
  };
  int rs = shift(image->red_mask), gs = shift(image->green_mask), bs = shift(image->blue_mask);
  std::vector<guchar> rgb(static_cast<std::size_t>(s.width) * s.height * 3);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      guchar* out = &rgb[(static_cast<std::size_t>(y) * s.width + x) * 3];
      out[0] = static_cast<guchar>((p & image->red_mask) >> rs);
      out[1] = static_cast<guchar>((p & image->green_mask) >> gs);
      out[2] = static_cast<guchar>((p & image->blue_mask) >> bs);
    }
  XDestroyImage(image);
  // The pixbuf borrows the pixels without copying, so rgb must outlive it.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, s.width,
                                               s.height, s.width * 3, nullptr, nullptr);
  bool saved = gdk_pixbuf_save(pixbuf, png_path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

}  // namespace xdriver
