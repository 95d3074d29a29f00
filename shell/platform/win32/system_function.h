#pragma once

#include <windows.h>

namespace shell::platform {

// A system function looked up at run time, or null: the program also runs
// on systems older than the function.
template <class F>
F system_function(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  // System folder only; systems without that flag refuse it and search as usual.
  if (!m) m = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m && GetLastError() == ERROR_INVALID_PARAMETER) m = LoadLibraryExW(module, nullptr, 0);
  if (!m) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

}  // namespace shell::platform
