// The real installer under Wine, in a prefix of its own with no WebView2
// Runtime: what it puts where, the program it installs, an upgrade, the
// uninstaller, and the messages a user meets on the way.

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"

namespace {

using namespace win32_test;

const std::wstring kInstaller = widen(VELMORA_INSTALLER);
const std::wstring kBumpedInstaller = widen(VELMORA_BUMPED_INSTALLER);
const std::wstring kProgram = widen(VELMORA_PROGRAM);  // the build's own, with its loader
const std::wstring kProduct = widen(VELMORA_PRODUCT_NAME);
const std::wstring kIdentifier = widen(VELMORA_IDENTIFIER);
const std::wstring kExeName = widen(VELMORA_EXE_NAME);
const std::wstring kSetupTitle = kProduct + L" Setup";
const std::wstring kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kIdentifier;
const std::wstring kRuntimeClient =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr auto kTimeout = 60s;

std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path))) return {};
  std::wstring out = path;
  CoTaskMemFree(path);
  return out;
}

std::wstring install_dir() {
  return known_folder(FOLDERID_LocalAppData) + L"\\Programs\\" + kProduct;
}
std::wstring start_menu_link() {
  return known_folder(FOLDERID_Programs) + L"\\" + kProduct + L".lnk";
}
std::wstring desktop_link() {
  return known_folder(FOLDERID_Desktop) + L"\\" + kProduct + L".lnk";
}
std::wstring data_dir() {
  return known_folder(FOLDERID_LocalAppData) + L"\\" + kIdentifier;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string read_bytes(const std::wstring& path) {
  std::ifstream in(narrow(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(narrow(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::wstring temp_path(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"velmora-package-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         name;
}

// A started process with a command line of ours.
class Process {
 public:
  explicit Process(const std::wstring& command_line) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring command = command_line;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
      return;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }
  ~Process() {
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 10000);
    }
    if (process_) CloseHandle(process_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  bool ok() const { return process_ != nullptr; }
  DWORD pid() const { return pid_; }
  std::optional<DWORD> wait(std::chrono::milliseconds timeout) {
    if (!process_ ||
        WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

std::wstring quoted(const std::wstring& path) {
  return L"\"" + path + L"\"";
}

std::optional<DWORD> run(const std::wstring& command_line) {
  Process p(command_line);
  if (!p.ok()) return std::nullopt;
  return p.wait(kTimeout);
}

// The first visible dialog of `pid` for which `match` holds; null on timeout.
HWND wait_dialog(Process& process, const std::function<bool(HWND)>& match,
                 std::chrono::milliseconds timeout = kTimeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  struct Search {
    DWORD pid;
    const std::function<bool(HWND)>& match;
    HWND found = nullptr;
  } search{process.pid(), match};
  while (std::chrono::steady_clock::now() < deadline) {
    search.found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          wchar_t cls[64] = {};
          GetClassNameW(window, cls, 64);
          if (owner != s->pid || std::wstring(cls) != L"#32770" || !IsWindowVisible(window))
            return TRUE;
          if (!s->match(window)) return TRUE;
          s->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (process.wait(100ms)) return nullptr;
  }
  return nullptr;
}

// A message box's text: its longest static control.
std::wstring message_text(HWND dialog) {
  std::wstring text;
  for (const auto& c : children_of(dialog))
    if (c.class_name == L"Static" && c.text.size() > text.size()) text = c.text;
  return text;
}

bool has_button(HWND dialog, int id) {
  for (const auto& c : children_of(dialog))
    if (c.class_name == L"Button" && c.id == id) return true;
  return false;
}

void press(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The setup wizard, as opposed to a message box: Back, Next and Cancel.
bool is_wizard(HWND dialog) {
  return has_button(dialog, 1) && has_button(dialog, 2) && has_button(dialog, 3);
}
bool is_runtime_message(HWND dialog) {
  return has_button(dialog, IDYES) && has_button(dialog, IDNO) &&
         message_text(dialog).find(L"WebView2 Runtime was not found") != std::wstring::npos;
}

std::optional<std::wstring> reg_string(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t buf[2048] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buf);
}

std::optional<DWORD> reg_dword(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// Uninstall entries of the current user that show the product's name.
int entries_named_as_product() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                    0, KEY_READ, &key) != ERROR_SUCCESS)
    return 0;
  int count = 0;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD len = 256;
    if (RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    auto shown = reg_string(key, name, L"DisplayName");
    if (shown && *shown == kProduct) ++count;
  }
  RegCloseKey(key);
  return count;
}

// Sets one registry value while it lives, then deletes it.
class RegistryValue {
 public:
  RegistryValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value)
      : root_(root), key_(key), name_(name) {
    ok_ =
        RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~RegistryValue() { RegDeleteKeyValueW(root_, key_.c_str(), name_); }
  bool ok() const { return ok_; }

 private:
  HKEY root_;
  std::wstring key_;
  const wchar_t* name_;
  bool ok_ = false;
};

struct Link {
  std::wstring target, folder, icon, description;
  int icon_index = -1;
};

std::optional<Link> read_link(const std::wstring& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return std::nullopt;
  std::optional<Link> out;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
      wchar_t target[MAX_PATH] = {}, folder[MAX_PATH] = {}, icon[MAX_PATH] = {};
      wchar_t description[INFOTIPSIZE] = {};
      int index = -1;
      link->GetPath(target, MAX_PATH, nullptr, 0);
      link->GetWorkingDirectory(folder, MAX_PATH);
      link->GetIconLocation(icon, MAX_PATH, &index);
      link->GetDescription(description, INFOTIPSIZE);
      out = Link{target, folder, icon, description, index};
    }
    file->Release();
  }
  link->Release();
  return out;
}

// The program's missing-runtime dialog, as the program itself shows it:
// its instruction and its content (with the link's markup).
struct RuntimeDialog {
  std::wstring instruction, content;
};

// Waits for the program's "Error" dialog, reads it, presses OK; the exit status.
std::optional<DWORD> dismiss_program_dialog(const std::wstring& program, const std::wstring& folder,
                                            RuntimeDialog* read = nullptr) {
  Child child(program, folder);
  if (!child.ok()) return std::nullopt;
  HWND dialog = nullptr;
  auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!dialog && std::chrono::steady_clock::now() < deadline) {
    dialog = find_window(child.pid(), L"#32770", L"Error");
    if (!dialog && child.wait(50ms)) break;
  }
  if (!dialog) {
    ADD_FAILURE() << "no Error dialog; stderr: " << child.stderr_text();
    return std::nullopt;
  }
  for (const auto& c : children_of(dialog)) {
    if (!read) break;
    if (c.text.find(L"was not found") != std::wstring::npos) read->instruction = c.text;
    if (c.class_name == L"SysLink") read->content = c.text;
  }
  press(dialog, IDOK);
  return child.wait(kTimeout);
}

// Polls until `done` holds (the uninstaller runs on from a copy of itself).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    Sleep(200);
  }
  return done();
}

bool nothing_installed() {
  return !exists(install_dir()) && !exists(start_menu_link()) && !exists(desktop_link()) &&
         !reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayName");
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    clean_slate();
    ASSERT_TRUE(nothing_installed());
  }
  void TearDown() override {
    clean_slate();
    CoUninitialize();
  }
  // Whatever a failed test left in this prefix goes.
  static void clean_slate() {
    for (const auto* name : {L"velmora-workbay.exe", L"WebView2Loader.dll", L"uninstall.exe"})
      DeleteFileW((install_dir() + L"\\" + name).c_str());
    RemoveDirectoryW(install_dir().c_str());
    DeleteFileW(start_menu_link().c_str());
    DeleteFileW(desktop_link().c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey.c_str());
  }
};

