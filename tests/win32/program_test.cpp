// The real program under Wine, which has no WebView2 Runtime: the paths that
// end start-up, as a user meets them, and what the program has set up by the
// time it asks the loader for an environment.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "shell/platform/win32/text.h"

namespace {

using namespace win32_test;

const std::wstring kBuildFolder = widen(VELMORA_BUILD_DIR);
const std::wstring kProgramName = L"velmora-workbay.exe";
const std::string kSetupFailed = "Failed to setup app: error encountered during setup hook: ";
const std::string kRuntimeMissing = "the WebView2 Runtime is not installed for the current user";
constexpr auto kTimeout = 60s;

// Waits for the child's dialog titled "Error"; null when the child ended or
// the time ran out first.
HWND wait_error_dialog(Child& child, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND dialog = find_window(child.pid(), L"#32770", L"Error")) return dialog;
    if (child.wait(50ms)) return nullptr;
  }
  return nullptr;
}

struct Ended {
  std::optional<DWORD> status;
  std::string err;
  std::string debug;            // the debug channel, when asked for
  std::vector<Dialog> dialogs;  // titled "Error" or with the product's name
};

// Runs the program to its end, reading and closing with OK each error
// dialog it shows.
Ended run_to_end(const std::wstring& folder, std::chrono::milliseconds timeout,
                 bool debug_output = false) {
  Child child(folder + L"\\" + kProgramName, folder, debug_output);
  Ended ended;
  if (!child.ok()) return ended;
  ended.status =
      wait_closing_dialogs(child, timeout, {L"Error", widen(VELMORA_PRODUCT_NAME)}, ended.dialogs);
  ended.err = child.stderr_text();
  if (debug_output) ended.debug = child.debug_text();
  return ended;
}

