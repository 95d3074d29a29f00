#include "child.h"

namespace win32_test {

Child::Child(const std::wstring& program, const std::wstring& folder) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE err_write = nullptr;
  if (!CreatePipe(&err_read_, &err_write, &inherit, 0)) return;
  SetHandleInformation(err_read_, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = nul;
  si.hStdError = err_write;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + program + L"\"";
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     folder.c_str(), &si, &pi)) {
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }
  // Only the child holds the write end now: the pipe ends when it does.
  CloseHandle(err_write);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  reader_ = std::thread([this] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(err_read_, buf, sizeof buf, &n, nullptr) && n > 0) {
      std::lock_guard lock(mutex_);
      err_.append(buf, n);
    }
  });
}

Child::~Child() {
  if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
  }
  if (reader_.joinable()) reader_.join();
  if (process_) CloseHandle(process_);
  if (err_read_) CloseHandle(err_read_);
}

std::optional<DWORD> Child::wait(std::chrono::milliseconds timeout) {
  if (!process_) return std::nullopt;
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
  return code;
}

std::string Child::stderr_text() {
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(mutex_);
  return err_;
}

namespace {
std::wstring class_of(HWND window) {
  wchar_t buf[256] = {};
  GetClassNameW(window, buf, 256);
  return buf;
}
std::wstring text_of(HWND window) {
  // WM_GETTEXT through SendMessageTimeout: a hung child cannot hang us.
  wchar_t buf[4096] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                      2000, &got);
  return buf;
}
}  // namespace

HWND find_window(DWORD pid, const std::wstring& class_name, const std::wstring& title) {
  struct Search {
    DWORD pid;
    const std::wstring& class_name;
    const std::wstring& title;
    HWND found = nullptr;
  } search{pid, class_name, title};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->pid || class_of(window) != s->class_name || text_of(window) != s->title)
          return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<ChildWindow> children_of(HWND window) {
  std::vector<ChildWindow> found;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        auto* list = reinterpret_cast<std::vector<ChildWindow>*>(param);
        list->push_back({class_of(child), text_of(child), GetDlgCtrlID(child), child});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring widen(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& utf16) {
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace win32_test