// The installer file itself: product name, version and icon.
TEST_F(Installer, FileCarriesTheProductNameVersionAndIcon) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(kInstaller.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(kInstaller.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(sscanf(VELMORA_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
  auto text = [&](const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT n = 0;
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    return VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &n) && value
               ? std::wstring(value)
               : std::wstring();
  };
  EXPECT_EQ(text(L"ProductName"), kProduct);
  EXPECT_EQ(text(L"ProductVersion"), widen(VELMORA_VERSION));
  EXPECT_EQ(text(L"CompanyName"), widen(VELMORA_PUBLISHER));
  EXPECT_GE(ExtractIconExW(kInstaller.c_str(), -1, nullptr, nullptr, 0), 1u);
}

// Install, start, upgrade, uninstall, silently, as a deployment tool would.
TEST_F(Installer, SilentInstallUpgradeAndUninstall) {
  CreateDirectoryW(data_dir().c_str(), nullptr);
  const std::wstring user_file = data_dir() + L"\\Local State";
  write_bytes(user_file, "the user's data");

  ASSERT_EQ(run(quoted(kInstaller) + L" /S /DESKTOPSHORTCUT"), 0u);
  const std::wstring dir = install_dir();
  const std::wstring exe = dir + L"\\" + kExeName;
  EXPECT_EQ(read_bytes(exe), read_bytes(kProgram));
  const std::wstring loader = kProgram.substr(0, kProgram.rfind(L'\\')) + L"\\WebView2Loader.dll";
  EXPECT_EQ(read_bytes(dir + L"\\WebView2Loader.dll"), read_bytes(loader));
  EXPECT_TRUE(exists(dir + L"\\uninstall.exe"));

  for (const auto& path : {start_menu_link(), desktop_link()}) {
    SCOPED_TRACE(narrow(path));
    auto link = read_link(path);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, exe);
    EXPECT_EQ(link->folder, dir);
    EXPECT_EQ(link->icon, exe);
    EXPECT_EQ(link->icon_index, 0);
  }
  // The Start-menu entry's name and description in the user's language:
  // strings 1 and 2 of the program, in each of its languages (the
  // resources test reads them), named where the shell looks for them.
  const std::wstring menu_folder = start_menu_link().substr(0, start_menu_link().rfind(L'\\'));
  const std::wstring link_name = start_menu_link().substr(menu_folder.size() + 1);
  auto localized_name = [&] {
    wchar_t value[MAX_PATH] = {};
    GetPrivateProfileStringW(L"LocalizedFileNames", link_name.c_str(), L"", value, MAX_PATH,
                             (menu_folder + L"\\desktop.ini").c_str());
    return std::wstring(value);
  };
  EXPECT_EQ(narrow(localized_name()), narrow(L"@" + exe + L",-1"));
  EXPECT_EQ(narrow(read_link(start_menu_link()).value_or(Link{}).description),
            narrow(L"@" + exe + L",-2"));

  const std::wstring uninstaller = L"\"" + dir + L"\\uninstall.exe\"";
  struct Value {
    const wchar_t* name;
    std::wstring expected;
  } values[] = {
      {L"DisplayName", kProduct},
      {L"DisplayVersion", widen(VELMORA_VERSION)},
      {L"Publisher", widen(VELMORA_PUBLISHER)},
      {L"DisplayIcon", L"\"" + exe + L"\",0"},
      {L"InstallLocation", dir},
      {L"UninstallString", uninstaller},
      {L"QuietUninstallString", uninstaller + L" /S"},
  };
  for (const auto& v : values)
    EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, v.name).value_or(L"(none)"), v.expected)
        << narrow(v.name);
  EXPECT_EQ(reg_dword(HKEY_CURRENT_USER, kUninstallKey, L"NoModify"), 1u);
  EXPECT_EQ(reg_dword(HKEY_CURRENT_USER, kUninstallKey, L"NoRepair"), 1u);
  // In KiB: the three files, rounded either way.
  const auto files_kib =
      (read_bytes(exe).size() + read_bytes(dir + L"\\WebView2Loader.dll").size() +
       read_bytes(dir + L"\\uninstall.exe").size()) /
      1024;
  auto estimated = reg_dword(HKEY_CURRENT_USER, kUninstallKey, L"EstimatedSize");
  ASSERT_TRUE(estimated);
  EXPECT_GE(*estimated + 3, files_kib);
  EXPECT_LE(*estimated, files_kib + 3);
  EXPECT_EQ(entries_named_as_product(), 1);
  // Nothing under the machine's key: a per-user install touches HKLM not at all.
  HKEY machine = nullptr;
  EXPECT_NE(
      RegOpenKeyExW(
          HKEY_LOCAL_MACHINE,
          (L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kIdentifier).c_str(), 0,
          KEY_READ, &machine),
      ERROR_SUCCESS);

  // The program, started as the shortcut starts it: no runtime here.
  auto link = read_link(start_menu_link());
  ASSERT_TRUE(link);
  EXPECT_EQ(dismiss_program_dialog(link->target, link->folder), 101u);

  // A higher version over it: one entry, the new version, the files in place,
  // the desktop shortcut kept.
  ASSERT_EQ(run(quoted(kBumpedInstaller) + L" /S"), 0u);
  EXPECT_EQ(entries_named_as_product(), 1);
  EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion"),
            widen(VELMORA_BUMPED_VERSION));
  EXPECT_EQ(read_bytes(exe), read_bytes(kProgram));
  EXPECT_TRUE(exists(start_menu_link()));
  EXPECT_TRUE(exists(desktop_link()));

  // The quiet uninstall command from the entry, as Windows would run it.
  auto quiet = reg_string(HKEY_CURRENT_USER, kUninstallKey, L"QuietUninstallString");
  ASSERT_TRUE(quiet);
  ASSERT_EQ(run(*quiet), 0u);
  EXPECT_TRUE(eventually(nothing_installed))
      << "left behind: dir " << exists(dir) << ", start menu " << exists(start_menu_link())
      << ", desktop " << exists(desktop_link());
  EXPECT_EQ(entries_named_as_product(), 0);
  EXPECT_EQ(narrow(localized_name()), "") << "the shortcut's localized name stayed";
  EXPECT_EQ(read_bytes(user_file), "the user's data");
  DeleteFileW(user_file.c_str());
  RemoveDirectoryW(data_dir().c_str());
}

