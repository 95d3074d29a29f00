#include "shell/win32/frame.h"

#include <utility>

#include "shell/log.h"
#include "shell/platform/win32/icon.h"
#include "shell/win32/dpi.h"
#include "shell/win32/text.h"

namespace shell::win32 {
namespace {

constexpr wchar_t kClassName[] = L"VelmoraWorkbayFrame";
// Windows 8.1's message; the headers hide it for the 6.0 target.
constexpr UINT kWmDpiChanged = 0x02E0;

struct FrameState {
  FrameEvents* events = nullptr;
  std::optional<LogicalSize> min_inner_size;
  UINT dpi = kBaseDpi;
  // Set once the window owns the state (it then deletes it itself).
  bool* attached = nullptr;
  // The window's own icon, destroyed with the window.
  HICON icon = nullptr;
};

FrameState* state_of(HWND window) {
  return reinterpret_cast<FrameState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK frame_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* state = static_cast<FrameState*>(create->lpCreateParams);
    state->dpi = window_dpi(window);
    *state->attached = true;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  }
  FrameState* state = state_of(window);
  if (!state) return DefWindowProcW(window, message, wparam, lparam);

  switch (message) {
    case WM_GETMINMAXINFO:
      if (state->min_inner_size) {
        SIZE min = frame_size(*state->min_inner_size, kFrameStyle, kFrameExStyle, state->dpi);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = POINT{min.cx, min.cy};
      }
      return 0;
    case kWmDpiChanged: {
      state->dpi = HIWORD(wparam);
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      RECT client{};
      GetClientRect(window, &client);
      if (state->events) state->events->resized(client, wparam == SIZE_MINIMIZED);
      return 0;
    }
    case WM_MOVE:
      if (state->events) state->events->moved();
      return 0;
    case WM_SETFOCUS:
      if (state->events) state->events->focused();
      return 0;
    case WM_CLOSE:
      if (state->events && state->events->close_requested()) return 0;
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_DESTROY:
      // While the children still exist; nothing is told after this.
      if (FrameEvents* events = std::exchange(state->events, nullptr)) events->destroyed();
      return 0;
    case WM_NCDESTROY: {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      if (state->icon) DestroyIcon(state->icon);
      delete state;
      return result;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

Result<void> register_class(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, kClassName, &existing)) return {};
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = frame_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc))
    return fail_with("the window class could not be registered: " +
                     win32_error_text(GetLastError()));
  return {};
}

}  // namespace

Result<HWND> create_frame(const FrameOptions& options, FrameEvents& events) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (auto r = register_class(instance); !r) return fail(std::move(r).error());

  bool attached = false;
  auto* state = new FrameState{&events, options.min_inner_size, kBaseDpi, &attached};
  HWND window = CreateWindowExW(kFrameExStyle, kClassName, options.title.c_str(), kFrameStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, instance, state);
  if (!window) {
    DWORD error = GetLastError();
    if (!attached) delete state;
    return fail_with("the window could not be created: " + win32_error_text(error));
  }
  state->attached = nullptr;
  if (options.icon) {
    // A window without its icon is still a window.
    if (auto icon = create_native_icon(*options.icon)) {
      state->icon = *icon;
      SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state->icon));
      SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state->icon));
    } else {
      log::warning("the window's icon could not be made: " + icon.error().message);
    }
  }
  // Only now is the monitor, and so the DPI, known.
  if (options.inner_size) {
    SIZE size = frame_size(*options.inner_size, kFrameStyle, kFrameExStyle, window_dpi(window));
    SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return window;
}

}  // namespace shell::win32
