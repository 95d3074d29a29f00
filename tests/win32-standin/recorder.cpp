// Stands in for the system's handlers of web, mail and telephone addresses
// in the tests' Wine prefix: writes what it was started with, as JSON, to a
// file of its own in the folder VELMORA_URL_LOG names. One file per start,
// created new, so that handlers started at once cannot write over each
// other; the exit status says which step failed.

#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  wchar_t folder[1024] = {};
  if (!GetEnvironmentVariableW(L"VELMORA_URL_LOG", folder, 1024)) return 2;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 3;
  nlohmann::json line;
  line["args"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) line["args"].push_back(narrow(argv[i]));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  line["show"] = (si.dwFlags & STARTF_USESHOWWINDOW) ? nlohmann::json(si.wShowWindow)
                                                     : nlohmann::json(nullptr);
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  line["cwd"] = narrow(cwd);
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Written under a name the reader skips, then renamed: a record is read
  // whole or not at all.
  const std::wstring base = std::wstring(folder) + L"\\" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(GetTickCount64());
  const std::wstring partial = base + L".partial";
  HANDLE f = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  const BOOL wrote = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
  if (!wrote || written != text.size()) return 5;
  if (!MoveFileExW(partial.c_str(), (base + L".json").c_str(), 0)) return 6;
  return 0;
}
