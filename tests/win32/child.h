#pragma once

// The real program as a child process: standard error on a pipe read by a
// thread of ours, and its top-level windows found through the window list.

#include <windows.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace win32_test {

using namespace std::chrono_literals;

class Child {
 public:
  // Starts `program` in `folder`; `ok()` tells whether it started. With
  // `debug_output`, as its debugger, collecting what it writes to the
  // debug channel (OutputDebugString). With `preload`, also as its
  // debugger, and that DLL is loaded into it when it reaches its entry
  // point, before any of its own code runs.
  Child(const std::wstring& program, const std::wstring& folder, bool debug_output = false,
        const std::wstring& preload = {});
  ~Child();  // ends the child if it still runs
  bool ok() const { return process_ != nullptr; }
  DWORD pid() const { return pid_; }
  // The thread its entry point runs on.
  DWORD main_thread() const { return main_thread_; }

  // The exit status; nothing on timeout.
  std::optional<DWORD> wait(std::chrono::milliseconds timeout);
  // Everything written to standard error, once the child has ended.
  std::string stderr_text();
  // What it has written to standard error so far.
  std::string stderr_so_far();
  // Everything written to the debug channel, once the child has ended.
  std::string debug_text();

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  DWORD main_thread_ = 0;
  HANDLE err_read_ = nullptr;
  std::thread reader_;
  std::thread debugger_;
  std::string debug_;
  std::mutex mutex_;
  std::string err_;
};

// A visible-or-not top-level window of `pid` with that class and title.
HWND find_window(DWORD pid, const std::wstring& class_name, const std::wstring& title);

struct ChildWindow {
  std::wstring class_name;
  std::wstring text;
  int id = 0;
  HWND window = nullptr;
};
std::vector<ChildWindow> children_of(HWND window);

// A dialog box of the child's, as read before it was closed: its caption,
// and its texts and its controls', one a line.
struct Dialog {
  std::wstring caption;
  std::wstring text;
};
// Waits up to `timeout` for the child's end, reading each dialog box it
// shows meanwhile under one of `captions` into `seen` and closing it with
// OK, as its user would; the exit status, nothing on timeout.
std::optional<DWORD> wait_closing_dialogs(Child& child, std::chrono::milliseconds timeout,
                                          const std::vector<std::wstring>& captions,
                                          std::vector<Dialog>& seen);

// Sets an environment variable for the children started while it lives.
class Setting {
 public:
  Setting(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~Setting() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

}  // namespace win32_test