// The copies an uninstaller runs from (NSIS's ~nsu*.tmp folders in Temp)
// that earlier runs left empty go at the next uninstall; a folder with
// anything in it, another program's uninstaller's perhaps, stays.
TEST_F(Installer, UninstallClearsEmptiedCopyFolders) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring emptied = std::wstring(temp) + L"~nsu90.tmp";
  const std::wstring busy = std::wstring(temp) + L"~nsu91.tmp";
  ASSERT_TRUE(CreateDirectoryW(emptied.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(busy.c_str(), nullptr));
  write_bytes(busy + L"\\Un.exe", "another uninstaller");
  ASSERT_EQ(run(quoted(kInstaller) + L" /S"), 0u);
  auto quiet = reg_string(HKEY_CURRENT_USER, kUninstallKey, L"QuietUninstallString");
  ASSERT_TRUE(quiet);
  ASSERT_EQ(run(*quiet), 0u);
  EXPECT_TRUE(eventually(nothing_installed));
  EXPECT_FALSE(exists(emptied));
  EXPECT_EQ(read_bytes(busy + L"\\Un.exe"), "another uninstaller");
  DeleteFileW((busy + L"\\Un.exe").c_str());
  RemoveDirectoryW(busy.c_str());
}

// A file in use stays, and so do the uninstaller and its entry, so that it
// can be run again; a second run, with that file free and another one
// already gone, removes the rest.
TEST_F(Installer, UninstallRemovesWhatItCanAndKeepsTheEntryForTheRest) {
  ASSERT_EQ(run(quoted(kInstaller) + L" /S"), 0u);
  const std::wstring dir = install_dir();
  const std::wstring exe = dir + L"\\" + kExeName;
  HANDLE held = CreateFileW(exe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // _?= runs the uninstaller in place, so its exit status is the outcome.
  auto status = run(L"\"" + dir + L"\\uninstall.exe\" /S _?=" + dir);
  CloseHandle(held);
  EXPECT_EQ(status, 2u);
  EXPECT_TRUE(exists(exe));
  EXPECT_FALSE(exists(dir + L"\\WebView2Loader.dll"));
  EXPECT_FALSE(exists(start_menu_link()));
  EXPECT_TRUE(exists(dir + L"\\uninstall.exe"));
  EXPECT_EQ(entries_named_as_product(), 1);

  auto quiet = reg_string(HKEY_CURRENT_USER, kUninstallKey, L"QuietUninstallString");
  ASSERT_TRUE(quiet);
  ASSERT_EQ(run(*quiet), 0u);
  EXPECT_TRUE(eventually(nothing_installed));
}

// With no runtime the installer says so in the program's own words, offers
// the same download page, and the user may still go on or cancel.
TEST_F(Installer, MissingRuntimeMessageIsTheProgramsOwn) {
  RuntimeDialog program;
  const std::wstring folder = kProgram.substr(0, kProgram.rfind(L'\\'));
  ASSERT_EQ(dismiss_program_dialog(kProgram, folder, &program), 101u);
  ASSERT_FALSE(program.instruction.empty());
  // The dialog's link, written out for a message box.
  std::wstring content = program.content;
  const std::wstring open = L"<a href=\"";
  auto a = content.find(open);
  ASSERT_NE(a, std::wstring::npos) << narrow(content);
  auto href_end = content.find(L"\">", a);
  auto close = content.find(L"</a>", href_end);
  ASSERT_NE(close, std::wstring::npos);
  const std::wstring url = content.substr(a + open.size(), href_end - a - open.size());
  const std::wstring label = content.substr(href_end + 2, close - href_end - 2);
  content = content.substr(0, a) + label + L" (" + url + L")" + content.substr(close + 4);

  const std::wstring opened = temp_path(L"opened.txt");
  DeleteFileW(opened.c_str());
  Setting url_log(L"VELMORA_URL_LOG", opened);
  RegistryValue browser(HKEY_CLASSES_ROOT, L"https\\shell\\open\\command", nullptr,
                        L"\"" + widen(VELMORA_URL_RECORDER) + L"\" \"%1\"");
  ASSERT_TRUE(browser.ok());

  Process setup(quoted(kInstaller));
  ASSERT_TRUE(setup.ok());
  HWND message = wait_dialog(setup, is_runtime_message);
  ASSERT_NE(message, nullptr) << "no runtime message";
  EXPECT_EQ(message_text(message),
            program.instruction + L".\n\n" + content + L"\n\nOpen the WebView2 download page now?")
      << narrow(message_text(message));
  press(message, IDYES);

  // The page went to the system's https handler, here the recorder.
  bool recorded = eventually(
      [&] {
        std::string bytes = read_bytes(opened);
        return bytes.find('\n') != std::string::npos;
      },
      20s);
  EXPECT_TRUE(recorded);
  std::string bytes = read_bytes(opened);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2),
            url + L"\n");
  DeleteFileW(opened.c_str());

  // Then the wizard; cancelling it installs nothing.
  HWND wizard = wait_dialog(setup, is_wizard);
  ASSERT_NE(wizard, nullptr);
  press(wizard, IDCANCEL);
  EXPECT_EQ(setup.wait(kTimeout), 1u);  // NSIS: cancelled by the user
  EXPECT_TRUE(nothing_installed());
}

