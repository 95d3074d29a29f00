/*
 * Runs a program as a child process, collects what it writes to standard error and, on request,
 * its debug output, and reads and answers its windows from outside. One thread drains the stderr
 * pipe; when debug output or a preloaded DLL is wanted, a second one starts the child and serves
 * its debug events. Both append under one mutex. stderr_text and debug_text join their thread
 * first, so they return once the child's output is complete, while stderr_so_far takes a snapshot.
 * The dialog loop alternates between looking for windows and a short wait for the exit.
 */
#include "child.h"

#include <algorithm>

#include <condition_variable>

namespace win32_test {

namespace {

// Loads a DLL into a child held at its entry point: a breakpoint there,
// then, once it is hit, a thread of the child's that loads the DLL while
// the main thread waits.
class Preload {
 public:
  Preload(HANDLE process, std::wstring dll) : process_(process), dll_(std::move(dll)) {}

  // The process has been made: the breakpoint goes on its entry point.
  void created(const CREATE_PROCESS_DEBUG_INFO& info) {
    // With no DLL named, armed_ stays false and breakpoint claims nothing.
    if (dll_.empty()) return;
    main_thread_ = info.hThread;
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    auto* base = static_cast<BYTE*>(info.lpBaseOfImage);
    // The headers are read from the child's memory, at the base it was really loaded at, so
    // relocation does not matter: base 0x140000000 with an entry offset of 0x1400 gives
    // 0x140001400.
    if (!read(base, &dos, sizeof dos) || !read(base + dos.e_lfanew, &nt, sizeof nt)) return;
    entry_ = base + nt.OptionalHeader.AddressOfEntryPoint;
    const BYTE breakpoint = 0xCC;
    // The original byte is saved before it is overwritten, and only when both steps succeed does
    // armed_ let breakpoint act.
    if (read(entry_, &saved_, 1) && write(entry_, &breakpoint, 1)) armed_ = true;
  }

  // True when the breakpoint was ours.
  bool breakpoint(const DEBUG_EVENT& event) {
    if (!armed_ || event.u.Exception.ExceptionRecord.ExceptionAddress != entry_) return false;
    armed_ = false;
    write(entry_, &saved_, 1);
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (GetThreadContext(main_thread_, &context)) {
      // The processor has already moved past the one-byte breakpoint, to entry_ + 1. Without this
      // step back the child would resume in the middle of its restored first instruction.
      context.Rip = reinterpret_cast<DWORD64>(entry_);
      SetThreadContext(main_thread_, &context);
    }
    const SIZE_T bytes = (dll_.size() + 1) * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process_, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    // The same system DLL sits at the same address in every process.
    auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
    if (!remote || !write(remote, dll_.c_str(), bytes)) return true;
    // The child is stopped by the debug event at this point. The suspension outlasts that event,
    // so once it is continued the loading thread runs and the main thread does not.
    SuspendThread(main_thread_);
    HANDLE loader = CreateRemoteThread(process_, nullptr, 0, load, remote, 0, &loader_id_);
    // The handle is not needed, since the thread's end arrives as a debug event with its id. If no
    // thread was made, no such event will come, so the main thread is released here.
    if (loader)
      CloseHandle(loader);
    else
      ResumeThread(main_thread_);
    return true;
  }

  // The loading thread has ended: the child goes on.
  void thread_ended(DWORD id) {
    // Zero means no load is under way, so the ends of the child's other threads pass by. Clearing
    // the id keeps a later thread with the same id from resuming the main thread again.
    if (loader_id_ && id == loader_id_) {
      loader_id_ = 0;
      ResumeThread(main_thread_);
    }
  }

 private:
  bool read(const void* at, void* out, SIZE_T n) {
    SIZE_T got = 0;
    return ReadProcessMemory(process_, at, out, n, &got) && got == n;
  }
  bool write(void* at, const void* data, SIZE_T n) {
    SIZE_T put = 0;
    bool ok = WriteProcessMemory(process_, at, data, n, &put) && put == n;
    // The bytes may be code, as at the entry point, and the processor must not run a stale copy of
    // them.
    FlushInstructionCache(process_, at, n);
    return ok;
  }

  HANDLE process_;
  std::wstring dll_;
  // A handle that came with the creation event; the debug interface owns it, so it is not closed
  // here.
  HANDLE main_thread_ = nullptr;
  BYTE* entry_ = nullptr;
  BYTE saved_ = 0;
  bool armed_ = false;
  DWORD loader_id_ = 0;
};

// Runs the debug loop of a child this thread started, until it exits.
void debug_loop(HANDLE process, std::string& out, std::mutex& mutex, const std::wstring& dll) {
  Preload preload(process, dll);
  DEBUG_EVENT event{};
  while (WaitForDebugEvent(&event, INFINITE)) {
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        preload.created(event.u.CreateProcessInfo);
        // The file handles that come with this event and with each DLL load belong to the
        // debugger; left open, they would pile up and keep those files in use.
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXIT_THREAD_DEBUG_EVENT:
        preload.thread_ended(event.dwThreadId);
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The loader's initial breakpoint and ours are ours to pass;
        // anything else is the child's own business.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
          status = DBG_EXCEPTION_NOT_HANDLED;
        else
          preload.breakpoint(event);
        break;
      case OUTPUT_DEBUG_STRING_EVENT: {
        const auto& info = event.u.DebugString;
        const std::size_t unit = info.fUnicode ? 2 : 1;
        std::string bytes(info.nDebugStringLength * unit, '\0');
        SIZE_T got = 0;
        ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), bytes.size(), &got);
        // Cut to what could be read; a failed read leaves an empty text. Below, going through
        // c_str drops the terminating zero, so it does not end up inside out.
        bytes.resize(got);
        std::string text;
        if (info.fUnicode) {
          std::wstring wide(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
          text = narrow(wide.c_str());
        } else {
          text = bytes.c_str();
        }
        std::lock_guard lock(mutex);
        out += text;
        break;
      }
      default:
        break;
    }
    // The exit event must be continued like the others before the loop ends, or the process would
    // not finish ending.
    const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (exited) return;
  }
}

}  // namespace

