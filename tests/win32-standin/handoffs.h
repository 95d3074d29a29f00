#pragma once

// What the handlers the program started recorded. The stand-in gives the
// test a handle on each handler process it saw started (its log's
// "handler"), so the test waits for those processes to end rather than for
// their records to appear within some time, and a record that is missing
// after its process ended is the recorder's fault, told by its exit status.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"

namespace standin {

// The records in `folder`, one file each (see recorder.cpp).
inline std::vector<nlohmann::json> read_records(const std::wstring& folder) {
  std::vector<nlohmann::json> out;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\*.json").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return out;
  do {
    std::ifstream in(win32_test::narrow(folder + L"\\" + found.cFileName), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return out;
}

// An earlier run's records, finished or not, go before the next run.
inline void clear_records(const std::wstring& folder) {
  for (const wchar_t* kind : {L"\\*.json", L"\\*.partial"}) {
    WIN32_FIND_DATAW found{};
    HANDLE left = FindFirstFileW((folder + kind).c_str(), &found);
    if (left == INVALID_HANDLE_VALUE) continue;
    do DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    while (FindNextFileW(left, &found));
    FindClose(left);
  }
}

struct Handoffs {
  std::vector<nlohmann::json> records;
  std::string problems;  // empty when every handler ended well and recorded
};

// Waits for every handler the stand-in's log says was started to end, then
// reads their records from `folder`; a problem for each handler that did
// not end within `bound` or ended with a failure, and for a count that
// differs.
inline Handoffs collect_handoffs(const std::vector<nlohmann::json>& log, const std::wstring& folder,
                                 std::chrono::milliseconds bound) {
  std::string problems;
  std::size_t started = 0;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (const auto& l : log) {
    if (l.value("kind", "") != "shell_execute" || !l.value("result", false)) continue;
    ++started;
    if (!l.contains("handler")) {
      problems += "no handle on the handler of " + l.value("lpFile", "") + "\n";
      continue;
    }
    HANDLE process = reinterpret_cast<HANDLE>(l["handler"].get<std::uintptr_t>());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, static_cast<DWORD>(std::max<long long>(left.count(), 0))) !=
        WAIT_OBJECT_0)
      problems += "the handler of " + l.value("lpFile", "") + " had not ended\n";
    else if (GetExitCodeProcess(process, &code) && code != 0)
      problems += "the handler of " + l.value("lpFile", "") + " ended with status " +
                  std::to_string(code) + "\n";
    CloseHandle(process);
  }
  Handoffs out{read_records(folder), std::move(problems)};
  if (out.records.size() != started)
    out.problems += std::to_string(started) + " handlers started, " +
                    std::to_string(out.records.size()) + " records\n";
  return out;
}

}  // namespace standin
