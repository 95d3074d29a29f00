#pragma once

// The WebView2 SDK header, as the MinGW toolchain can take it. The SDK
// defines each interface's IID (IID_ICoreWebView2...) itself; we compare
// against those rather than __uuidof, which GCC would need spelled out.

#include <objbase.h>
#include <windows.h>

#include <WebView2.h>
