#pragma once

// The stand-in's part for the program's start: what it does before any
// window exists (standin_startup.cpp).

#include <optional>

#include "shell/win32/webview2.h"

// The failure the script gives environment creation, or the data folder
// `data_folder` meets, if any: returned at once, or S_OK when the handler is
// to get it later.
std::optional<HRESULT> scripted_environment_failure(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, PCWSTR data_folder);
