// A WebView2Loader.dll of our own for the program's end-to-end tests under
// Wine, where no WebView2 runtime runs. Its environment, controller and web
// view do what the program relies on and nothing more; every other method
// answers E_NOTIMPL (and is logged, so a missing piece shows).
//
// It plays a script, the JSON file VELMORA_STANDIN_SCRIPT names, on the
// program's own message loop once the program has made its first
// navigation, and writes what the program did as JSON lines to the file
// VELMORA_STANDIN_LOG names. Script:
//   {"runtime": "<version>" | null | "file-not-found",
//    "environment": "never"                  its creation never completes
//    "webview_version": N                    the newest ICoreWebView2_N (27)
//    "steps": [{"do": "navigate", "uri": U, "user": B, "redirected": B}
//                                                    the page moves to U
//              {"do": "new_window", "uri": U}        the page asks for a window
//              {"do": "document", "uri": U}          the view now shows U
//              {"do": "message", "source": S, "string": T | "json": J, "answer": ID,
//               "events": N, "answered": B, "wait": ms}
//                  waits for the answer under call id ID (without one, for any
//                  answer) and N event scripts, at most ms (10000); with
//                  "answered": false not at all (a later step proves it)
//              {"do": "request", "uri": U, "method": M, "fail": "uri" | "response",
//               "from": "top" | "frame" | "service_worker"}
//                  the request cannot be read, or its response cannot be made;
//                  it comes from the top document (default), its frame or a
//                  service worker
//              {"do": "same_document", "uri": U, "how": "push_state" | "fragment"}
//              {"do": "frame", "uri": U}             the child frame asks for U
//              {"do": "await", "answer": ID, "wait": ms}   an answer sent earlier
//              {"do": "process_failed", "kind": K, "engine_restarts": B}
//              {"do": "page_answers"}               a hung page runs again
//              {"do": "failed_load", "uri": U, "status": N}
//                  the page moves to U, whose load fails with that web error status
//              {"do": "press", "button": T}          clicks the window's own button T
//              {"do": "look"}                        logs the window's own buttons
//              {"do": "launch", "uri": U, "frame": B, "origin": O, "user": B}
//                  the page asks for U's program to be launched
//              {"do": "resize", "width": W, "height": H}   client size
//              {"do": "page_asks"}    the page's beforeunload asks, at every leave
//              {"do": "answer", "leave": B}   the user answers its question
//              {"do": "close"}]}
// Every log line carries "step", the index of the step being played (-1
// before the first), and "ms", the time since the first line. A wait that
// runs out is logged as "wait_expired", naming what it waited for. The
// program's ShellExecuteExW calls are logged too, field by field, on their
// way to the real function, and so is what it writes to the debug channel.

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/webview2.h"
#include "standin_startup.h"

namespace {

using nlohmann::json;

// ---- text and settings ------------------------------------------------------

std::string narrow(const wchar_t* w) {
  if (!w) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// A copy the caller frees with CoTaskMemFree, as the engine hands out text.
LPWSTR co_copy(const std::wstring& s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (p) std::wmemcpy(p, s.c_str(), s.size() + 1);
  return p;
}

std::wstring setting(const wchar_t* name) {
  wchar_t buf[2048] = {};
  DWORD n = GetEnvironmentVariableW(name, buf, 2048);
  return n && n < 2048 ? std::wstring(buf, n) : std::wstring();
}

json pointer_value(const void* p) {
  return p ? json(reinterpret_cast<std::uintptr_t>(p)) : json(nullptr);
}

json text_or_null(const wchar_t* w) {
  return w ? json(narrow(w)) : json(nullptr);
}

// ---- the log ----------------------------------------------------------------

json the_script = json::object();
std::mutex log_mutex;
int current_step = -1;
DWORD ui_thread = 0;
std::atomic<int> reply_count{0};  // answers the program has sent to pages
// What pages got, on the window's thread: the call ids of the answers, in
// order, and how many scripts ran.
std::vector<json> answered;
int scripts_run = 0;
// Faults the script asks for: the next responses that cannot be made, and
// the error every new environment fails with from now on.
int failing_responses = 0;
HRESULT environment_error = S_OK;

void log_event(json line) {
  std::lock_guard lock(log_mutex);
  line["step"] = current_step;
  static const ULONGLONG loaded = GetTickCount64();
  line["ms"] = GetTickCount64() - loaded;
  std::wstring path = setting(L"VELMORA_STANDIN_LOG");
  if (path.empty()) return;
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

HRESULT not_implemented(const char* method) {
  log_event({{"kind", "not_implemented"}, {"method", method}});
  return E_NOTIMPL;
}
#define NOTIMPL(name) \
  { return not_implemented(name); }

bool on_ui_thread() {
  return GetCurrentThreadId() == ui_thread;
}

// A message a page got that reads as a bridge answer (its JSON, or a string
// holding it) is noted under its call id.
void note_answer(const json& message) {
  json answer =
      message.is_string() ? json::parse(message.get<std::string>(), nullptr, false) : message;
  if (answer.is_object() && answer.contains("id")) answered.push_back(answer["id"]);
}

// A bounded wait of the script's that ran out, naming what it waited for.
void wait_expired(const std::string& what) {
  log_event({{"kind", "wait_expired"}, {"waited_for", what}});
}

// ---- work on the program's message loop -------------------------------------

// What the engine would do later, on the loop: completions and the script.
std::deque<std::function<void()>> queued;
std::function<bool()> script_tick;  // true while the script has more to do
std::function<void()> hang_tick;    // while a page is hung
std::function<void()> exit_tick;    // until the engine's end is told
int controllers_closed = 0;
int environments_failed = 0;
// Raises the environment's BrowserProcessExited (defined with it).
void raise_browser_exited(ICoreWebView2Environment* environment);

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
  while (!queued.empty()) {
    auto job = std::move(queued.front());
    queued.pop_front();
    job();
  }
  if (script_tick) script_tick();
  if (hang_tick) hang_tick();
  if (exit_tick) exit_tick();
}

void start_ticking() {
  static bool started = false;
  if (started) return;
  started = true;
  SetTimer(nullptr, 0, 20, tick);
}

void later(std::function<void()> job) {
  queued.push_back(std::move(job));
}

// ---- COM plumbing -----------------------------------------------------------

template <class I>
class Object : public I {
 public:
  explicit Object(REFIID iid) : iid_(iid) {}
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    wchar_t text[64] = {};
    StringFromGUID2(riid, text, 64);
    log_event({{"kind", "query_interface"}, {"iid", narrow(text)}});
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  IID iid_;
  LONG refs_ = 1;
};

// Handlers of one event, each kept with a reference until removed.
template <class H>
class Event {
 public:
  HRESULT add(H* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    handler->AddRef();
    token->value = ++next_token;
    handlers_.push_back({token->value, handler});
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->first != token.value) continue;
      it->second->Release();
      handlers_.erase(it);
      return S_OK;
    }
    return S_OK;
  }
  template <class... A>
  int raise(A... args) {
    auto copy = handlers_;
    for (auto& h : copy) h.second->AddRef();
    for (auto& h : copy) {
      h.second->Invoke(args...);
      h.second->Release();
    }
    return static_cast<int>(copy.size());
  }
  void clear() {
    for (auto& h : handlers_) h.second->Release();
    handlers_.clear();
  }
  ~Event() { clear(); }

 private:
  static inline std::int64_t next_token = 0;
  std::vector<std::pair<std::int64_t, H*>> handlers_;
};

class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  Deferral() : Object(IID_ICoreWebView2Deferral) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    completed = true;
    return S_OK;
  }
  bool completed = false;
};

// ---- event arguments --------------------------------------------------------

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user, bool redirected, UINT64 id)
      : Object(IID_ICoreWebView2NavigationStartingEventArgs),
        uri_(std::move(uri)),
        user_(user),
        redirected_(redirected),
        id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = co_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override
      NOTIMPL("NavigationStartingEventArgs::get_RequestHeaders");
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancel = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    if (!v) return E_POINTER;
    *v = id_;
    return S_OK;
  }
  BOOL cancel = FALSE;

 private:
  std::wstring uri_;
  BOOL user_;
  BOOL redirected_;
  UINT64 id_;
};

class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(
      bool success, UINT64 id,
      COREWEBVIEW2_WEB_ERROR_STATUS failed_with = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
      : Object(IID_ICoreWebView2NavigationCompletedEventArgs),
        success_(success),
        id_(id),
        status_(failed_with) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    if (!v) return E_POINTER;
    *v = success_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    if (!v) return E_POINTER;
    *v = id_;
    return S_OK;
  }

 private:
  BOOL success_;
  UINT64 id_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// WebView2.idl 7300-7306: whether the content is an error page, and its
// navigation's id.
class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id, bool error_page = false)
      : Object(IID_ICoreWebView2ContentLoadingEventArgs), id_(id), error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = error_page_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    if (!v) return E_POINTER;
    *v = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  BOOL error_page_;
};

