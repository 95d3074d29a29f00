// Stands in for the system's handlers of web, mail and telephone addresses
// in the tests' Wine prefix: appends what it was started with, as one JSON
// line, to the file VELMORA_URL_LOG names.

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
  wchar_t path[1024] = {};
  if (!GetEnvironmentVariableW(L"VELMORA_URL_LOG", path, 1024)) return 1;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 1;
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
  HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
  return 0;
}
