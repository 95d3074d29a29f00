// velmora-xdriver: the X display driver as a command, for scripts.
//   velmora-xdriver wait <pid> <seconds>       prints the window id when it shows
//   velmora-xdriver screenshot <pid> <file.png>
//   velmora-xdriver close <pid>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xdriver.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s wait|screenshot|close <pid> [arg]\n", argv[0]);
    return 2;
  }
  const char* name = std::getenv("DISPLAY");
  xdriver::Display display(name ? name : "");
  if (!display.ok()) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  std::string command = argv[1];
  auto pid = static_cast<pid_t>(std::atol(argv[2]));
  auto wait_seconds = argc > 3 && command == "wait" ? std::atoi(argv[3]) : 10;
  auto window = display.wait_window(pid, std::chrono::seconds(wait_seconds));
  if (!window) {
    std::fprintf(stderr, "no window of process %d\n", static_cast<int>(pid));
    return 1;
  }
  if (command == "wait") {
    std::printf("0x%lx\n", *window);
    return 0;
  }
  if (command == "screenshot" && argc > 3) return display.screenshot(*window, argv[3]) ? 0 : 1;
  if (command == "close") {
    display.request_close(*window);
    return 0;
  }
  std::fprintf(stderr, "unknown command %s\n", command.c_str());
  return 2;
}