// WebView2.idl 9908-9911: "TRUE if the page being navigated to is a new
// document".
class SourceChangedArgs final : public Object<ICoreWebView2SourceChangedEventArgs> {
 public:
  explicit SourceChangedArgs(bool new_document)
      : Object(IID_ICoreWebView2SourceChangedEventArgs), new_document_(new_document) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = new_document_;
    return S_OK;
  }

 private:
  BOOL new_document_;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri)
      : Object(IID_ICoreWebView2NewWindowRequestedEventArgs), uri_(std::move(uri)) {}
  ~NewWindowArgs() override {
    if (new_window) new_window->Release();
    if (deferral) deferral->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = co_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* w) override {
    if (w) w->AddRef();
    if (new_window) new_window->Release();
    new_window = w;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** w) override {
    if (!w) return E_POINTER;
    *w = new_window;
    if (new_window) new_window->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (!out) return E_POINTER;
    if (!deferral) deferral = new Deferral;
    deferral->AddRef();
    *out = deferral;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override
      NOTIMPL("NewWindowRequestedEventArgs::get_WindowFeatures");

  BOOL handled = FALSE;
  ICoreWebView2* new_window = nullptr;
  Deferral* deferral = nullptr;

 private:
  std::wstring uri_;
};

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::wstring as_json, std::optional<std::wstring> as_string)
      : Object(IID_ICoreWebView2WebMessageReceivedEventArgs),
        source_(std::move(source)),
        json_(std::move(as_json)),
        string_(std::move(as_string)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = co_copy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = co_copy(json_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    if (!string_) return E_INVALIDARG;  // what the engine says for a non-string message
    *v = co_copy(*string_);
    return S_OK;
  }

 private:
  std::wstring source_, json_;
  std::optional<std::wstring> string_;
};

// ---- resources --------------------------------------------------------------

