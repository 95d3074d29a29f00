#pragma once

// The little of COM the backend needs without WRL: an owning interface
// pointer and completion/event handlers that forward Invoke to a function.

#include <functional>
#include <utility>

#include "shell/win32/webview2.h"

namespace shell::win32 {

// Owns one reference to a COM object.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComRef() { reset(); }

  // Adds a reference of its own to `p`.
  static ComRef retain(T* p) {
    ComRef r;
    r.p_ = p;
    if (p) p->AddRef();
    return r;
  }

  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // For out-parameters: the slot to fill, emptied first.
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  // The same object's interface `U`, or nothing when it has none.
  template <class U>
  ComRef<U> query(REFIID iid) const {
    ComRef<U> r;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(r.put()));
    return r;
  }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// An object implementing one of the SDK's two-argument handler interfaces
// (completion handlers and event handlers all have that shape).
template <class Interface, class A, class B>
class Handler final : public Interface {
 public:
  using Fn = std::function<HRESULT(A, B)>;

  // A new handler with one reference, which the ComRef takes.
  static ComRef<Interface> make(REFIID iid, Fn fn) {
    ComRef<Interface> ref;
    *ref.put() = new Handler(iid, std::move(fn));
    return ref;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override { return fn_ ? fn_(a, b) : S_OK; }

 private:
  Handler(REFIID iid, Fn fn) : iid_(iid), fn_(std::move(fn)) {}
  ~Handler() = default;

  IID iid_;
  Fn fn_;
  LONG refs_ = 1;
};

using EnvironmentCompleted = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    HRESULT, ICoreWebView2Controller*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationCompletedEventArgs*>;
using ContentLoading = Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                               ICoreWebView2ContentLoadingEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;

using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptExecuted = Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using WebMessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebMessageReceivedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                              ICoreWebView2ProcessFailedEventArgs*>;
using LaunchingExternalUriScheme =
    Handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler, ICoreWebView2*,
            ICoreWebView2LaunchingExternalUriSchemeEventArgs*>;
using BrowserProcessExited =
    Handler<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
            ICoreWebView2BrowserProcessExitedEventArgs*>;
using SourceChanged = Handler<ICoreWebView2SourceChangedEventHandler, ICoreWebView2*,
                              ICoreWebView2SourceChangedEventArgs*>;
using WebResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>;

}  // namespace shell::win32
