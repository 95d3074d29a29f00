// Stands in for the system's browser in the tests' Wine prefix: appends the
// address it was asked to open to the file VELMORA_URL_LOG names.

#include <windows.h>

#include <string>

int main() {
  wchar_t path[1024] = {};
  if (!GetEnvironmentVariableW(L"VELMORA_URL_LOG", path, 1024)) return 1;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 1;
  std::wstring line = std::wstring(argv[1]) + L"\n";
  HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(f);
  return 0;
}
