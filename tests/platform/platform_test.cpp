#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "shell/platform/os_error.h"
#include "shell/platform/paths.h"
#include "shell/platform/pointer.h"

#ifdef _WIN32
#include <windows.h>

#include "shell/platform/win32/text.h"
#else
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>
#endif

namespace {

TEST(DataFolder, JoinsTheIdentifierAsOnePathComponent) {
  struct Case {
    const char* base;
    std::optional<std::string> expected;
  };
#ifdef _WIN32
  const Case cases[] = {
      {"C:\\Users\\u\\AppData\\Local", "C:\\Users\\u\\AppData\\Local\\app.id"},
      {"C:\\Users\\u\\AppData\\Local\\", "C:\\Users\\u\\AppData\\Local\\app.id"},
      {"C:/Users/u//", "C:/Users/u\\app.id"},
      {"C:\\", "C:\\app.id"},
      {"C:/", "C:/app.id"},  // a drive's root keeps its separator
      {"C:", std::nullopt},
      // Network folders and the verbatim (\\?\) form are absolute too.
      {"\\\\server\\share\\Users\\u", "\\\\server\\share\\Users\\u\\app.id"},
      {"\\\\server\\share\\", "\\\\server\\share\\app.id"},
      {"//server/share", "//server/share\\app.id"},
      {"\\\\?\\C:\\Users\\u\\", "\\\\?\\C:\\Users\\u\\app.id"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\app.id"},
      {"\\\\?\\UNC\\server\\share\\u", "\\\\?\\UNC\\server\\share\\u\\app.id"},
      {"\\\\?\\Volume{b5a1}\\u", "\\\\?\\Volume{b5a1}\\u\\app.id"},
      {"\\\\?\\C:\\a/", "\\\\?\\C:\\a/\\app.id"},  // "/" is a character there
      {"\\\\server", std::nullopt},                // no share
      {"\\\\server\\", std::nullopt},
      {"\\\\\\share", std::nullopt},  // no server
      {"\\\\?\\", std::nullopt},
      {"\\\\?\\C:", std::nullopt},
      {"\\\\.\\C:\\", std::nullopt},  // a device, not a folder
      {"\\dir", std::nullopt},        // rooted on the current drive only
      {"relative\\dir", std::nullopt},
      {"/home/u", std::nullopt},
      {"", std::nullopt},
  };
#else
  const Case cases[] = {
      {"/home/u/.local/share", "/home/u/.local/share/app.id"},
      {"/home/u/.local/share//", "/home/u/.local/share/app.id"},
      {"/", "/app.id"},
      {"//", "/app.id"},
      {"relative/dir", std::nullopt},
      {"C:\\Users", std::nullopt},
      {"", std::nullopt},
  };
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(shell::web_data_folder(c.base, "app.id"), c.expected) << c.base;
  }
  EXPECT_EQ(shell::web_data_folder(cases[0].base, ""), std::nullopt);
}

TEST(OsError, OneFormMessageThenCode) {
  EXPECT_EQ(shell::platform::format_os_error("Access is denied.", "5"),
            "Access is denied. (os error 5)");
  EXPECT_EQ(shell::platform::format_os_error("", "0x80004005"),
            "unknown error (os error 0x80004005)");
#ifdef _WIN32
  // The system's wording is its own; the form around it and the code are ours.
  struct Case {
    std::string text;
    std::string code;
  };
  const Case cases[] = {
      {shell::platform::os_error_text(ERROR_ACCESS_DENIED), "5"},
      {shell::win32::win32_error_text(ERROR_MOD_NOT_FOUND), "126"},
      {shell::win32::hresult_text(E_ACCESSDENIED), "0x80070005"},
      {shell::win32::hresult_text(static_cast<HRESULT>(0x8007139F)), "0x8007139F"},
  };
  for (const auto& c : cases) {
    const std::string suffix = " (os error " + c.code + ")";
    ASSERT_GT(c.text.size(), suffix.size()) << c.text;
    EXPECT_EQ(c.text.substr(c.text.size() - suffix.size()), suffix) << c.text;
    const char last = c.text[c.text.size() - suffix.size() - 1];
    EXPECT_TRUE(last != '\n' && last != '\r' && last != ' ') << c.text;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(shell::platform::last_os_error_text(), shell::platform::os_error_text(2));
#else
  EXPECT_EQ(shell::platform::os_error_text(EAGAIN),
            "Resource temporarily unavailable (os error 11)");
  errno = ENOENT;
  EXPECT_EQ(shell::platform::last_os_error_text(), "No such file or directory (os error 2)");
#endif
}

std::string utf8_of(const std::filesystem::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// The variable the system reads first for the folder of temporary files,
// set for one test and put back after it.
class TempVariable {
 public:
#ifdef _WIN32
  TempVariable() {
    wchar_t buffer[4096];
    const DWORD n = GetEnvironmentVariableW(L"TMP", buffer, 4096);
    if (n > 0 && n < 4096) saved_ = shell::win32::narrow(std::wstring_view(buffer, n));
  }
  void set(const std::optional<std::string>& value) {
    SetEnvironmentVariableW(L"TMP", value ? shell::win32::widen(*value).c_str() : nullptr);
  }
#else
  TempVariable() {
    if (const char* v = std::getenv("TMPDIR")) saved_ = v;
  }
  void set(const std::optional<std::string>& value) {
    value ? setenv("TMPDIR", value->c_str(), 1) : unsetenv("TMPDIR");
  }
#endif
  ~TempVariable() {
    set(saved_);
  }

 private:
  std::optional<std::string> saved_;
};

// As the standard library found it: the folder the environment names, if it
// is a folder (on Windows with a separator at its end).
TEST(TempFolder, TheFolderTheEnvironmentNamesIfItIsOne) {
  namespace fs = std::filesystem;
  const fs::path here = fs::temp_directory_path() / "velmora-temp-folder-test";
  fs::create_directories(here / u8"d\u00e9j\u00e0");
  std::ofstream(here / "file") << "x";
  TempVariable variable;
  struct Case {
    std::optional<std::string> value;
    bool found;
  };
  const Case cases[] = {
      {utf8_of(here), true},
      {utf8_of(here / u8"d\u00e9j\u00e0"), true},
      {utf8_of(here / "file"), false},
      {utf8_of(here / "none"), false},
#ifdef _WIN32
      {"", true},  // an empty TMP is passed over for TEMP
#else
      {"", false},
#endif
  };
  for (const auto& c : cases) {
    variable.set(c.value);
    const auto got = shell::platform::temp_folder();
    std::error_code ec;
    const fs::path expected = fs::temp_directory_path(ec);
    EXPECT_EQ(got.has_value(), c.found) << "TMP=" << *c.value;
    EXPECT_EQ(got, ec ? std::nullopt : std::optional(utf8_of(expected))) << "TMP=" << *c.value;
  }
  fs::remove_all(here);
}

#ifndef _WIN32
// A working folder that was removed leaves a relative path nothing to
// stand on: the system's error, as the standard library gave it.
TEST(FullPath, FailsWhenTheWorkingFolderIsGone) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  const fs::path gone = fs::temp_directory_path() / "velmora-full-path-test";
  fs::create_directories(gone);
  fs::current_path(gone);
  fs::remove(gone);
  const auto got = shell::platform::full_path("a");
  std::error_code ec;
  (void)fs::absolute("a", ec);
  fs::current_path(before);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "No such file or directory");
  EXPECT_EQ(got.error().message, ec.message());
}
#endif

#ifdef _WIN32
// Every Windows program of ours ends on an uncaught exception with the
// library's words but the type's name as the compiler wrote it (no
// demangler).
TEST(TerminateDeathTest, NamesTheExceptionAndWhatItSays) {
  EXPECT_DEATH(
      {
        try {
          throw std::runtime_error("boom");
        } catch (...) {
          std::terminate();
        }
      },
      testing::HasSubstr("terminate called after throwing an instance of 'St13runtime_error'\n"
                         "  what():  boom\n"));
  EXPECT_DEATH(std::terminate(),
               testing::HasSubstr("terminate called without an active exception\n"));
}
#endif

#ifdef _WIN32
// The pointer is where the system has it, in its own pixels. Under Wine a
// thread's pointer follows SetCursorPos only once the thread has asked for
// a window, as the program always has when a page asks where the pointer
// is: without one, a fresh server read back the corner for 40 s, and the
// test passed only while another test's window was up in the shared one.
// Without a display the window itself may not be made; the asking counts.
TEST(Pointer, IsWhereTheSystemPutIt) {
  HWND window = CreateWindowExA(0, "STATIC", "pointer", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
  for (POINT at : {POINT{123, 45}, POINT{7, 301}}) {
    const shell::platform::ScreenPoint want{at.x, at.y};
    std::optional<shell::platform::ScreenPoint> seen;
    for (int i = 0; i < 200 && seen != want; ++i) {
      if (i > 0) Sleep(10);
      ASSERT_TRUE(SetCursorPos(at.x, at.y));
      seen = shell::platform::cursor_position();
    }
    EXPECT_EQ(seen, want);
  }
  if (window) DestroyWindow(window);
}
#else
// Sets environment variables while it lives, and puts the old ones back.
class Environment {
 public:
  Environment(std::initializer_list<std::pair<const char*, const char*> > values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string> > > saved_;
};

// Where the toolkit runs on Wayland, or no display answers, nobody tells.
TEST(Pointer, IsUnknownWithoutAnXDisplay) {
  const std::vector<std::pair<const char*, const char*> > sessions[] = {
      {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"GDK_BACKEND", nullptr}},
      {{"WAYLAND_DISPLAY", nullptr}, {"DISPLAY", nullptr}, {"GDK_BACKEND", nullptr}},
      {{"WAYLAND_DISPLAY", nullptr}, {"DISPLAY", ":7919"}, {"GDK_BACKEND", nullptr}},  // no server
  };
  for (const auto& session : sessions) {
    Environment env({session[0], session[1], session[2]});
    EXPECT_EQ(shell::platform::cursor_position(), std::nullopt);
  }
}
#endif

}  // namespace
