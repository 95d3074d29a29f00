#pragma once

// The rules the WebView2 backend applies around the shared code, kept apart
// from COM so that they can be tested on their own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.h"
#include "shell/local/local.h"

namespace shell::win32 {

// WebView2 runs document-creation scripts in every frame; ours belong to the
// top document only, as on the other platforms.
std::string top_document_only(std::string_view script);

// The shared list of document scripts as WebView2 takes them: it has no
// isolated worlds, so every script runs in the page's, and the frame rule
// is carried by each script itself.
std::vector<std::string> document_scripts(const std::vector<DocumentScript>& scripts);

// The bridge's relay for WebView2: page calls go out through
// window.chrome.webview.postMessage, answers come back as string messages.
// Call ids carry a number drawn per document, so an answer meant for an
// earlier document at the same address settles nothing in this one.
std::string_view relay_script();

// The address of a request on the local origin's http form, rewritten into
// the local scheme's own form; nothing when the request is for elsewhere.
std::optional<std::string> local_request_url(std::string_view request_uri);

// The filter under which the engine hands us the local origin's requests.
std::string local_request_filter();

// The reason phrase for a status, as the response line would carry it.
std::string_view reason_phrase(int status);

// A response's headers as CreateWebResourceResponse takes them, "the raw
// response header string delimited by newline" (WebView2.idl): one
// "Name: value" per line, lines joined by LF. A header whose name or value
// could break that form is left out.
std::string response_headers(const local::Response& response);

}  // namespace shell::win32
