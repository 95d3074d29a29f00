/*
 * Writes the registry keys that make one command line the opener of each given scheme, and gives
 * up at the first scheme whose keys cannot be made or whose command cannot be stored; schemes done
 * before that stay registered.
 */
#pragma once

// The test's URL recorder as the system's handler of some schemes, in the
// run's own Wine prefix (thrown away afterwards).

#include <windows.h>

#include <initializer_list>
#include <string>

namespace standin {

inline bool register_handler(const std::wstring& command,
                             std::initializer_list<const wchar_t*> schemes) {
  for (const wchar_t* scheme : schemes) {
    const std::wstring root = scheme, name = L"URL:" + root;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, root.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
      return false;
    // Sizes are in bytes and count the terminating zero: URL:http has 8 characters, so 18 bytes
    // are stored.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    // Windows takes the key for a URL scheme because this value is present.
    RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                   sizeof(wchar_t));
    RegCloseKey(key);
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, (root + L"\\shell\\open\\command").c_str(), 0, nullptr,
                        0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
    LSTATUS set =
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) return false;
  }
  return true;
}

}  // namespace standin
