// The program's own start-up with a Windows backend whose settings a test
// chooses (the program itself takes the defaults): VELMORA_HARNESS_ENGINE_WAIT_MS
// shortens the wait for the engine, VELMORA_HARNESS_DEV_TOOLS=1 gives the
// web views developer tools.

#include <windows.h>

#include <memory>
#include <string>

#include "config/context.h"
#include "shell/win32/win32_backend.h"
#include "src/lib/startup.h"

namespace {

std::string setting(const wchar_t* name) {
  wchar_t buf[64] = {};
  DWORD n = GetEnvironmentVariableW(name, buf, 64);
  std::string out;
  for (DWORD i = 0; i < n && i < 64; ++i) out += static_cast<char>(buf[i]);
  return out;
}

}  // namespace

int main() {
  shell::win32::Win32Settings settings;
  if (auto wait = setting(L"VELMORA_HARNESS_ENGINE_WAIT_MS"); !wait.empty())
    settings.engine_start_timeout = std::chrono::milliseconds(std::stoll(wait));
  if (auto tools = setting(L"VELMORA_HARNESS_DEV_TOOLS"); !tools.empty())
    settings.dev_tools = tools == "1";
  app::startup(config::create_context,
               [settings] { return std::make_unique<shell::win32::Win32Backend>(settings); });
  return 0;
}