Child::Child(const std::wstring& program, const std::wstring& folder, bool debug_output,
             const std::wstring& preload) {
  // Wine starts its desktop process (explorer.exe, which lives as long as
  // the prefix's server) from the first process that needs a desktop. Were
  // that the child, the desktop would inherit the write end of its stderr
  // pipe and the pipe would never end; so this process starts it first.
  GetDesktopWindow();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE err_write = nullptr;
  if (!CreatePipe(&err_read_, &err_write, &inherit, 0)) return;
  // Both ends were made inheritable; the read end is taken back so that the child gets only the
  // end it writes to.
  SetHandleInformation(err_read_, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = nul;
  si.hStdError = err_write;
  // CreateProcessW may write into its command line, hence a string of its own; the quotes keep a
  // path with spaces one argument.
  std::wstring command = L"\"" + program + L"\"";
  auto start = [&](DWORD flags) {
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        folder.c_str(), &si, &pi))
      return false;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    // An id, unlike the handle of the same name in Preload.
    main_thread_ = pi.dwThreadId;
    return true;
  };
  if (debug_output || !preload.empty()) {
    // A debuggee's events go to the thread that started it.
    std::mutex started_mutex;
    std::condition_variable started_cv;
    bool started = false;
    // The DLL's path is copied because the debug loop runs on after the constructor has returned.
    debugger_ = std::thread([&, this, dll = preload] {
      bool ok = start(DEBUG_ONLY_THIS_PROCESS);
      {
        std::lock_guard lock(started_mutex);
        // Set after a failed start too, or the constructor would wait forever.
        started = true;
      }
      started_cv.notify_one();
      if (ok) debug_loop(process_, debug_, mutex_, dll);
    });
    // Holds the constructor until the start has been tried: process_ and pid_ are then settled,
    // and the write end closed below has already been inherited.
    std::unique_lock lock(started_mutex);
    started_cv.wait(lock, [&] { return started; });
  } else {
    start(0);
  }
  // Only the child holds the write end now: the pipe ends when it does.
  CloseHandle(err_write);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  reader_ = std::thread([this] {
    char buf[4096];
    DWORD n = 0;
    // The read waits outside the lock, so a silent child does not hold up stderr_so_far. If the
    // start failed, the pipe has no writer and the thread ends at once.
    while (ReadFile(err_read_, buf, sizeof buf, &n, nullptr) && n > 0) {
      std::lock_guard lock(mutex_);
      err_.append(buf, n);
    }
  });
}

Child::~Child() {
  // A running child is ended before the joins, because the reader waits for the pipe to end and
  // the debug loop for the exit event. The handles are closed last, since both threads use them.
  if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
  }
  if (reader_.joinable()) reader_.join();
  if (debugger_.joinable()) debugger_.join();
  if (process_) CloseHandle(process_);
  if (err_read_) CloseHandle(err_read_);
}

// No value means still running, never started or exit code unreadable. A timeout leaves the child
// untouched, so callers can poll.
std::optional<DWORD> Child::wait(std::chrono::milliseconds timeout) {
  if (!process_) return std::nullopt;
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
  return code;
}

std::string Child::stderr_text() {
  // Blocks until the pipe has ended, so a caller that must not hang first waits for the exit.
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(mutex_);
  return err_;
}

std::string Child::stderr_so_far() {
  std::lock_guard lock(mutex_);
  return err_;
}

std::string Child::debug_text() {
  // Without a debugger thread there is nothing to join, and the text is empty.
  if (debugger_.joinable()) debugger_.join();
  std::lock_guard lock(mutex_);
  return debug_;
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
  // Unlike GetWindowTextW, this also reads controls of another process. Text beyond 4095
  // characters is cut.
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
        // The text comes last because it is the costly test: it sends a message that may take up
        // to 2 s, so only the child's windows of the right class are asked.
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
  // Visits nested descendants too, not just direct children.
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

// Returns the exit code, or nothing at the deadline with the child still running. Dialogs are
// added to seen in the order they are found, each with its controls' texts, one per line.
std::optional<DWORD> wait_closing_dialogs(Child& child, std::chrono::milliseconds timeout,
                                          const std::vector<std::wstring>& captions,
                                          std::vector<Dialog>& seen) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<HWND> answered;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& caption : captions) {
      HWND d = find_window(child.pid(), L"#32770", caption);
      // One closed with OK may stay up a moment: read and answered once.
      if (!d || std::find(answered.begin(), answered.end(), d) != answered.end()) continue;
      answered.push_back(d);
      Dialog dialog{caption, {}};
      for (const auto& c : children_of(d)) {
        dialog.text += c.text + L"\n";
        if (c.class_name == L"Button" && c.id == IDOK)
          PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                       reinterpret_cast<LPARAM>(c.window));
      }
      seen.push_back(std::move(dialog));
    }
    // This wait also paces the search, at about 50 ms a round.
    if (auto status = child.wait(50ms)) return status;
  }
  return std::nullopt;
}

std::wstring widen(const std::string& utf8) {
  // The first call only measures, the second fills. The length is passed explicitly, so no
  // terminating zero is counted: é is 2 bytes in and 1 unit out. Empty input gives an empty
  // string.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& utf16) {
  // Measured and filled the same way; é goes from 1 unit back to 2 bytes.
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace win32_test