// Where the runtime's keys say it is installed, no message; an empty or
// 0.0.0.0 version is no runtime.
TEST_F(Installer, RuntimeIsLookedForWhereMicrosoftDocumentsIt) {
  struct Case {
    const char* name;
    HKEY root;
    std::wstring key;
    const wchar_t* version;
    bool message;
  } cases[] = {
      {"per user", HKEY_CURRENT_USER, L"Software\\" + kRuntimeClient, L"120.0.2210.91", false},
      {"per machine", HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + kRuntimeClient,
       L"120.0.2210.91", false},
      {"per user, 0.0.0.0", HKEY_CURRENT_USER, L"Software\\" + kRuntimeClient, L"0.0.0.0", true},
      {"per machine, empty", HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + kRuntimeClient, L"",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryValue runtime(c.root, c.key, L"pv", c.version);
    ASSERT_TRUE(runtime.ok());
    Process setup(quoted(kInstaller));
    ASSERT_TRUE(setup.ok());
    HWND first = wait_dialog(setup, [](HWND d) { return is_wizard(d) || is_runtime_message(d); });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(is_runtime_message(first), c.message);
    if (is_runtime_message(first)) {
      press(first, IDNO);
      first = wait_dialog(setup, is_wizard);
      ASSERT_NE(first, nullptr);
    }
    press(first, IDCANCEL);
    EXPECT_TRUE(setup.wait(kTimeout));
    RegDeleteTreeW(c.root, c.key.c_str());
  }
  EXPECT_TRUE(nothing_installed());
}

std::wstring title_of(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// The wizard once the control with exactly `text` is among its children.
HWND wait_page(Process& process, const std::wstring& text) {
  return wait_dialog(process, [&](HWND d) {
    for (const auto& c : children_of(d))
      if (c.text == text) return true;
    return false;
  });
}

// Through the wizard to its last page: it offers to start the program only
// where the runtime is, and no page's title has a trailing space; nor has
// the uninstaller's.
TEST_F(Installer, LastPageOffersToStartOnlyWithTheRuntime) {
  const std::wstring start = L"Start " + kProduct;
  for (bool runtime : {true, false}) {
    SCOPED_TRACE(runtime ? "with the runtime" : "without the runtime");
    std::optional<RegistryValue> version;
    if (runtime) {
      version.emplace(HKEY_CURRENT_USER, L"Software\\" + kRuntimeClient, L"pv", L"120.0.2210.91");
      ASSERT_TRUE(version->ok());
    }
    Process setup(quoted(kInstaller));
    ASSERT_TRUE(setup.ok());
    HWND first = wait_dialog(setup, [](HWND d) { return is_wizard(d) || is_runtime_message(d); });
    ASSERT_NE(first, nullptr);
    if (is_runtime_message(first)) press(first, IDNO);
    HWND wizard = wait_dialog(setup, is_wizard);
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(title_of(wizard), kSetupTitle);
    press(wizard, IDOK);  // Install
    HWND finish = wait_page(setup, L"&Finish");
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(title_of(finish), kSetupTitle);
    HWND run_box = nullptr;
    for (const auto& c : children_of(finish))
      if (c.class_name == L"Button" && c.text == start) run_box = c.window;
    ASSERT_NE(run_box, nullptr);
    EXPECT_EQ(IsWindowVisible(run_box) != FALSE, runtime);
    EXPECT_EQ(SendMessageW(run_box, BM_GETCHECK, 0, 0) == BST_CHECKED, runtime);
    // Finish starts nothing here: the program has no runtime in this prefix.
    SendMessageW(run_box, BM_SETCHECK, BST_UNCHECKED, 0);
    press(finish, IDOK);
    EXPECT_EQ(setup.wait(kTimeout), 0u);
  }
  // In place (_?=), so that its window is this process's.
  Process uninstall(quoted(install_dir() + L"\\uninstall.exe") + L" _?=" + install_dir());
  ASSERT_TRUE(uninstall.ok());
  HWND confirm = wait_dialog(uninstall, is_wizard);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(title_of(confirm), kProduct + L" Uninstall");
  press(confirm, IDCANCEL);
  EXPECT_TRUE(uninstall.wait(kTimeout));
}

// A damaged or cut-short download stops at NSIS's own integrity check,
// shown to the user, and a silent run fails the same way; nothing installs.
TEST_F(Installer, DamagedInstallerStopsAtTheIntegrityCheck) {
  const std::string good = read_bytes(kInstaller);
  ASSERT_GT(good.size(), 100000u);
  std::string flipped = good;
  flipped[flipped.size() * 3 / 4] ^= 0x55;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"one byte changed", flipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring copy = temp_path(L"damaged-setup.exe");
    write_bytes(copy, c.bytes);
    {
      Process setup(quoted(copy));
      ASSERT_TRUE(setup.ok());
      HWND error = wait_dialog(setup, [](HWND) { return true; });
      ASSERT_NE(error, nullptr) << "no message";
      EXPECT_NE(message_text(error).find(L"Installer integrity check has failed"),
                std::wstring::npos)
          << narrow(message_text(error));
      press(error, IDOK);
      EXPECT_EQ(setup.wait(kTimeout), 2u);
    }
    EXPECT_EQ(run(quoted(copy) + L" /S"), 2u);
    EXPECT_TRUE(nothing_installed());
    DeleteFileW(copy.c_str());
  }
}

// On a Windows older than 6.0 (Wine told to be Windows XP, for this file
// name only) it refuses, saying why, and installs nothing.
TEST_F(Installer, RefusesWindowsOlderThanVista) {
  const std::wstring name = L"velmora-oldwindows-setup.exe";
  const std::wstring copy = temp_path(name);
  ASSERT_TRUE(CopyFileW(kInstaller.c_str(), copy.c_str(), FALSE));
  const std::wstring app_key =
      L"Software\\Wine\\AppDefaults\\" + copy.substr(copy.rfind(L'\\') + 1);
  RegistryValue xp(HKEY_CURRENT_USER, app_key, L"Version", L"winxp64");
  ASSERT_TRUE(xp.ok());
  {
    Process setup(quoted(copy));
    ASSERT_TRUE(setup.ok());
    HWND refusal = wait_dialog(setup, [](HWND) { return true; });
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(message_text(refusal),
              kProduct +
                  L" needs Windows Vista (Windows 6.0) or later. This version of Windows is "
                  L"older, so " +
                  kProduct + L" cannot be installed.");
    press(refusal, IDOK);
    EXPECT_EQ(setup.wait(kTimeout), 3u);
  }
  EXPECT_EQ(run(quoted(copy) + L" /S"), 3u);
  EXPECT_TRUE(nothing_installed());
  RegDeleteTreeW(HKEY_CURRENT_USER, app_key.c_str());
  DeleteFileW(copy.c_str());
}

}  // namespace
