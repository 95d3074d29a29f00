#include "shell/win32/wake.h"

#include "shell/log.h"
#include "shell/win32/text.h"

namespace shell::win32 {
namespace {

constexpr wchar_t kClassName[] = L"VelmoraWorkbayWake";
constexpr UINT kWake = WM_APP + 1;

}  // namespace

Result<std::unique_ptr<LoopWaker>> LoopWaker::create(std::function<void()> on_wake) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (!GetClassInfoExW(instance, kClassName, &existing)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc))
      return fail_with("the window thread's wake-up could not be registered: " +
                       win32_error_text(GetLastError()));
  }
  HWND window =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!window)
    return fail_with("the window thread's wake-up could not be made: " +
                     win32_error_text(GetLastError()));
  std::unique_ptr<LoopWaker> waker(new LoopWaker(window, std::move(on_wake)));
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(waker.get()));
  return waker;
}

LoopWaker::~LoopWaker() {
  close();
}

bool LoopWaker::wake() {
  std::lock_guard lock(mutex_);
  if (!window_) return false;
  if (PostMessageW(window_, kWake, 0, 0)) return true;
  log::warning("the window thread could not be woken: " + win32_error_text(GetLastError()));
  return false;
}

void LoopWaker::close() {
  HWND window = nullptr;
  {
    std::lock_guard lock(mutex_);
    window = std::exchange(window_, nullptr);
  }
  if (!window) return;
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

LRESULT CALLBACK LoopWaker::proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kWake) {
    if (auto* waker = reinterpret_cast<LoopWaker*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      waker->on_wake_();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace shell::win32
