#include "shell/thread.h"

#include "shell/os_error.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace shell::detail {

namespace {

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

void report_thread_failure(const std::string& name, const std::exception_ptr& error) {
  std::fprintf(stderr, "thread '%s' failed: %s\n", name.c_str(), describe(error).c_str());
  std::fflush(stderr);
}

#ifdef _WIN32

struct NativeThread {
  HANDLE handle = nullptr;
  bool joined = false;
};

namespace {
DWORD WINAPI trampoline(void* arg) {
  auto* body = static_cast<ThreadBody*>(arg);
  // SetThreadDescription exists from Windows 10 on; look it up.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE k32 = GetModuleHandleW(L"kernel32.dll")) {
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(k32, "SetThreadDescription")));
    if (set) {
      std::wstring wide(body->name.begin(), body->name.end());
      set(GetCurrentThread(), wide.c_str());
    }
  }
  body->run();
  return 0;
}
}  // namespace

Result<NativeThreadPtr> start_thread(ThreadBody& body, std::size_t stack_size) {
  // CreateThread takes the full 64-bit size; the C runtime's wrapper would
  // cut it to 32 bits.
  HANDLE handle = CreateThread(nullptr, stack_size, trampoline, &body,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == nullptr) return fail_with(os_error_text(GetLastError()));
  NativeThreadPtr thread(new NativeThread);
  thread->handle = handle;
  return thread;
}

void join_thread(NativeThread& thread) {
  if (thread.joined) return;
  WaitForSingleObject(thread.handle, INFINITE);
  CloseHandle(thread.handle);
  thread.joined = true;
}

void NativeThreadDeleter::operator()(NativeThread* thread) const {
  if (thread) join_thread(*thread);
  delete thread;
}

#else

struct NativeThread {
  pthread_t id{};
  bool joined = false;
};

namespace {
void* trampoline(void* arg) {
  auto* body = static_cast<ThreadBody*>(arg);
  // Linux limits thread names to 15 bytes.
  std::string short_name = body->name.substr(0, 15);
  pthread_setname_np(pthread_self(), short_name.c_str());
  body->run();
  return nullptr;
}

std::string os_error_text(int code) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}
}  // namespace

Result<NativeThreadPtr> start_thread(ThreadBody& body, std::size_t stack_size) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail_with(os_error_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t id{};
  if (rc == 0) rc = pthread_create(&id, &attr, trampoline, &body);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail_with(os_error_text(rc));
  NativeThreadPtr thread(new NativeThread);
  thread->id = id;
  return thread;
}

void join_thread(NativeThread& thread) {
  if (thread.joined) return;
  pthread_join(thread.id, nullptr);
  thread.joined = true;
}

void NativeThreadDeleter::operator()(NativeThread* thread) const {
  if (thread) join_thread(*thread);
  delete thread;
}

#endif

}  // namespace shell::detail

namespace shell {

std::size_t current_thread_stack_reservation() {
#ifdef _WIN32
  // The stack is one reservation: walk the regions that share its base.
  MEMORY_BASIC_INFORMATION info{};
  int local = 0;
  if (!VirtualQuery(&local, &info, sizeof info)) return 0;
  auto* base = static_cast<char*>(info.AllocationBase);
  char* p = base;
  std::size_t total = 0;
  while (VirtualQuery(p, &info, sizeof info) && info.AllocationBase == base) {
    total += info.RegionSize;
    p += info.RegionSize;
  }
  return total;
#else
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
#endif
}

}  // namespace shell