class ResponseHeaders final : public Object<ICoreWebView2HttpResponseHeaders> {
 public:
  ResponseHeaders() : Object(IID_ICoreWebView2HttpResponseHeaders) {}
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (!name || !value) return E_INVALIDARG;
    list.emplace_back(narrow(name), narrow(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* v) override {
    if (!name || !v) return E_POINTER;
    *v = find(narrow(name)) != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* v) override {
    if (!name || !v) return E_POINTER;
    const std::string* found = find(narrow(name));
    *v = found ? co_copy(widen(*found)) : nullptr;
    return found ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                       ICoreWebView2HttpHeadersCollectionIterator**) override
      NOTIMPL("HttpResponseHeaders::GetHeaders");
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override
      NOTIMPL("HttpResponseHeaders::GetIterator");

  std::vector<std::pair<std::string, std::string>> list;

 private:
  const std::string* find(const std::string& name) const {
    for (const auto& h : list)
      if (lstrcmpiA(h.first.c_str(), name.c_str()) == 0) return &h.second;
    return nullptr;
  }
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
      : Object(IID_ICoreWebView2WebResourceResponse),
        status(status),
        reason(reason ? narrow(reason) : std::string()),
        raw_headers(headers ? narrow(headers) : std::string()) {
    headers_ = new ResponseHeaders;
    // WebView2.idl 3857-3858: "the raw response header string delimited by
    // newline": "Name: value" lines, each ended by LF, with or without a CR
    // before it.
    std::string rest = raw_headers;
    while (!rest.empty()) {
      std::size_t end = rest.find('\n');
      std::string line = rest.substr(0, end);
      rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      headers_->list.emplace_back(name, value);
    }
    if (content) content->AddRef();
    content_ = content;
  }
  ~Response() override {
    if (content_) content_->Release();
    headers_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** v) override {
    if (!v) return E_POINTER;
    *v = content_;
    if (content_) content_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* v) override {
    if (v) v->AddRef();
    if (content_) content_->Release();
    content_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** v) override {
    if (!v) return E_POINTER;
    headers_->AddRef();
    *v = headers_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* v) override {
    if (!v) return E_POINTER;
    *v = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int v) override {
    status = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = co_copy(widen(reason));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR v) override {
    reason = v ? narrow(v) : std::string();
    return S_OK;
  }

  // What the engine would send: the stream read from where it stands.
  json describe() {
    json headers = json::array();
    for (const auto& h : headers_->list) headers.push_back({h.first, h.second});
    std::string body;
    bool readable = content_ != nullptr;
    if (content_) {
      char buf[4096];
      for (;;) {
        ULONG got = 0;
        HRESULT hr = content_->Read(buf, sizeof buf, &got);
        if (FAILED(hr)) {
          readable = false;
          break;
        }
        body.append(buf, got);
        if (hr == S_FALSE || got == 0) break;
      }
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : body) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    return {{"status", status},           {"reason", reason},   {"headers", headers},
            {"raw_headers", raw_headers}, {"stream", readable}, {"body_hex", hex}};
  }

  int status;
  std::string reason;
  std::string raw_headers;

 private:
  ResponseHeaders* headers_ = nullptr;
  IStream* content_ = nullptr;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method, bool unreadable = false)
      : Object(IID_ICoreWebView2WebResourceRequest),
        uri_(std::move(uri)),
        method_(std::move(method)),
        unreadable_(unreadable) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    if (unreadable_) return E_OUTOFMEMORY;
    *v = co_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR v) override {
    uri_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = co_copy(method_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR v) override {
    method_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override
      NOTIMPL("WebResourceRequest::put_Content");
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override
      NOTIMPL("WebResourceRequest::get_Headers");

 private:
  std::wstring uri_, method_;
  bool unreadable_;
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceArgs(Request* request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : Object(IID_ICoreWebView2WebResourceRequestedEventArgs),
        request_(request),
        context_(context) {}
  ~ResourceArgs() override {
    request_->Release();
    if (response) response->Release();
    if (deferral) deferral->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** v) override {
    if (!v) return E_POINTER;
    request_->AddRef();
    *v = request_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** v) override {
    if (!v) return E_POINTER;
    *v = response;
    if (response) response->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* v) override {
    if (v) v->AddRef();
    if (response) response->Release();
    response = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (!out) return E_POINTER;
    if (!deferral) deferral = new Deferral;
    deferral->AddRef();
    *out = deferral;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* v) override {
    if (!v) return E_POINTER;
    *v = context_;
    return S_OK;
  }

  ICoreWebView2WebResourceResponse* response = nullptr;
  Deferral* deferral = nullptr;

 private:
  Request* request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// The engine's filter form: "*" stands for any run of characters.
bool filter_matches(const std::wstring& pattern, const std::wstring& uri) {
  std::size_t p = 0, u = 0, star = std::wstring::npos, mark = 0;
  while (u < uri.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = u;
    } else if (p < pattern.size() && pattern[p] == uri[u]) {
      ++p;
      ++u;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      u = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

// An address's origin as "scheme://host[:port]", lower-cased; empty for an
// address with no host (about:, data:), which is no frame's origin.
std::wstring origin_of(const std::wstring& uri) {
  const std::size_t colon = uri.find(L"://");
  if (colon == std::wstring::npos) return {};
  const std::size_t end = uri.find_first_of(L"/?#", colon + 3);
  std::wstring out = uri.substr(0, end);
  std::transform(out.begin(), out.end(), out.begin(), [](wchar_t c) { return towlower(c); });
  return out;
}

// Whether the engine shows `uri` itself: the schemes of the web, files and
// the engine's own (about, data, blob, javascript); custom schemes only once
// registered with the environment (WebView2.idl,
// ICoreWebView2CustomSchemeRegistration), which the program does not do.
bool engine_shows(const std::wstring& uri) {
  const std::size_t colon = uri.find(L':');
  if (colon == std::wstring::npos) return true;  // no URL: the program's to refuse
  std::wstring scheme = uri.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](wchar_t c) { return towlower(c); });
  for (const wchar_t* shown :
       {L"http", L"https", L"file", L"about", L"data", L"blob", L"javascript"})
    if (scheme == shown) return true;
  return false;
}

// ---- process failures and external launches: arguments ----------------------

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object(IID_ICoreWebView2ProcessFailedEventArgs), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
    if (!v) return E_POINTER;
    *v = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// WebView2.idl 5455-5497: the address, who asked (the top document's or
// the frame's origin) and a Cancel of which 5483-5484 say "If set to TRUE,
// the external URI scheme will not be launched, and the default dialog is
// not displayed".
class LaunchArgs final : public Object<ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
 public:
  LaunchArgs(std::wstring uri, std::wstring origin, bool user)
      : Object(IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs),
        uri_(std::move(uri)),
        origin_(std::move(origin)),
        user_(user) {}
  ~LaunchArgs() override {
    if (deferral) deferral->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = co_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = co_copy(origin_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancel = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (!out) return E_POINTER;
    if (!deferral) deferral = new Deferral;
    deferral->AddRef();
    *out = deferral;
    return S_OK;
  }
  BOOL cancel = FALSE;  // WebView2.idl 5486: "The initial value of the Cancel property is FALSE"
  Deferral* deferral = nullptr;

 private:
  std::wstring uri_, origin_;
  BOOL user_;
};

// ---- settings ---------------------------------------------------------------

class Settings final : public Object<ICoreWebView2Settings> {
 public:
  Settings() : Object(IID_ICoreWebView2Settings) {}
#define STANDIN_SETTING(Name, initial)                                    \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* v) override {                \
    if (!v) return E_POINTER;                                             \
    *v = Name##_;                                                         \
    return S_OK;                                                          \
  }                                                                       \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL v) override {                 \
    Name##_ = v;                                                          \
    log_event({{"kind", "setting"}, {"name", #Name}, {"value", v != 0}}); \
    return S_OK;                                                          \
  }                                                                       \
  BOOL Name##_ = initial;
  STANDIN_SETTING(IsScriptEnabled, TRUE)
  STANDIN_SETTING(IsWebMessageEnabled, TRUE)
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  STANDIN_SETTING(IsStatusBarEnabled, TRUE)
  // WebView2.idl 3325-3327: DevTools from the context menu or keys; "The
  // default value is TRUE".
  STANDIN_SETTING(AreDevToolsEnabled, TRUE)
  STANDIN_SETTING(AreDefaultContextMenusEnabled, TRUE)
  STANDIN_SETTING(AreHostObjectsAllowed, TRUE)
  STANDIN_SETTING(IsZoomControlEnabled, TRUE)
  STANDIN_SETTING(IsBuiltInErrorPageEnabled, TRUE)
#undef STANDIN_SETTING
};

// ---- the web view -----------------------------------------------------------

class WebView;
WebView* the_view = nullptr;
HWND the_parent = nullptr;
ICoreWebView2Environment* the_environment = nullptr;

// The web view answers for every version up to ICoreWebView2_27, the
// newest in the pinned SDK (WebView2.idl 10554), as a current runtime does;
// the script's "webview_version" makes it an older runtime that stops at
// ICoreWebView2_N. What the program does not use answers E_NOTIMPL.
int views_made = 0;

class WebView final : public Object<ICoreWebView2_27> {
 public:
  WebView() : Object(IID_ICoreWebView2) { settings_ = new Settings; }
  // Which view this is: a new one may take a closed one's address.
  const int serial = ++views_made;
  ~WebView() override { settings_->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    static const IID* const kVersions[] = {
        &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
        &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
        &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13,
        &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16, &IID_ICoreWebView2_17,
        &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
        &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24, &IID_ICoreWebView2_25,
        &IID_ICoreWebView2_26, &IID_ICoreWebView2_27};
    const int newest = the_script.value("webview_version", 27);
    for (int n = 2; out && n <= newest && n - 2 < static_cast<int>(std::size(kVersions)); ++n)
      if (IsEqualIID(riid, *kVersions[n - 2])) {
        // Each version extends the last (WebView2.idl), so one object
        // serves them all.
        *out = static_cast<ICoreWebView2_27*>(this);
        AddRef();
        return S_OK;
      }
    return Object::QueryInterface(riid, out);
  }

  // The engine's side of a navigation: ask the program, then load or not.
  bool start_navigation(const std::wstring& uri, bool by_page, bool user = false,
                        bool redirected = false) {
    const UINT64 id = ++navigation_id_;
    auto* args = new NavigationStartingArgs(uri, user, redirected, id);
    int told =
        navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                                   static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    const bool cancelled = args->cancel != FALSE;
    args->Release();
    log_event({{"kind", "navigation_starting"},
               {"uri", narrow(uri.c_str())},
               {"by", by_page ? "page" : "program"},
               {"handlers", told},
               {"cancelled", cancelled}});
    if (!cancelled && !engine_shows(uri)) {
      // WebView2.idl 10233-10242: a scheme the engine does not show is
      // offered to its program; the navigation fails, no ContentLoading.
      raise_launch(uri, false, origin_of(source_), user);
      finish_failed_navigation(id);
      return false;
    }
    if (!cancelled) {
      move_source(uri, true);
      new_document(id);
    }
    auto* done = new NavigationCompletedArgs(!cancelled, id);
    navigation_completed_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NavigationCompletedEventArgs*>(done));
    done->Release();
    return !cancelled;
  }

  void request_window(const std::wstring& uri) {
    auto* args = new NewWindowArgs(uri);
    int told = new_window_.raise(static_cast<ICoreWebView2*>(this),
                                 static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
    log_event({{"kind", "new_window"},
               {"uri", narrow(uri.c_str())},
               {"handlers", told},
               {"handled", args->handled != FALSE},
               {"new_window", args->new_window != nullptr},
               {"deferral", args->deferral != nullptr}});
    args->Release();
  }

  void deliver_message(const std::wstring& source, const std::wstring& as_json,
                       std::optional<std::wstring> as_string) {
    auto* args = new WebMessageArgs(source, as_json, std::move(as_string));
    int told = web_message_.raise(static_cast<ICoreWebView2*>(this),
                                  static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    args->Release();
    log_event({{"kind", "message"}, {"source", narrow(source.c_str())}, {"handlers", told}});
  }

  // Raises the request if a filter of the program's covers it; the answer is
  // taken when the handler returns, or when its deferral completes.
  // `from`: the top document, its child frame, or a service worker.
  ResourceArgs* request_resource(const std::wstring& uri, const std::wstring& method,
                                 bool unreadable = false, const std::string& from = "top") {
    // An about:blank or about:srcdoc frame has its parent's origin (HTML's
    // "about:blank" and srcdoc documents).
    const bool same_origin_frame =
        from == "frame" && frame_ &&
        (frame_->rfind(L"about:", 0) == 0 || origin_of(*frame_) == origin_of(source_));
    bool filtered = false;
    for (const auto& f : filters_) {
      if (!filter_matches(f.uri, uri)) continue;
      if (!f.kinds) {
        // WebView2.idl 2647-2649, the older filter: "fire only for the main
        // frame and its same-origin iframes".
        if (from == "top" || same_origin_frame) filtered = true;
      } else if (from == "service_worker") {
        // 1400-1401: "requested from service worker".
        if (*f.kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER)
          filtered = true;
      } else if (*f.kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) {
        // 1396-1397: "from main page including dedicated workers, iframes".
        filtered = true;
      }
    }
    if (!filtered) {
      // WebView2.idl 2619-2623: raised only for a request a filter covers;
      // any other goes on, to the network.
      log_event({{"kind", "response"},
                 {"uri", narrow(uri.c_str())},
                 {"from", from},
                 {"filtered", false},
                 {"to_network", true}});
      return nullptr;
    }
    auto* args = new ResourceArgs(new Request(uri, method, unreadable),
                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH);
    resource_.raise(static_cast<ICoreWebView2*>(this),
                    static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
    return args;
  }

  // The view now shows a new document at `uri`.
  void show(const std::wstring& uri) {
    move_source(uri, true);
    new_document(++navigation_id_);
  }
  // WebView2.idl 2055-2061: SourceChanged "triggers when the Source property
  // changes", not for "history.pushState with the same URL as the current
  // page", and "runs before ContentLoading for navigation to a new document".
  void move_source(const std::wstring& uri, bool new_document) {
    if (uri == source_) return;
    source_ = uri;
    auto* args = new SourceChangedArgs(new_document);
    int told = source_changed_.raise(static_cast<ICoreWebView2*>(this),
                                     static_cast<ICoreWebView2SourceChangedEventArgs*>(args));
    args->Release();
    log_event({{"kind", "source_changed"},
               {"uri", narrow(uri.c_str())},
               {"new_document", new_document},
               {"handlers", told}});
  }

  // The page moves within its document: history.pushState or a fragment.
  // WebView2.idl 2040-2044: "ContentLoading does not trigger if a same page
  // navigation occurs (such as through fragment navigations or
  // history.pushState navigations)"; 1980-1984: Source changes with it
  // (SourceChanged, IsNewDocument FALSE). NavigationStarting is for a
  // navigation that "results in a network request" (Microsoft's
  // "Navigation events for WebView2 apps", sequence 1), which this is not.
  void same_document(const std::wstring& uri) { move_source(uri, false); }

  // A new child frame of the top document asks to navigate to `uri`:
  // WebView2.idl 2103-2110, FrameNavigationStarting, blocked "until all
  // FrameNavigationStarting event handlers return". Let through, the frame
  // shows `uri`; cancelled, there is no frame.
  void navigate_frame(const std::wstring& uri) {
    auto* args = new NavigationStartingArgs(uri, false, false, ++navigation_id_);
    int told = frame_navigation_starting_.raise(
        static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    const bool cancelled = args->cancel != FALSE;
    args->Release();
    frame_.reset();
    if (!cancelled) frame_ = uri;
    log_event({{"kind", "frame_navigation_starting"},
               {"uri", narrow(uri.c_str())},
               {"handlers", told},
               {"cancelled", cancelled}});
  }
  const std::optional<std::wstring>& frame() const { return frame_; }
  const std::wstring& source() const { return source_; }

  // WebView2.idl 2040-2046: ContentLoading comes before any content of the
  // new document is loaded (its document-created scripts included), after
  // NavigationStarting and before NavigationCompleted.
  void new_document(UINT64 id, bool error_page = false) {
    frame_.reset();      // the last document's frames went with it
    page_asks_ = false;  // a new document has no handler of the last one's
    auto* args = new ContentLoadingArgs(id, error_page);
    int told = content_loading_.raise(static_cast<ICoreWebView2*>(this),
                                      static_cast<ICoreWebView2ContentLoadingEventArgs*>(args));
    args->Release();
    log_event({{"kind", "content_loading"}, {"uri", narrow(source_.c_str())}, {"handlers", told}});
  }
  bool navigated() const { return navigated_; }

  // ---- the page's beforeunload ----
  // The shown document's beforeunload asks (the user has used the page).
  void page_asks() {
    page_asks_ = true;
    log_event({{"kind", "page_asks"}, {"uri", narrow(source_.c_str())}});
  }
  // A navigation away from a page that asks waits for the user: the
  // engine's own dialog (WebView2.idl 1199-1200, the `beforeunload` dialog
  // kind; 3300-3306, a default dialog unless the program turns them off,
  // and then no ScriptDialogOpening reaches it, 2137-2141). A navigation
  // asked while the dialog is up takes the place of the one it was for:
  // one dialog, one answer (the IDL says no more; Navigate's
  // NavigationStarting only "triggers sometime after", 1997).
  bool asks_before_leaving(const std::wstring& target) {
    if (!page_asks_) return false;
    const bool again = question_for_.has_value();
    question_for_ = target;
    log_event({{"kind", again ? "question_still_up" : "beforeunload_question"},
               {"uri", narrow(target.c_str())}});
    return true;
  }
  bool question_up() const { return question_for_.has_value(); }
  // The user's answer. Leave: the dialog's OK (6534-6537, "`beforeunload`
  // function returns `TRUE`"), and the navigation goes on to its
  // NavigationStarting; stay: it is dropped, the page intact, and nothing
  // is raised.
  void answer(bool leave) {
    if (!question_for_) {
      log_event({{"kind", "no_question"}});
      return;
    }
    const std::wstring target = *question_for_;
    question_for_.reset();
    log_event({{"kind", "answered"}, {"leave", leave}});
    if (leave) start_navigation(target, false, true);
  }

  void closed() {
    navigation_starting_.clear();
    frame_navigation_starting_.clear();
    source_changed_.clear();
    content_loading_.clear();
    navigation_completed_.clear();
    new_window_.clear();
    web_message_.clear();
    resource_.clear();
    process_failed_.clear();
    launching_.clear();
    closed_ = true;
  }
  bool is_closed() const { return closed_; }
  int reloads() const { return reloads_; }
  // Navigate and NavigateToString calls.
  int navigations() const { return navigations_; }

  // One of the engine's processes fails under this view.
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto* args = new ProcessFailedArgs(kind);
    int told = process_failed_.raise(static_cast<ICoreWebView2*>(this),
                                     static_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    args->Release();
    log_event(
        {{"kind", "process_failed"}, {"failure", static_cast<int>(kind)}, {"handlers", told}});
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        // WebView2.idl 998-1000: "The WebView automatically moves to the
        // Closed state. The app has to recreate a new WebView to recover";
        // 3683-3685: once closed, most methods fail and the handlers are
        // released.
        closed();
        log_event({{"kind", "webview_closed"}});
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        // WebView2.idl 1002-1006: "A new render process is created
        // automatically and navigated to an error page. You can use the
        // Reload method to try to recover".
        new_document(++navigation_id_, true);
        log_event({{"kind", "error_page"}, {"uri", narrow(source_.c_str())}});
        break;
      default:
        // WebView2.idl 1016-1017: "The ProcessFailed event will continue to
        // be raised every few seconds until the renderer process has become
        // responsive again" (the script's step does that).
        break;
    }
  }

  // A page asks the engine to launch the program for `uri`. From the top
  // document it is a navigation: WebView2.idl 10233-10242, "The
  // NavigationStarting and NavigationCompleted events will be raised",
  // the latter failed, ContentLoading not, and the launch event "after the
  // NavigationStarting event and before the NavigationCompleted event" (a
  // cancelled navigation goes no further). From a frame the event comes
  // alone, with "the source of that child frame" as its origin (5465-5466).
  void launch(const std::wstring& uri, bool frame, const std::wstring& origin, bool user) {
    UINT64 id = 0;
    if (!frame) {
      id = ++navigation_id_;
      auto* starting = new NavigationStartingArgs(uri, user, false, id);
      navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                                 static_cast<ICoreWebView2NavigationStartingEventArgs*>(starting));
      const bool cancelled = starting->cancel != FALSE;
      starting->Release();
      log_event({{"kind", "navigation_starting"},
                 {"uri", narrow(uri.c_str())},
                 {"by", "page"},
                 {"cancelled", cancelled}});
      if (cancelled) {
        finish_failed_navigation(id);
        return;
      }
    }
    raise_launch(uri, frame, origin, user);
    if (!frame) finish_failed_navigation(id);
  }
  void raise_launch(const std::wstring& uri, bool frame, const std::wstring& origin, bool user) {
    auto* args = new LaunchArgs(uri, origin, user);
    int told =
        launching_.raise(static_cast<ICoreWebView2*>(this),
                         static_cast<ICoreWebView2LaunchingExternalUriSchemeEventArgs*>(args));
    const bool cancelled = args->cancel != FALSE;
    // Not cancelled: the engine would ask the user (its own dialog) and
    // launch; here it is only written down.
    log_event({{"kind", "launch"},
               {"uri", narrow(uri.c_str())},
               {"frame", frame},
               {"handlers", told},
               {"cancelled", cancelled},
               {"deferred", args->deferral != nullptr}});
    args->Release();
  }
  void finish_failed_navigation(UINT64 id) {
    auto* done = new NavigationCompletedArgs(false, id);
    navigation_completed_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NavigationCompletedEventArgs*>(done));
    done->Release();
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** v) override {
    if (!v) return E_POINTER;
    settings_->AddRef();
    *v = settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    if (closed_) return kClosedError;
    *v = co_copy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!uri) return E_INVALIDARG;
    if (closed_) return kClosedError;
    log_event({{"kind", "navigate"},
               {"uri", narrow(uri)},
               {"scripts_added", scripts_added_},
               {"scripts_completed", scripts_completed_}});
    navigated_ = true;
    ++navigations_;
    std::wstring target = uri;
    // WebView2.idl 5568-5569: "Navigations initiated via WebView2 APIs are
    // considered as user initiated".
    later([this, target] {
      if (!closed_ && !asks_before_leaving(target)) start_navigation(target, false, true);
    });
    return S_OK;
  }
  // WebView2.idl 1999-2003: a new document of `htmlContent`, whose
  // origin is about:blank; its navigation is raised as any other.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (!html) return E_INVALIDARG;
    if (closed_) return kClosedError;
    log_event({{"kind", "navigate_to_string"}, {"html", narrow(html)}});
    ++navigations_;
    later([this] {
      if (!closed_) start_navigation(L"about:blank", false);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return navigation_starting_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return navigation_starting_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return content_loading_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
    return content_loading_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return source_changed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken t) override {
    return source_changed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2::add_HistoryChanged");
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2::remove_HistoryChanged");
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return navigation_completed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
    return navigation_completed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override {
    return frame_navigation_starting_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
    return frame_navigation_starting_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2::add_FrameNavigationCompleted");
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2::remove_FrameNavigationCompleted");
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2::add_ScriptDialogOpening");
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2::remove_ScriptDialogOpening");
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2::add_PermissionRequested");
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2::remove_PermissionRequested");
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return process_failed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
    return process_failed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!script) return E_INVALIDARG;
    const int index = scripts_added_++;
    log_event({{"kind", "add_script"},
               {"index", index},
               {"script", narrow(script)},
               {"after_navigate", navigated_}});
    if (handler) handler->AddRef();
    // Completed later, on the loop, as the engine does.
    later([this, handler, index] {
      ++scripts_completed_;
      log_event({{"kind", "script_added"}, {"index", index}});
      if (!handler) return;
      std::wstring id = L"script-" + std::to_wstring(index);
      handler->Invoke(S_OK, id.c_str());
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    log_event({{"kind", "remove_script"}, {"id", text_or_null(id)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    log_event({{"kind", "reply"},
               {"via", "script"},
               {"text", text_or_null(script)},
               {"ui_thread", on_ui_thread()}});
    ++reply_count;
    if (!on_ui_thread()) return RPC_E_WRONG_THREAD;
    if (!script) return E_INVALIDARG;
    ++scripts_run;
    if (handler) {
      handler->AddRef();
      // A hung renderer runs no script until it answers again.
      auto run = [handler] {
        handler->Invoke(S_OK, L"null");
        handler->Release();
      };
      if (hung) {
        held_scripts.push_back(run);
      } else {
        later(run);
      }
    }
    return S_OK;
  }
  bool hung = false;
  std::vector<std::function<void()>> held_scripts;
  // A navigation the program lets through whose load fails.
  void failed_load(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    const UINT64 id = ++navigation_id_;
    auto* args = new NavigationStartingArgs(uri, true, false, id);
    navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                               static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    const bool cancelled = args->cancel != FALSE;
    args->Release();
    log_event({{"kind", "navigation_starting"},
               {"uri", narrow(uri.c_str())},
               {"by", "page"},
               {"cancelled", cancelled}});
    if (!cancelled) source_ = uri;
    auto* done = new NavigationCompletedArgs(false, id, status);
    navigation_completed_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NavigationCompletedEventArgs*>(done));
    done->Release();
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override
      NOTIMPL("ICoreWebView2::CapturePreview");
  // WebView2.idl 2277-2279: "similar to navigating to the URI of current
  // top level document including all navigation events firing".
  HRESULT STDMETHODCALLTYPE Reload() override {
    log_event({{"kind", "reload"}, {"uri", narrow(source_.c_str())}, {"closed", closed_}});
    if (closed_) return kClosedError;
    ++reloads_;
    std::wstring target = source_;
    later([this, target] {
      if (!closed_) start_navigation(target, false);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR text) override {
    log_event({{"kind", "reply"},
               {"via", "json"},
               {"text", text_or_null(text)},
               {"ui_thread", on_ui_thread()}});
    ++reply_count;
    if (!on_ui_thread()) return RPC_E_WRONG_THREAD;
    if (!text) return E_INVALIDARG;
    note_answer(json::parse(narrow(text), nullptr, false));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    log_event({{"kind", "reply"},
               {"via", "string"},
               {"text", text_or_null(text)},
               {"ui_thread", on_ui_thread()}});
    ++reply_count;
    if (!on_ui_thread()) return RPC_E_WRONG_THREAD;
    if (!text) return E_INVALIDARG;
    note_answer(json(narrow(text)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return web_message_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return web_message_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override
      NOTIMPL("ICoreWebView2::CallDevToolsProtocolMethod");
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* v) override {
    if (!v) return E_POINTER;
    *v = GetCurrentProcessId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override NOTIMPL("ICoreWebView2::get_CanGoBack");
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override
      NOTIMPL("ICoreWebView2::get_CanGoForward");
  HRESULT STDMETHODCALLTYPE GoBack() override NOTIMPL("ICoreWebView2::GoBack");
  HRESULT STDMETHODCALLTYPE GoForward() override NOTIMPL("ICoreWebView2::GoForward");
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override
      NOTIMPL("ICoreWebView2::GetDevToolsProtocolEventReceiver");
  HRESULT STDMETHODCALLTYPE Stop() override NOTIMPL("ICoreWebView2::Stop");
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return new_window_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    return new_window_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
      ICoreWebView2DocumentTitleChangedEventHandler* h, EventRegistrationToken* t) override {
    return title_changed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken t) override {
    return title_changed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = co_copy(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override
      NOTIMPL("ICoreWebView2::AddHostObjectToScript");
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override
      NOTIMPL("ICoreWebView2::RemoveHostObjectFromScript");
  // WebView2.idl 2593-2594: "Opens the DevTools window for the current
  // document in the WebView. Does nothing if run when the DevTools window
  // is already open."
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    BOOL enabled = FALSE;
    settings_->get_AreDevToolsEnabled(&enabled);
    log_event({{"kind", "devtools_opened"}, {"enabled", enabled != FALSE}});
    return closed_ ? kClosedError : S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2::add_ContainsFullScreenElementChanged");
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2::remove_ContainsFullScreenElementChanged");
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override
      NOTIMPL("ICoreWebView2::get_ContainsFullScreenElement");
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
    return resource_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return resource_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (!uri) return E_INVALIDARG;
    log_event({{"kind", "filter"}, {"uri", narrow(uri)}, {"context", static_cast<int>(context)}});
    filters_.push_back({uri, std::nullopt});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    if (!uri) return E_INVALIDARG;
    for (auto it = filters_.begin(); it != filters_.end(); ++it)
      if (it->uri == uri && !it->kinds) {
        filters_.erase(it);
        return S_OK;
      }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* h, EventRegistrationToken* t) override {
    return close_requested_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken t) override {
    return close_requested_.remove(t);
  }

  // ICoreWebView2_2 to _17: nothing the program uses.
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
      ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_2::add_WebResourceResponseReceived");
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_2::remove_WebResourceResponseReceived");
  HRESULT STDMETHODCALLTYPE
  NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override
      NOTIMPL("ICoreWebView2_2::NavigateWithWebResourceRequest");
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*,
                                                 EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_2::add_DOMContentLoaded");
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_2::remove_DOMContentLoaded");
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override
      NOTIMPL("ICoreWebView2_2::get_CookieManager");
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment**) override
      NOTIMPL("ICoreWebView2_2::get_Environment");
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override
      NOTIMPL("ICoreWebView2_3::TrySuspend");
  HRESULT STDMETHODCALLTYPE Resume() override NOTIMPL("ICoreWebView2_3::Resume");
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL*) override
      NOTIMPL("ICoreWebView2_3::get_IsSuspended");
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override
      NOTIMPL("ICoreWebView2_3::SetVirtualHostNameToFolderMapping");
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override
      NOTIMPL("ICoreWebView2_3::ClearVirtualHostNameToFolderMapping");
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*,
                                             EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_4::add_FrameCreated");
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_4::remove_FrameCreated");
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler*,
                                                 EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_4::add_DownloadStarting");
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_4::remove_DownloadStarting");
  HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(
      ICoreWebView2ClientCertificateRequestedEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_5::add_ClientCertificateRequested");
  HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_5::remove_ClientCertificateRequested");
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override
      NOTIMPL("ICoreWebView2_6::OpenTaskManagerWindow");
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                       ICoreWebView2PrintToPdfCompletedHandler*) override
      NOTIMPL("ICoreWebView2_7::PrintToPdf");
  HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler*,
                                               EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_8::add_IsMutedChanged");
  HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_8::remove_IsMutedChanged");
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL*) override NOTIMPL("ICoreWebView2_8::get_IsMuted");
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) override NOTIMPL("ICoreWebView2_8::put_IsMuted");
  HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(
      ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_8::add_IsDocumentPlayingAudioChanged");
  HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_8::remove_IsDocumentPlayingAudioChanged");
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL*) override
      NOTIMPL("ICoreWebView2_8::get_IsDocumentPlayingAudio");
  HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*,
      EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_9::add_IsDefaultDownloadDialogOpenChanged");
  HRESULT STDMETHODCALLTYPE
      remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_9::remove_IsDefaultDownloadDialogOpenChanged");
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL*) override
      NOTIMPL("ICoreWebView2_9::get_IsDefaultDownloadDialogOpen");
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override
      NOTIMPL("ICoreWebView2_9::OpenDefaultDownloadDialog");
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override
      NOTIMPL("ICoreWebView2_9::CloseDefaultDownloadDialog");
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*) override
      NOTIMPL("ICoreWebView2_9::get_DefaultDownloadDialogCornerAlignment");
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT) override
      NOTIMPL("ICoreWebView2_9::put_DefaultDownloadDialogCornerAlignment");
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT*) override
      NOTIMPL("ICoreWebView2_9::get_DefaultDownloadDialogMargin");
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) override
      NOTIMPL("ICoreWebView2_9::put_DefaultDownloadDialogMargin");
  HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(
      ICoreWebView2BasicAuthenticationRequestedEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_10::add_BasicAuthenticationRequested");
  HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_10::remove_BasicAuthenticationRequested");
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override
      NOTIMPL("ICoreWebView2_11::CallDevToolsProtocolMethodForSession");
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler*,
                                                     EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_11::add_ContextMenuRequested");
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_11::remove_ContextMenuRequested");
  HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(ICoreWebView2StatusBarTextChangedEventHandler*,
                                                     EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_12::add_StatusBarTextChanged");
  HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_12::remove_StatusBarTextChanged");
  HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR*) override
      NOTIMPL("ICoreWebView2_12::get_StatusBarText");
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile**) override
      NOTIMPL("ICoreWebView2_13::get_Profile");
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_14::add_ServerCertificateErrorDetected");
  HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_14::remove_ServerCertificateErrorDetected");
  HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(
      ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*) override
      NOTIMPL("ICoreWebView2_14::ClearServerCertificateErrorActions");
  HRESULT STDMETHODCALLTYPE add_FaviconChanged(ICoreWebView2FaviconChangedEventHandler*,
                                               EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_15::add_FaviconChanged");
  HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_15::remove_FaviconChanged");
  HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR*) override
      NOTIMPL("ICoreWebView2_15::get_FaviconUri");
  HRESULT STDMETHODCALLTYPE GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT,
                                       ICoreWebView2GetFaviconCompletedHandler*) override
      NOTIMPL("ICoreWebView2_15::GetFavicon");
  HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings*,
                                  ICoreWebView2PrintCompletedHandler*) override
      NOTIMPL("ICoreWebView2_16::Print");
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND) override
      NOTIMPL("ICoreWebView2_16::ShowPrintUI");
  HRESULT STDMETHODCALLTYPE PrintToPdfStream(
      ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfStreamCompletedHandler*) override
      NOTIMPL("ICoreWebView2_16::PrintToPdfStream");
  HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer*,
                                                     COREWEBVIEW2_SHARED_BUFFER_ACCESS,
                                                     LPCWSTR) override
      NOTIMPL("ICoreWebView2_17::PostSharedBufferToScript");

  // ICoreWebView2_18
  HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(
      ICoreWebView2LaunchingExternalUriSchemeEventHandler* h, EventRegistrationToken* t) override {
    if (closed_) return kClosedError;
    return launching_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken t) override {
    return launching_.remove(t);
  }

  // ICoreWebView2_19 to _21: nothing the program uses.
  HRESULT STDMETHODCALLTYPE
  get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*) override
      NOTIMPL("ICoreWebView2_19::get_MemoryUsageTargetLevel");
  HRESULT STDMETHODCALLTYPE
      put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL) override
      NOTIMPL("ICoreWebView2_19::put_MemoryUsageTargetLevel");
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32*) override NOTIMPL("ICoreWebView2_20::get_FrameId");
  HRESULT STDMETHODCALLTYPE
  ExecuteScriptWithResult(LPCWSTR, ICoreWebView2ExecuteScriptWithResultCompletedHandler*) override
      NOTIMPL("ICoreWebView2_21::ExecuteScriptWithResult");

  // ICoreWebView2_22: WebView2.idl 10370-10431. A filter for the request
  // sources named; "E_INVALIDARG if requestSourceKinds equals to zero".
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    if (!uri) return E_INVALIDARG;
    if (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) return E_INVALIDARG;
    log_event({{"kind", "filter"},
               {"uri", narrow(uri)},
               {"context", static_cast<int>(context)},
               {"source_kinds", static_cast<std::uint32_t>(kinds)}});
    filters_.push_back({uri, kinds});
    return S_OK;
  }
  // 10434-10438: "Returns E_INVALIDARG for a filter that was not added".
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    if (!uri) return E_INVALIDARG;
    for (auto it = filters_.begin(); it != filters_.end(); ++it)
      if (it->uri == uri && it->kinds == kinds) {
        filters_.erase(it);
        return S_OK;
      }
    return E_INVALIDARG;
  }

  // ICoreWebView2_23 to _27: nothing the program uses.
  HRESULT STDMETHODCALLTYPE
  PostWebMessageAsJsonWithAdditionalObjects(LPCWSTR, ICoreWebView2ObjectCollectionView*) override
      NOTIMPL("ICoreWebView2_23::PostWebMessageAsJsonWithAdditionalObjects");
  HRESULT STDMETHODCALLTYPE add_NotificationReceived(ICoreWebView2NotificationReceivedEventHandler*,
                                                     EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_24::add_NotificationReceived");
  HRESULT STDMETHODCALLTYPE remove_NotificationReceived(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_24::remove_NotificationReceived");
  HRESULT STDMETHODCALLTYPE add_SaveAsUIShowing(ICoreWebView2SaveAsUIShowingEventHandler*,
                                                EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_25::add_SaveAsUIShowing");
  HRESULT STDMETHODCALLTYPE remove_SaveAsUIShowing(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_25::remove_SaveAsUIShowing");
  HRESULT STDMETHODCALLTYPE ShowSaveAsUI(ICoreWebView2ShowSaveAsUICompletedHandler*) override
      NOTIMPL("ICoreWebView2_25::ShowSaveAsUI");
  HRESULT STDMETHODCALLTYPE add_SaveFileSecurityCheckStarting(
      ICoreWebView2SaveFileSecurityCheckStartingEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_26::add_SaveFileSecurityCheckStarting");
  HRESULT STDMETHODCALLTYPE remove_SaveFileSecurityCheckStarting(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_26::remove_SaveFileSecurityCheckStarting");
  HRESULT STDMETHODCALLTYPE add_ScreenCaptureStarting(
      ICoreWebView2ScreenCaptureStartingEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2_27::add_ScreenCaptureStarting");
  HRESULT STDMETHODCALLTYPE remove_ScreenCaptureStarting(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2_27::remove_ScreenCaptureStarting");

 private:
  // What a method of a closed view answers.
  static constexpr HRESULT kClosedError = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  int reloads_ = 0;
  int navigations_ = 0;
  Event<ICoreWebView2LaunchingExternalUriSchemeEventHandler> launching_;
  Settings* settings_ = nullptr;
  std::wstring source_ = L"about:blank";
  bool navigated_ = false;
  bool closed_ = false;
  bool page_asks_ = false;
  std::optional<std::wstring> question_for_;
  int scripts_added_ = 0;
  int scripts_completed_ = 0;
  UINT64 navigation_id_ = 0;
  // A filter, with the request sources it was added for; none: the older
  // call, with no sources named.
  struct Filter {
    std::wstring uri;
    std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> kinds;
  };
  std::vector<Filter> filters_;
  Event<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Event<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
  std::optional<std::wstring> frame_;  // the one child frame's address, if any
  Event<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  Event<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Event<ICoreWebView2SourceChangedEventHandler> source_changed_;
  Event<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Event<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
  Event<ICoreWebView2WebResourceRequestedEventHandler> resource_;
  Event<ICoreWebView2DocumentTitleChangedEventHandler> title_changed_;
  Event<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Event<ICoreWebView2WindowCloseRequestedEventHandler> close_requested_;
};

// ---- the controller ---------------------------------------------------------

json rect_json(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

class Controller final : public Object<ICoreWebView2Controller> {
 public:
  explicit Controller(HWND parent) : Object(IID_ICoreWebView2Controller), parent_(parent) {
    view_ = new WebView;
    the_view = view_;
  }
  ~Controller() override {
    if (the_view == view_) the_view = nullptr;
    view_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    if (v != visible_) log_event({{"kind", "visible"}, {"value", v != 0}});
    visible_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* v) override {
    if (!v) return E_POINTER;
    *v = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT v) override {
    bounds_ = v;
    log_event({{"kind", "bounds"}, {"rect", rect_json(v)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* v) override {
    if (!v) return E_POINTER;
    *v = 1.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override
      NOTIMPL("ICoreWebView2Controller::put_ZoomFactor");
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2Controller::add_ZoomFactorChanged");
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2Controller::remove_ZoomFactorChanged");
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT v, double zoom) override {
    bounds_ = v;
    log_event({{"kind", "bounds"}, {"rect", rect_json(v)}, {"zoom", zoom}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2Controller::add_MoveFocusRequested");
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2Controller::remove_MoveFocusRequested");
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2Controller::add_GotFocus");
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2Controller::remove_GotFocus");
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2Controller::add_LostFocus");
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2Controller::remove_LostFocus");
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2Controller::add_AcceleratorKeyPressed");
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2Controller::remove_AcceleratorKeyPressed");
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* v) override {
    if (!v) return E_POINTER;
    *v = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND v) override {
    parent_ = v;
    log_event({{"kind", "parent_window"}, {"hwnd", pointer_value(v)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    log_event({{"kind", "controller_closed"}});
    ++controllers_closed;
    view_->closed();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
    if (!v) return E_POINTER;
    view_->AddRef();
    *v = view_;
    return S_OK;
  }

 private:
  HWND parent_;
  WebView* view_;
  BOOL visible_ = TRUE;
  RECT bounds_{};
};

// ---- the script -------------------------------------------------------------

struct Player {
  std::size_t next = 0;
  std::function<bool()> waiting;  // true when the wait is over
  ULONGLONG started = 0;
};
Player player;

std::wstring wide_member(const json& step, const char* name) {
  auto it = step.find(name);
  return it != step.end() && it->is_string() ? widen(it->get<std::string>()) : std::wstring();
}

// ---- a hung page: the script's side -------------------------------------------
// WebView2.idl 1016-1017: "The ProcessFailed event will continue to be
// raised every few seconds until the renderer process has become responsive
// again": reported now and every second after, whatever the program does,
// until a "page_answers" step (or the view's end). A hung renderer runs no
// script meanwhile; what it was given runs once it answers.
// The step waits until `reports` reports have been made (1).
void play_hang(WebView* view, int reports) {
  const int serial = view->serial;
  view->hung = true;
  view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  auto next = std::make_shared<ULONGLONG>(GetTickCount64() + 1000);
  auto made = std::make_shared<int>(1);
  player.waiting = [made, reports] { return *made >= reports; };
  hang_tick = [serial, next, made] {
    if (!the_view || the_view->serial != serial || !the_view->hung || the_view->is_closed()) {
      hang_tick = nullptr;
      return;
    }
    if (GetTickCount64() < *next) return;
    *next = GetTickCount64() + 1000;
    ++*made;
    the_view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  };
}

void page_answers() {
  if (!the_view) return;
  the_view->hung = false;
  auto held = std::move(the_view->held_scripts);
  the_view->held_scripts.clear();
  for (auto& run : held) later(std::move(run));
  log_event({{"kind", "page_answers"}, {"scripts_run", held.size()}});
}

// The window's own buttons (the program's, not the page's), by their text.
std::vector<HWND> own_buttons(const std::string& text = {}) {
  struct Found {
    std::wstring want;
    std::vector<HWND> buttons;
  } found{widen(text), {}};
  EnumChildWindows(
      the_parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Found*>(p);
        wchar_t cls[32] = {}, label[256] = {};
        GetClassNameW(w, cls, 32);
        GetWindowTextW(w, label, 256);
        if (lstrcmpiW(cls, L"Button") == 0 && IsWindowVisible(w) &&
            (f->want.empty() || f->want == label))
          f->buttons.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.buttons;
}

void look() {
  json texts = json::array();
  for (HWND b : own_buttons()) {
    wchar_t label[256] = {};
    GetWindowTextW(b, label, 256);
    texts.push_back(narrow(label));
  }
  log_event({{"kind", "own_buttons"}, {"texts", texts}});
}

// A click on the button, as the user's: BM_CLICK sends its BN_CLICKED.
void press(const std::string& text) {
  auto buttons = own_buttons(text);
  log_event({{"kind", "pressed"}, {"button", text}, {"found", !buttons.empty()}});
  if (!buttons.empty()) SendMessageW(buttons[0], BM_CLICK, 0, 0);
  // What the click queued runs before the next step.
  player.waiting = [] { return true; };
}

// ---- process failures: the script's side ---------------------------------------
//   {"do": "process_failed", "kind": "render_exited" | "render_unresponsive" |
//    "browser_exited", "engine_restarts": B (default true)}
// The step waits for the program's recovery (a reload, or a new view that
// has navigated) within a bound; an unresponsive renderer is reported again
// every second until the program reloads.
void play_process_failure(const json& step) {
  const std::string kind = step.value("kind", "");
  WebView* view = the_view;
  const int serial = view->serial, reloads = view->reloads() + view->navigations();
  // Still the view that failed (its pointer alone cannot tell).
  auto same = [serial] { return the_view && the_view->serial == serial; };
  const ULONGLONG until = GetTickCount64() + 15000;
  if (kind == "browser_exited") {
    if (!step.value("engine_restarts", true)) environment_error = E_FAIL;
    const int closed_before = controllers_closed;
    ICoreWebView2Environment* old = the_environment;
    if (old) old->AddRef();
    view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    // WebView2.idl 7981-7985: BrowserProcessExited comes once the engine's
    // processes have ended "after all resources have been released
    // (including the user data folder)": here, once the program has
    // closed the old controller, and a tick later.
    exit_tick = [closed_before, old] {
      if (controllers_closed <= closed_before) return;
      exit_tick = [old] {
        exit_tick = nullptr;
        raise_browser_exited(old);
        if (old) old->Release();
      };
    };
    const int failed_before = environments_failed;
    auto seen = std::make_shared<bool>(false);
    player.waiting = [same, until, failed_before, seen] {
      if (the_view && !same() && the_view->navigated()) return true;
      // An engine that cannot start again: what the program does then,
      // once its wait for the engine has had the answer (a tick later).
      if (environments_failed > failed_before) return std::exchange(*seen, true);
      if (GetTickCount64() < until) return false;
      wait_expired("a new web view that has navigated");
      return true;
    };
  } else if (kind == "render_exited") {
    view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    player.waiting = [view, same, reloads, until] {
      if (!same() || view->reloads() + view->navigations() > reloads) return true;
      if (GetTickCount64() < until) return false;
      wait_expired("a reload of the page, or a page in its place");
      return true;
    };
  } else if (kind == "render_unresponsive") {
    play_hang(view, step.value("reports", 1));
  } else {
    log_event({{"kind", "bad_step"}, {"step_text", step.dump()}});
  }
}

// ---- same-document navigations and frames: the script's side --------------
//   {"do": "same_document", "uri": U, "how": "push_state" | "fragment"}
//       the page moves to U within its document
//   {"do": "frame", "uri": U}     the top document's child frame asks for U;
//       a request step with "from": "frame" is then the frame's
//   {"do": "await", "answer": ID, "wait": ms}
//       waits for the page's answer under call id ID, made since any earlier
//       step, at most ms (10000)
void await_answer(const json& step) {
  const json id = step.value("answer", json());
  const ULONGLONG until = GetTickCount64() + step.value("wait", 10000);
  player.waiting = [id, until] {
    if (std::find(answered.begin(), answered.end(), id) != answered.end()) return true;
    if (GetTickCount64() < until) return false;
    wait_expired("the answer to call " + id.dump());
    return true;
  };
}

// {"do": "page_asks"}: the shown page's beforeunload asks from now on.
// {"do": "answer", "leave": B}: the user answers its question, once one is
// up (at most 10 s waited for).
void play_beforeunload(const json& step) {
  if (step.value("do", "") == "page_asks") {
    the_view->page_asks();
    return;
  }
  const bool leave = step.value("leave", false);
  const ULONGLONG until = GetTickCount64() + 10000;
  WebView* view = the_view;
  player.waiting = [view, leave, until] {
    if (!view->question_up() && GetTickCount64() < until) return false;
    if (!view->question_up()) wait_expired("the page's question");
    view->answer(leave);
    return true;
  };
}

void play_page_step(const json& step) {
  const std::string what = step.value("do", "");
  if (what == "same_document") {
    the_view->same_document(wide_member(step, "uri"));
    log_event({{"kind", "same_document"},
               {"uri", step.value("uri", "")},
               {"how", step.value("how", "push_state")}});
  } else {
    the_view->navigate_frame(wide_member(step, "uri"));
  }
  // What the program posted to its own loop in the handler runs first.
  player.waiting = [] { return true; };
}

void play_step(const json& step) {
  const std::string what = step.value("do", "");
  if (!the_view && what != "look" && what != "press" && what != "close") {
    log_event({{"kind", "no_view"}, {"step_text", step.dump()}});
    return;
  }
  if (what == "navigate") {
    the_view->start_navigation(wide_member(step, "uri"), true, step.value("user", true),
                               step.value("redirected", false));
    // The next step waits for the next tick, so what the program handed its
    // own loop in the handler (a hand-off) is done under this step.
    player.waiting = [] { return true; };
  } else if (what == "new_window") {
    the_view->request_window(wide_member(step, "uri"));
  } else if (what == "document") {
    the_view->show(wide_member(step, "uri"));
    log_event({{"kind", "document"}, {"uri", step.value("uri", "")}});
  } else if (what == "message") {
    std::optional<std::wstring> as_string;
    std::wstring as_json;
    if (step.contains("string")) {
      const std::string text = step["string"].get<std::string>();
      as_string = widen(text);
      as_json = widen(json(text).dump());
    } else {
      as_json = widen(step.value("json", "null"));
    }
    const int replies = reply_count, scripts = scripts_run;
    const std::size_t answers = answered.size();
    the_view->deliver_message(wide_member(step, "source"), as_json, as_string);
    if (!step.value("answered", true)) return;
    const json id = step.value("answer", json());
    const int events = step.value("events", 0);
    const ULONGLONG until = GetTickCount64() + step.value("wait", 10000);
    player.waiting = [replies, scripts, answers, id, events, until] {
      bool got = id.is_null() ? reply_count > replies
                              : std::find(answered.begin() + static_cast<std::ptrdiff_t>(answers),
                                          answered.end(), id) != answered.end();
      got = got && scripts_run - scripts >= events;
      if (got) return true;
      if (GetTickCount64() < until) return false;
      wait_expired((id.is_null() ? std::string("an answer") : "the answer to call " + id.dump()) +
                   (events ? " and " + std::to_string(events) + " event script(s)" : ""));
      return true;
    };
  } else if (what == "request") {
    std::wstring method = wide_member(step, "method");
    const std::string fault = step.value("fail", "");
    if (fault == "response") failing_responses = step.value("times", 1);
    const std::string from = step.value("from", "top");
    // A frame's request needs a frame: one the program did not let load
    // makes none.
    if (from == "frame" && !the_view->frame()) {
      log_event({{"kind", "response"}, {"uri", step.value("uri", "")}, {"no_frame", true}});
      return;
    }
    ResourceArgs* args = the_view->request_resource(
        wide_member(step, "uri"), method.empty() ? L"GET" : method, fault == "uri", from);
    if (!args) return;
    const std::string uri = step.value("uri", "");
    const ULONGLONG until = GetTickCount64() + 10000;
    if (method.empty()) method = L"GET";
    player.waiting = [args, uri, method, until] {
      if (args->deferral && !args->deferral->completed) {
        if (GetTickCount64() < until) return false;
        wait_expired("the deferred response to " + uri);
      }
      json line{{"kind", "response"},
                {"uri", uri},
                {"method", narrow(method.c_str())},
                {"filtered", true}};
      line["deferred"] = args->deferral != nullptr;
      line["completed"] = !args->deferral || args->deferral->completed;
      line["response"] = args->response != nullptr;
      // WebView2.idl 6730-6731: "If this object is set, the web resource
      // request is completed with the specified response"; with none it
      // goes on as any request does, to the network under this name.
      line["to_network"] = args->response == nullptr;
      if (args->response) line.update(static_cast<Response*>(args->response)->describe());
      log_event(line);
      args->Release();
      return true;
    };
  } else if (what == "await") {
    await_answer(step);
  } else if (what == "same_document" || what == "frame") {
    play_page_step(step);
  } else if (what == "resize") {
    RECT want{0, 0, step.value("width", 800), step.value("height", 600)};
    AdjustWindowRectEx(&want, static_cast<DWORD>(GetWindowLongPtrW(the_parent, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(the_parent, GWL_EXSTYLE)));
    SetWindowPos(the_parent, nullptr, 0, 0, want.right - want.left, want.bottom - want.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(the_parent, &client);
    log_event({{"kind", "resized"}, {"client", rect_json(client)}});
  } else if (what == "process_failed") {
    play_process_failure(step);
  } else if (what == "page_answers") {
    page_answers();
  } else if (what == "failed_load") {
    the_view->failed_load(wide_member(step, "uri"),
                          static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(step.value("status", 0)));
    player.waiting = [] { return true; };
  } else if (what == "press") {
    press(step.value("button", ""));
  } else if (what == "look") {
    look();
  } else if (what == "launch") {
    the_view->launch(wide_member(step, "uri"), step.value("frame", false),
                     wide_member(step, "origin"), step.value("user", true));
    player.waiting = [] { return true; };  // what the handler posted runs first
  } else if (what == "close") {
    log_event({{"kind", "close_sent"}});
    PostMessageW(the_parent, WM_CLOSE, 0, 0);
  } else if (what == "page_asks" || what == "answer") {
    play_beforeunload(step);
  } else {
    log_event({{"kind", "bad_step"}, {"step_text", step.dump()}});
  }
}

// Plays the script once the program's first navigation has been answered;
// once started, on with no web view too (one that could not be made
// again), where only the window's own steps play.
bool play() {
  if (!the_view && player.started == 0) return false;
  if (player.waiting) {
    if (!player.waiting()) return true;
    player.waiting = nullptr;
  }
  if (player.started == 0) {
    // A program that never navigates still gets its script, and its close.
    static const ULONGLONG given_up = GetTickCount64() + 30000;
    if (!the_view->navigated() && GetTickCount64() < given_up) return true;
    if (!the_view->navigated()) log_event({{"kind", "no_navigate"}});
    player.started = GetTickCount64();
    return true;  // one more tick: the program's own navigation comes first
  }
  const json& steps = the_script["steps"];
  while (player.next < steps.size() && !player.waiting) {
    current_step = static_cast<int>(player.next);
    play_step(steps[player.next++]);
  }
  if (player.next >= steps.size() && !player.waiting) {
    script_tick = nullptr;
    return false;
  }
  return true;
}

void load_script() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  std::wstring path = setting(L"VELMORA_STANDIN_SCRIPT");
  if (path.empty()) return;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    log_event({{"kind", "bad_script"}, {"why", "cannot be opened"}});
    return;
  }
  std::string text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  CloseHandle(f);
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object() || (doc.contains("steps") && !doc["steps"].is_array())) {
    log_event({{"kind", "bad_script"}, {"why", "not a script"}});
    return;
  }
  if (!doc.contains("steps")) doc["steps"] = json::array();
  the_script = std::move(doc);
}

// ---- the program's ShellExecuteExW, watched ---------------------------------

using ShellExecuteFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
ShellExecuteFn real_shell_execute = nullptr;

// A handle on `process` in the test's own process (VELMORA_STANDIN_WAITER
// names it), so that the test can wait for the process to end.
std::optional<std::uintptr_t> handle_for_test(HANDLE process) {
  static HANDLE test = [] {
    const std::wstring pid = setting(L"VELMORA_STANDIN_WAITER");
    return pid.empty()
               ? nullptr
               : OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(std::stoul(pid)));
  }();
  HANDLE copy = nullptr;
  if (!test || !DuplicateHandle(GetCurrentProcess(), process, test, &copy,
                                SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0))
    return std::nullopt;
  return reinterpret_cast<std::uintptr_t>(copy);
}

BOOL WINAPI watched_shell_execute(SHELLEXECUTEINFOW* info) {
  json line{{"kind", "shell_execute"}, {"ui_thread", on_ui_thread()}};
  if (info) {
    line["cbSize"] = info->cbSize;
    line["fMask"] = info->fMask;
    line["hwnd"] = pointer_value(info->hwnd);
    line["lpVerb"] = text_or_null(info->lpVerb);
    line["lpFile"] = text_or_null(info->lpFile);
    line["lpParameters"] = text_or_null(info->lpParameters);
    line["lpDirectory"] = text_or_null(info->lpDirectory);
    line["nShow"] = info->nShow;
    line["hInstApp"] = pointer_value(info->hInstApp);
    line["lpIDList"] = pointer_value(info->lpIDList);
    line["lpClass"] = text_or_null(info->lpClass);
    line["hkeyClass"] = pointer_value(info->hkeyClass);
    line["dwHotKey"] = info->dwHotKey;
    line["hIcon"] = pointer_value(info->hIcon);
    line["hProcess"] = pointer_value(info->hProcess);
  }
  // The started process is kept long enough to hand the test a handle on
  // it; the program gets back the fields as it asked for them.
  const ULONG asked_mask = info ? info->fMask : 0;
  if (info) info->fMask |= SEE_MASK_NOCLOSEPROCESS;
  BOOL ok = real_shell_execute(info);
  DWORD error = GetLastError();
  line["result"] = ok != FALSE;
  if (info) {
    if (info->hProcess) {
      if (auto handle = handle_for_test(info->hProcess)) line["handler"] = *handle;
      CloseHandle(info->hProcess);
    }
    info->hProcess = nullptr;
    info->fMask = asked_mask;
  }
  log_event(line);
  SetLastError(error);
  return ok;
}

using DebugOutputFn = void(WINAPI*)(LPCWSTR);
DebugOutputFn real_debug_output = nullptr;

// The program's debug channel, line by line, under the step it came in.
void WINAPI watched_debug_output(LPCWSTR text) {
  log_event({{"kind", "debug"}, {"text", text_or_null(text)}});
  real_debug_output(text);
}

// Points the program's import of `name` from `dll` at `watcher`; the real
// function, or null when the program does not import it.
void* watch_import(const char* dll, const char* name, void* watcher) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return nullptr;
  void* real = nullptr;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name;
       ++d) {
    if (lstrcmpiA(reinterpret_cast<char*>(base + d->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<char*>(by_name->Name), name) != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old))
        continue;
      real = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(watcher);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
    }
  }
  return real;
}

bool watch_shell_execute() {
  real_shell_execute = reinterpret_cast<ShellExecuteFn>(watch_import(
      "shell32.dll", "ShellExecuteExW", reinterpret_cast<void*>(&watched_shell_execute)));
  return real_shell_execute != nullptr;
}

bool watch_debug_output() {
  real_debug_output = reinterpret_cast<DebugOutputFn>(watch_import(
      "kernel32.dll", "OutputDebugStringW", reinterpret_cast<void*>(&watched_debug_output)));
  return real_debug_output != nullptr;
}

// ---- the environment --------------------------------------------------------

// The size and first pixel of the window's icon of that kind, or null.
json icon_json(HWND window, WPARAM kind) {
  auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, kind, 0));
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return nullptr;
  json out;
  BITMAP bm{};
  if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm))
    out = {{"width", bm.bmWidth}, {"height", bm.bmHeight}, {"bits", bm.bmBitsPixel}};
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return out;
}

class ExitedArgs final : public Object<ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  ExitedArgs() : Object(IID_ICoreWebView2BrowserProcessExitedEventArgs) {}
  HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* v) override {
    if (!v) return E_POINTER;
    *v = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* v) override {
    if (!v) return E_POINTER;
    *v = GetCurrentProcessId();
    return S_OK;
  }
};

// Up to ICoreWebView2Environment5, for BrowserProcessExited (WebView2.idl
// 7976-8028); the script's "browser_exited_event": false plays an older
// runtime without it.
class Environment final : public Object<ICoreWebView2Environment5> {
 public:
  Environment() : Object(IID_ICoreWebView2Environment) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    static const IID* const kVersions[] = {
        &IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3,
        &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5};
    if (out && the_script.value("browser_exited_event", true))
      for (const IID* iid : kVersions)
        if (IsEqualIID(riid, *iid)) {
          *out = static_cast<ICoreWebView2Environment5*>(this);
          AddRef();
          return S_OK;
        }
    return Object::QueryInterface(riid, out);
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                     ICoreWebView2WebResourceRequest**) override
      NOTIMPL("ICoreWebView2Environment2::CreateWebResourceRequest");
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override
      NOTIMPL("ICoreWebView2Environment3::CreateCoreWebView2CompositionController");
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override
      NOTIMPL("ICoreWebView2Environment3::CreateCoreWebView2PointerInfo");
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override
      NOTIMPL("ICoreWebView2Environment4::GetAutomationProviderForWindow");
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
      ICoreWebView2BrowserProcessExitedEventHandler* h, EventRegistrationToken* t) override {
    return exited_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken t) override {
    return exited_.remove(t);
  }
  void browser_exited() {
    auto* args = new ExitedArgs;
    int told = exited_.raise(static_cast<ICoreWebView2Environment*>(this),
                             static_cast<ICoreWebView2BrowserProcessExitedEventArgs*>(args));
    args->Release();
    log_event({{"kind", "browser_process_exited"}, {"handlers", told}});
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    wchar_t name[64] = {};
    GetClassNameW(parent, name, 64);
    RECT client{};
    GetClientRect(parent, &client);
    log_event({{"kind", "controller"},
               {"parent_class", narrow(name)},
               {"parent_client", rect_json(client)},
               {"parent_visible", IsWindowVisible(parent) != FALSE},
               {"icon_big", icon_json(parent, ICON_BIG)},
               {"icon_small", icon_json(parent, ICON_SMALL)}});
    ui_thread = GetCurrentThreadId();
    the_parent = parent;
    handler->AddRef();
    later([handler, parent] {
      auto* controller = new Controller(parent);
      script_tick = play;
      handler->Invoke(S_OK, controller);
      handler->Release();
      controller->Release();  // the program holds its own
    });
    start_ticking();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (failing_responses > 0) {
      --failing_responses;
      log_event({{"kind", "response_refused"}, {"status", status}});
      return E_OUTOFMEMORY;
    }
    *out = new Response(content, status, reason, headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = co_copy(widen(the_script.value("runtime", "1.0.2903.40")));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override
      NOTIMPL("ICoreWebView2Environment::add_NewBrowserVersionAvailable");
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override
      NOTIMPL("ICoreWebView2Environment::remove_NewBrowserVersionAvailable");

 private:
  Event<ICoreWebView2BrowserProcessExitedEventHandler> exited_;
};

void raise_browser_exited(ICoreWebView2Environment* environment) {
  if (environment) static_cast<Environment*>(environment)->browser_exited();
}

json options_json(ICoreWebView2EnvironmentOptions* options) {
  if (!options) return nullptr;
  json out = json::object();
  auto text = [&](const char* name,
                  HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR v = nullptr;
    if (SUCCEEDED((options->*get)(&v))) out[name] = text_or_null(v);
    CoTaskMemFree(v);
  };
  text("AdditionalBrowserArguments",
       &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
  text("Language", &ICoreWebView2EnvironmentOptions::get_Language);
  text("TargetCompatibleBrowserVersion",
       &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
  return out;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  load_script();
  if (!version) return E_POINTER;
  *version = nullptr;
  log_event({{"kind", "version_asked"}, {"browser_folder", text_or_null(browser_folder)}});
  const auto it = the_script.find("runtime");
  if (it != the_script.end() && it->is_null()) return S_OK;  // no runtime: no version
  if (it != the_script.end() && *it == "file-not-found")
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *version = co_copy(widen(the_script.value("runtime", "1.0.2903.40")));
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  load_script();
  static const bool watching = watch_shell_execute();
  static const bool watching_debug = watch_debug_output();
  log_event({{"kind", "environment"},
             {"browser_folder", text_or_null(browser_folder)},
             {"data_folder", text_or_null(data_folder)},
             {"options", options_json(options)},
             {"watching_shell_execute", watching},
             {"watching_debug_output", watching_debug}});
  if (!handler) return E_POINTER;
  // A failure the script asks for (standin_startup.cpp).
  if (auto failed = scripted_environment_failure(handler, data_folder)) return *failed;
  handler->AddRef();
  if (the_script.value("environment", "") == "never") return S_OK;  // kept, never called
  later([handler] {
    // After the engine's process has gone, a new environment is a new
    // engine; the script may say it cannot start.
    if (FAILED(environment_error)) {
      log_event({{"kind", "environment_failed"}});
      ++environments_failed;
      handler->Invoke(environment_error, nullptr);
      handler->Release();
      return;
    }
    if (the_environment) the_environment->Release();
    the_environment = new Environment;
    handler->Invoke(S_OK, the_environment);
    handler->Release();
  });
  start_ticking();
  return S_OK;
}
