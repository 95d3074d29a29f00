#pragma once

// What the end-to-end tests run the real program in: an Xvfb display (with a
// window manager, so resize requests meet real size hints), the program as a
// child process, and a loopback proxy that records where the engine connects.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

class XServer {
 public:
  // Starts Xvfb, and openbox when `window_manager` is set.
  explicit XServer(bool window_manager);
  ~XServer();
  const std::string& display() const { return display_; }
  bool ok() const { return !display_.empty(); }

 private:
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  std::string display_;
};

struct Exit {
  int status = -1;  // exit status, or -signal
};

class Process {
 public:
  // Runs `path` with `args` and exactly the environment `env`; stderr is
  // captured, and so is stdout. `stack_limit` sets RLIMIT_STACK in the child
  // when given.
  Process(const std::string& path, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env,
          std::optional<unsigned long> stack_limit = std::nullopt);
  ~Process();
  pid_t pid() const { return pid_; }

  // Waits until stdout holds `text` (where GLib writes debug messages);
  // false on timeout or exit.
  bool wait_output(const std::string& text, std::chrono::milliseconds timeout);
  std::optional<Exit> wait(std::chrono::milliseconds timeout);
  std::string stderr_text();
  std::string stdout_text();

 private:
  void pump(std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int err_fd_ = -1;
  int out_fd_ = -1;
  std::string err_;
  std::string out_;
  std::optional<Exit> exit_;
};

// An HTTP proxy on 127.0.0.1 that records each request's first line and
// then drops the connection (or, for plain http, answers with a page of the
// test's own), so no request leaves the machine.
class ProxyRecorder {
 public:
  // With `page`, plain-http requests, proxied or made to this server
  // directly (`url()`), are answered with it as text/html;
  // `pages` answers given addresses otherwise ("redirect:" + address gives a
  // 302 to that address; "attachment:" + name + "\n" + bytes a file to save
  // under that name). On `port` when given (one a stopped server had).
  explicit ProxyRecorder(std::string page = {}, std::map<std::string, std::string> pages = {},
                         int port = 0);
  ~ProxyRecorder();
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests();
  bool wait_request(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string page_;
  std::map<std::string, std::string> pages_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Registers, in `home`'s private data and configuration folders, a desktop
// entry that is the default handler for http, https, mailto and tel (and
// `more_schemes`) and appends every address it is given to `record`. GIO
// finds it through XDG_DATA_HOME / XDG_CONFIG_HOME pointing at home's "data"
// and "config".
void register_url_recorder(const TempDir& home, const std::string& record,
                           const std::vector<std::string>& more_schemes = {});
// The addresses recorded so far, in order.
std::vector<std::string> recorded(const std::string& record);

// This process's environment made that of a user session on `display` with
// its own home, for tests that run the engine in-process.
void use_session(const std::string& display, const TempDir& home);

// The environment of a user session on `display` with its own home.
std::map<std::string, std::string> session_env(const std::string& display, const TempDir& home);

// One X server without a window manager, one home folder and one proxy for
// a whole test program, whose runs share them: GTK keeps the display, and
// the engine the proxy, that it first had.
class SharedRun : public ::testing::Environment {
 public:
  void TearDown() override;
  static inline std::unique_ptr<XServer> x;
  static inline std::unique_ptr<TempDir> home;
  static inline std::unique_ptr<ProxyRecorder> server;

 protected:
  // `proxy` answers every web address of the program's runs.
  static void start(std::unique_ptr<ProxyRecorder> proxy);
};

}  // namespace e2e