// A folder of its own holding a copy of the program and, if given, a file
// as its WebView2Loader.dll.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::wstring& name, const std::wstring& loader = {}) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"velmora-win32-" + name + L"-" +
              std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    ok_ = CopyFileW((kBuildFolder + L"\\" + kProgramName).c_str(),
                    (folder_ + L"\\" + kProgramName).c_str(), FALSE) != 0;
    if (!loader.empty())
      ok_ = ok_ && CopyFileW(loader.c_str(), (folder_ + L"\\WebView2Loader.dll").c_str(), FALSE);
  }
  ~ProgramCopy() {
    DeleteFileW((folder_ + L"\\" + kProgramName).c_str());
    DeleteFileW((folder_ + L"\\WebView2Loader.dll").c_str());
    DeleteFileW(log().c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  bool ok() const { return ok_; }
  const std::wstring& folder() const { return folder_; }
  std::wstring log() const { return folder_ + L"\\loader.log"; }

 private:
  std::wstring folder_;
  bool ok_ = false;
};

std::string read_text(const std::wstring& path) {
  std::ifstream in(narrow(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets one registry value (in the tests' own Wine prefix) while it lives,
// and puts the old value back, or removes it when there was none.
class RegistryOverride {
 public:
  RegistryOverride(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type,
                   const std::wstring& value)
      : name_(name) {
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != ERROR_SUCCESS)
      return;
    DWORD size = sizeof old_;
    had_ = RegQueryValueExW(key_, name_, nullptr, &old_type_, reinterpret_cast<BYTE*>(old_),
                            &size) == ERROR_SUCCESS;
    old_size_ = size;
    ok_ = set(type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  RegistryOverride(const RegistryOverride&) = delete;
  RegistryOverride& operator=(const RegistryOverride&) = delete;
  ~RegistryOverride() {
    if (!key_) return;
    if (had_)
      set(old_type_, old_, old_size_);
    else
      RegDeleteValueW(key_, name_);
    RegCloseKey(key_);
  }
  bool ok() const { return ok_; }

 private:
  bool set(DWORD type, const void* data, DWORD size) {
    return RegSetValueExW(key_, name_, 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
  }
  const wchar_t* name_;
  HKEY key_ = nullptr;
  bool had_ = false;
  bool ok_ = false;
  DWORD old_type_ = 0;
  DWORD old_size_ = 0;
  wchar_t old_[1024] = {};
};

// Makes the tests' recorder the system's handler of https addresses (in the
// tests' own Wine prefix, whose HKCR it changes) while it lives.
RegistryOverride browser_override(const std::wstring& program) {
  return RegistryOverride(HKEY_CLASSES_ROOT, L"https\\shell\\open\\command", nullptr, REG_SZ,
                          L"\"" + program + L"\" \"%1\"");
}

// The UTF-16 text the recorder wrote, once it holds a line.
std::wstring wait_recorded(const std::wstring& path, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string bytes = read_text(path);
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    if (text.find(L'\n') != std::wstring::npos) return text;
    Sleep(100);
  }
  return {};
}

// Real loader, no runtime: the dialog, then the failure once it is closed.
TEST(Program, MissingRuntimeShowsTheDialogThenFails) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring opened = std::wstring(temp) + L"velmora-win32-opened-" +
                              std::to_wstring(GetCurrentProcessId()) + L".txt";
  DeleteFileW(opened.c_str());
  Setting url_log(L"VELMORA_URL_LOG", opened);
  Child child(kBuildFolder + L"\\" + kProgramName, kBuildFolder);
  ASSERT_TRUE(child.ok());
  HWND dialog = wait_error_dialog(child, kTimeout);
  ASSERT_NE(dialog, nullptr) << "no dialog titled Error; stderr: " << child.stderr_text();

  // Wine's task dialog: the instruction and the content (a SysLink control,
  // whose text carries the link's markup) as children, and the OK button.
  const std::wstring link =
      L"<a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">";
  bool instruction = false, content = false, icon = false;
  HWND ok_button = nullptr, syslink = nullptr;
  int buttons = 0;
  for (const auto& c : children_of(dialog)) {
    if (c.text.find(L"WebView2 Runtime was not found") != std::wstring::npos) instruction = true;
    if (c.class_name == L"SysLink" && c.text.find(link) != std::wstring::npos &&
        c.text.find(L"another user account does not count") != std::wstring::npos) {
      content = true;
      syslink = c.window;
    }
    // Which icon it is, Wine does not let another process see.
    if (c.class_name == L"Static" &&
        (GetWindowLongW(c.window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        SendMessageW(c.window, STM_GETICON, 0, 0) != 0)
      icon = true;
    if (c.class_name == L"Button") ++buttons;
    if (c.class_name == L"Button" && c.id == IDOK) ok_button = c.window;
  }
  EXPECT_TRUE(instruction);
  EXPECT_TRUE(content) << "no SysLink with the download link and the other-account sentence";
  EXPECT_TRUE(icon) << "no error icon";
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
  ASSERT_NE(ok_button, nullptr);
  ASSERT_NE(syslink, nullptr);

  // The dialog runs on the thread the program started on, the one that
  // ends it.
  EXPECT_EQ(GetWindowThreadProcessId(dialog, nullptr), child.main_thread())
      << "the dialog is not the program's main thread's";

  // Following the link (from the keyboard) hands its address to the
  // system's https handler, here the recorder: the program's own handler of
  // the dialog's link ran on that thread, inside the dialog's loop.
  {
    RegistryOverride browser = browser_override(widen(VELMORA_URL_RECORDER));
    ASSERT_TRUE(browser.ok());
    SendMessageW(syslink, WM_SETFOCUS, 0, 0);
    PostMessageW(syslink, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(wait_recorded(opened, 20s),
              L"https://developer.microsoft.com/microsoft-edge/webview2/\n");
    DeleteFileW(opened.c_str());
  }

  // And after that the program is still waiting on the dialog: running,
  // the dialog up, its failure not yet told.
  EXPECT_FALSE(child.wait(0ms)) << "the program ended with the dialog up";
  EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog) && IsWindowEnabled(dialog));
  EXPECT_EQ(child.stderr_so_far(), "");

  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(ok_button));
  auto status = child.wait(kTimeout);
  ASSERT_TRUE(status) << "the program did not end after OK";
  EXPECT_EQ(*status, 101u);
  EXPECT_EQ(child.stderr_text(), kSetupFailed + kRuntimeMissing + "\r\n");
}

// Each broken loader ends start-up with its own text. One that cannot be
// loaded at all is a broken installation, which the user is told of in a
// box of its own (nobody reads a windowed program's standard error); a
// runtime that fails is told in a box showing the line.
TEST(Program, BrokenLoaderFailsWithItsOwnText) {
  const std::wstring fake = widen(VELMORA_FAKE_LOADER);
  const std::wstring empty = widen(VELMORA_EMPTY_LOADER);
  const std::wstring not_a_dll = widen(VELMORA_NOT_A_DLL);
  struct Case {
    const wchar_t* name;
    std::wstring loader;
    const wchar_t* mode;
    std::string error;
    bool broken = false;  // the broken installation's own box
  } cases[] = {
      {L"missing", L"", L"",
       "the WebView2 loader (WebView2Loader.dll) could not be loaded from the program's folder: " +
           shell::win32::win32_error_text(ERROR_MOD_NOT_FOUND),
       true},
      {L"not-a-dll", not_a_dll, L"",
       "the WebView2 loader (WebView2Loader.dll) could not be loaded from the program's folder: " +
           shell::win32::win32_error_text(ERROR_BAD_EXE_FORMAT),
       true},
      {L"no-exports", empty, L"", "WebView2Loader.dll lacks the functions the program needs", true},
      {L"version-error", fake, L"version-error",
       "the WebView2 Runtime's version could not be read: " +
           shell::win32::hresult_text(E_ACCESSDENIED)},
      {L"create-fails", fake, L"create-fails",
       "the WebView2 environment could not be created: " + shell::win32::hresult_text(E_FAIL)},
      {L"create-async", fake, L"create-async",
       "the WebView2 environment could not be created: " +
           shell::win32::hresult_text(E_ACCESSDENIED)},
      {L"controller-fails", fake, L"controller-fails",
       "the WebView2 controller could not be created: " +
           shell::win32::hresult_text(HRESULT_FROM_WIN32(ERROR_INVALID_STATE))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    ProgramCopy copy(c.name, c.loader);
    ASSERT_TRUE(copy.ok());
    Setting mode(L"VELMORA_FAKE_LOADER", c.mode);
    Ended ended = run_to_end(copy.folder(), kTimeout);
    ASSERT_TRUE(ended.status) << "did not end";
    EXPECT_EQ(*ended.status, 101u);
    EXPECT_EQ(ended.err, kSetupFailed + c.error + "\r\n");
    // Told to the user once: a broken installation in its own words, any
    // other failure in a box with the product's name showing the line.
    ASSERT_EQ(ended.dialogs.size(), 1u);
    const Dialog& d = ended.dialogs[0];
    if (c.broken) {
      EXPECT_EQ(d.caption, L"Error");
      EXPECT_NE(d.text.find(widen(VELMORA_PRODUCT_NAME) + L" cannot start: " + widen(c.error)),
                std::wstring::npos)
          << narrow(d.text);
    } else {
      EXPECT_EQ(d.caption, widen(VELMORA_PRODUCT_NAME));
      EXPECT_NE(d.text.find(widen(kSetupFailed + c.error) + L"\n"), std::wstring::npos)
          << narrow(d.text);
    }
  }
}

// What the loader sees when the environment is asked for: the data folder
// under the user's local application data, COM's single-threaded
// apartment, per-monitor DPI awareness, and the window, made, titled and
// sized (at Xvfb's 96 DPI), with its minimum, but not yet shown. The program's diagnostics go to
// the debug channel.
TEST(Program, EnvironmentIsAskedForWithTheProgramsSetUp) {
  ProgramCopy copy(L"setup", widen(VELMORA_FAKE_LOADER));
  ASSERT_TRUE(copy.ok());
  Setting mode(L"VELMORA_FAKE_LOADER", L"create-fails");
  Setting log(L"VELMORA_FAKE_LOADER_LOG", copy.log());
  Ended ended = run_to_end(copy.folder(), kTimeout, true);
  ASSERT_TRUE(ended.status);
  EXPECT_EQ(*ended.status, 101u);
  // Which way the awareness came about differs (Wine has no v2 and sets
  // per-monitor itself); per-monitor it must be.
  EXPECT_NE(ended.debug.find("velmora-workbay: DPI awareness: per-monitor"), std::string::npos)
      << ended.debug;
  EXPECT_NE(ended.debug.find("velmora-workbay: WebView2 Runtime 1.0.0.0\n"), std::string::npos)
      << ended.debug;
  EXPECT_EQ(ended.debug.find("warning"), std::string::npos) << ended.debug;

  PWSTR local = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  std::wstring folder = std::wstring(local) + L"\\" + widen(VELMORA_IDENTIFIER);
  CoTaskMemFree(local);

  EXPECT_EQ(read_text(copy.log()), "folder=" + narrow(folder) +
                                       "\n"
                                       "apartment=sta\n"
                                       "dpi=per-monitor\n"
                                       "window=" VELMORA_PRODUCT_NAME
                                       " 1280x800 hidden\n"
                                       "smallest=1024x700\n");
}

// Points the user's local application data folder elsewhere while it lives
// (in the tests' own Wine prefix), and puts the old value back.
RegistryOverride local_app_data_override(const std::wstring& value) {
  return RegistryOverride(
      HKEY_CURRENT_USER,
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
      L"Local AppData", REG_EXPAND_SZ, value);
}

// Without a usable local application data folder the engine is given none
// (and uses its own default), and the program says so on its debug channel.
TEST(Program, NoLocalDataFolderFallsBackToTheEnginesDefault) {
  ProgramCopy copy(L"no-folder", widen(VELMORA_FAKE_LOADER));
  ASSERT_TRUE(copy.ok());
  Setting mode(L"VELMORA_FAKE_LOADER", L"create-fails");
  Setting log(L"VELMORA_FAKE_LOADER_LOG", copy.log());
  Ended ended;
  {
    RegistryOverride relative = local_app_data_override(L"not\\absolute");
    ASSERT_TRUE(relative.ok());
    ended = run_to_end(copy.folder(), kTimeout, true);
  }
  ASSERT_TRUE(ended.status);
  EXPECT_EQ(*ended.status, 101u);
  EXPECT_EQ(ended.err, kSetupFailed + "the WebView2 environment could not be created: " +
                           shell::win32::hresult_text(E_FAIL) + "\r\n");
  EXPECT_EQ(read_text(copy.log()).substr(0, 14), "folder=(none)\n");
  EXPECT_NE(ended.debug.find("velmora-workbay: warning: the app's local data folder cannot be "
                             "resolved; the web view falls back to its default data folder\n"),
            std::string::npos)
      << ended.debug;
}

// A controller that fails: it was asked for on the program's window.
TEST(Program, ControllerIsAskedForOnTheWindow) {
  ProgramCopy copy(L"controller", widen(VELMORA_FAKE_LOADER));
  ASSERT_TRUE(copy.ok());
  Setting mode(L"VELMORA_FAKE_LOADER", L"controller-fails");
  Setting log(L"VELMORA_FAKE_LOADER_LOG", copy.log());
  Ended ended = run_to_end(copy.folder(), kTimeout);
  ASSERT_TRUE(ended.status);
  EXPECT_EQ(*ended.status, 101u);
  std::string text = read_text(copy.log());
  EXPECT_NE(text.find("controller parent=VelmoraWorkbayFrame\n"), std::string::npos) << text;
}

}  // namespace
