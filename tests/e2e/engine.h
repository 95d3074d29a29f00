#pragma once

// Driving pages of the real engine from a test: run a script function in a
// web view and get its result as text.

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

namespace e2e {

using Done = std::function<void(std::string)>;

// Runs `body` as an async function of the page (awaiting what it returns)
// with the string argument `calls`; `done` gets the result as text, or
// "script failed: " and the error.
inline void call_js(WebKitWebView* view, const std::string& body, const std::string& calls,
                    Done done) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "calls", g_variant_new_string(calls.c_str()));
  auto* cb = new Done(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* r, gpointer p) {
        std::unique_ptr<Done> cb(static_cast<Done*>(p));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), r, &error);
        std::string text;
        if (value) {
          char* s = jsc_value_to_string(value);
          text = s ? s : "";
          g_free(s);
          g_object_unref(value);
        } else {
          text = std::string("script failed: ") + error->message;
          g_error_free(error);
        }
        (*cb)(text);
      },
      cb);
}

}  // namespace e2e
