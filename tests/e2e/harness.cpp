/*
 * Builds the surroundings an end-to-end test needs: child processes, an X display, private home
 * folders, session environments and a loopback HTTP server. Children are forked in one place, each
 * into its own process group, and stopped through that group. Pipes bring back what they write:
 * Xvfb reports its display number on one, and a program's stdout and stderr gather in strings
 * whenever a test waits for it or asks for the text. The HTTP server answers on a thread of its
 * own and passes its request lines to the test thread under a mutex.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "xdriver.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

// The parent gets the child's pid, or -1 if fork failed; the child leaves only through exec or
// _exit. A descriptor of -1 sends that output to /dev/null. With `env`, argv[0] must be a path,
// since execve does not search; a null `env` inherits the environment and searches PATH.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>* env,
            int stderr_fd, int extra_fd, std::optional<unsigned long> stack_limit,
            int stdout_fd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, 0);
  dup2(stdout_fd >= 0 ? stdout_fd : devnull, 1);
  dup2(stderr_fd >= 0 ? stderr_fd : devnull, 2);
  if (extra_fd >= 0) fcntl(extra_fd, F_SETFD, 0);
  if (stack_limit) {
    rlimit limit{*stack_limit, *stack_limit};
    setrlimit(RLIMIT_STACK, &limit);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (env) {
    std::vector<std::string> entries;
    for (const auto& [k, v] : *env) entries.push_back(k + "=" + v);
    // Pointers are taken only once `entries` is full, because its growth would move the strings
    // and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
  } else {
    execvp(args[0], args.data());
  }
  // Reached only when exec fails. Unlike exit, this runs none of the parent's exit handlers and
  // does not flush its buffered output a second time.
  _exit(127);
}

// Asks with SIGTERM, checks every 20 ms for about a second (50 tries), then kills. The child is
// reaped either way and `pid` becomes -1, so a second call does nothing. The guard matters:
// kill(-1, ...) would signal every process the user may signal.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  // Signalled by pid as well, since the child may not have reached setpgid yet and its group would
  // not exist.
  kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    usleep(20000);
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string which(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    std::string p = std::string(dir) + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return name;
}

}  // namespace

// Xvfb picks a free display number itself and writes it to the pipe, so runs side by side do not
// collide. On failure display_ stays empty and ok() is false.
XServer::XServer(bool window_manager) {
  int fds[2];
  if (pipe(fds) != 0) return;
  xvfb_ = spawn({which("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                 "1920x1080x24", "-nolisten", "tcp"},
                nullptr, -1, fds[1], std::nullopt);
  // With the parent's copy closed, the read below sees end of file if Xvfb dies, instead of
  // waiting out the 10 seconds.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return;
  display_ = ":" + number;
  if (window_manager) {
    std::map<std::string, std::string> env{
        {"DISPLAY", display_}, {"HOME", "/tmp"}, {"PATH", "/usr/bin:/bin"}};
    wm_ = spawn({which("openbox"), "--sm-disable"}, &env, -1, -1, std::nullopt);
    xdriver::Display d(display_);
    for (int i = 0; i < 200 && !d.has_window_manager(); ++i) usleep(50000);
    if (!d.has_window_manager()) display_.clear();
  }
}

XServer::~XServer() {
  stop(wm_);
  stop(xvfb_);
}

Process::Process(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env,
                 std::optional<unsigned long> stack_limit) {
  int err[2], out[2];
  if (pipe(err) != 0 || pipe(out) != 0) return;
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, &env, err[1], -1, stack_limit, out[1]);
  close(err[1]);
  close(out[1]);
  err_fd_ = err[0];
  out_fd_ = out[0];
  // pump() reads until nothing is left, so a blocking descriptor would hang it while the child
  // runs on in silence.
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
  // Once exit_ is set the child has been reaped and its pid may belong to another process, so it
  // must not be signalled.
  if (!exit_) stop(pid_);
  if (err_fd_ >= 0) close(err_fd_);
  if (out_fd_ >= 0) close(out_fd_);
}

// Waits up to `timeout` for either pipe, then empties both into err_ and out_. Regular calls keep
// a talkative child from blocking on a full pipe.
void Process::pump(std::chrono::milliseconds timeout) {
  pollfd p[2] = {{err_fd_, POLLIN, 0}, {out_fd_, POLLIN, 0}};
  if (poll(p, 2, static_cast<int>(timeout.count())) <= 0) return;
  char buf[4096];
  ssize_t n;
  while ((n = read(err_fd_, buf, sizeof buf)) > 0) err_.append(buf, static_cast<std::size_t>(n));
  while ((n = read(out_fd_, buf, sizeof buf)) > 0) out_.append(buf, static_cast<std::size_t>(n));
}

// Searches all stdout gathered since the start, so text printed before the call counts, as does
// text split over several reads.
bool Process::wait_output(const std::string& text, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  auto seen = [&] { return out_.find(text) != std::string::npos; };
  while (!seen()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pump(50ms);
    int status = 0;
    if (!exit_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid reports the end only once, so it is kept for wait(). Exit code 101 gives 101;
      // death by signal 11 gives -11.
      exit_ = Exit{WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status)};
      // Output written just before the exit can still be in the pipe.
      pump(0ms);
      return seen();
    }
  }
  return true;
}

std::optional<Exit> Process::wait(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!exit_ && std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_ = Exit{WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status)};
      break;
    }
    pump(50ms);
  }
  pump(0ms);
  return exit_;
}

std::string Process::stderr_text() {
  pump(0ms);
  return err_;
}

std::string Process::stdout_text() {
  pump(0ms);
  return out_;
}

// Port 0 lets the kernel choose one, which getsockname then reads back. The socket listens before
// the thread starts, so a client can connect as soon as the constructor returns.
ProxyRecorder::ProxyRecorder(std::string page, std::map<std::string, std::string> pages, int port)
    : page_(std::move(page)), pages_(std::move(pages)) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd_, 16);
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 ms limit lets the thread notice stop_ with no client connecting.
      if (poll(&p, 1, 100) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buf[2048];
      pollfd cp{c, POLLIN, 0};
      while (request.find("\r\n\r\n") == std::string::npos && poll(&cp, 1, 2000) > 0) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        // Recorded before any answer goes out, so whoever sees the answer also finds the line.
        lines_.push_back(request.substr(0, request.find("\r\n")));
      }
      // A proxy's request names the whole address; one made to this server
      // directly, its path.
      if (!page_.empty() && request.rfind("GET ", 0) == 0 &&
          (request.compare(4, 7, "http://") == 0 || request.compare(4, 1, "/") == 0)) {
        const std::string address = request.substr(4, request.find(' ', 4) - 4);
        auto it = pages_.find(address);
        const std::string& body = it == pages_.end() ? page_ : it->second;
        std::string answer;
        if (body.rfind("redirect:", 0) == 0) {
          answer = "HTTP/1.1 302 Found\r\nLocation: " + body.substr(9) +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else if (body.rfind("attachment:", 0) == 0) {
          // For "attachment:a.txt\nhi" the newline is at 16, so the name is the 5 characters from
          // 11, "a.txt", and the body is the 2 bytes "hi".
          const std::size_t end = body.find('\n');
          const std::string bytes = body.substr(end + 1);
          answer =
              "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
              "Content-Disposition: attachment; filename=\"" +
              body.substr(11, end - 11) + "\"\r\nContent-Length: " + std::to_string(bytes.size()) +
              "\r\nConnection: close\r\n\r\n" + bytes;
        } else {
          answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        }
        (void)!write(c, answer.data(), answer.size());
      }
      // Closing unanswered fails the load at once; an error answer makes the
      // engine retry for a long while.
      close(c);
    }
  });
}

ProxyRecorder::~ProxyRecorder() {
  stop_ = true;
  // Joined before the socket closes, because the thread still polls and accepts on fd_.
  thread_.join();
  close(fd_);
}

std::vector<std::string> ProxyRecorder::requests() {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool ProxyRecorder::wait_request(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (!requests().empty()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

namespace {
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}
}  // namespace

// The default handler for the four schemes and `more_schemes`, recording
// into `record`.
void register_url_recorder(const TempDir& home, const std::string& record_path,
                           const std::vector<std::string>& more_schemes) {
  const fs::path record = record_path;
  const fs::path script = fs::path(home.path()) / "recorder.sh";
  // printf with %s writes the address unchanged, one per line. The record path stands in single
  // quotes and so must not contain one.
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  chmod(script.c_str(), 0755);
  std::vector<std::string> schemes{"http", "https", "mailto", "tel"};
  schemes.insert(schemes.end(), more_schemes.begin(), more_schemes.end());
  std::string types, defaults = "[Default Applications]\n";
  for (const auto& s : schemes) {
    types += "x-scheme-handler/" + s + ";";
    defaults += "x-scheme-handler/" + s + "=velmora-recorder.desktop\n";
  }
  write_file(fs::path(home.path()) / "data/applications/velmora-recorder.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                 " %u\nMimeType=" + types + "\nNoDisplay=true\n");
  write_file(fs::path(home.path()) / "config/mimeapps.list", defaults);
}

std::vector<std::string> recorded(const std::string& record) {
  std::vector<std::string> lines;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Must come before GTK and GLib first read these variables, since GLib keeps the folders it found.
void use_session(const std::string& display, const TempDir& home) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path() + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home.path() + "/data:/usr/local/share:/usr/share").c_str(), 1);
}

void SharedRun::start(std::unique_ptr<ProxyRecorder> proxy) {
  x = std::make_unique<XServer>(false);
  home = std::make_unique<TempDir>();
  server = std::move(proxy);
  use_session(x->display(), *home);
  setenv("http_proxy", server->url().c_str(), 1);
  setenv("https_proxy", server->url().c_str(), 1);
}

// The members are static, so without this the server thread and Xvfb would run on until static
// destruction.
void SharedRun::TearDown() {
  server.reset();
  home.reset();
  x.reset();
}

std::map<std::string, std::string> session_env(const std::string& display, const TempDir& home) {
  std::map<std::string, std::string> env{{"DISPLAY", display},
                                         {"HOME", home.path()},
                                         {"XDG_DATA_HOME", home.path() + "/data"},
                                         {"XDG_CACHE_HOME", home.path() + "/cache"},
                                         {"XDG_CONFIG_HOME", home.path() + "/config"},
                                         {"XDG_RUNTIME_DIR", home.path()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"LANG", "C.UTF-8"}};
#ifdef VELMORA_SANITIZED
  // The program is checked as the test is: the sanitizer settings (leak
  // checking, the system libraries' suppressions, GL through GLX) pass
  // through. The preloaded test library comes before the runtime.
  for (const char* name : {"LSAN_OPTIONS", "UBSAN_OPTIONS", "GDK_DEBUG"})
    if (const char* value = std::getenv(name)) env[name] = value;
  // Options are joined by colons: "a=1" becomes "a=1:verify_asan_link_order=0", and an unset or
  // empty variable gives the new option alone.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] =
      std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
#endif
  return env;
}

}  // namespace e2e
