#pragma once

// What the Linux window says to the user in its own pages, dialogs and
// notices, where the engine on Windows would speak for itself: in English,
// the key of each text in the catalogues (po/). Shown through
// shell::i18n::tr, in the user's language.

#include "shell/i18n.h"

namespace shell::gtk::user_texts {

using i18n::tr_later;

// ---- keys, find bar, downloads ----

inline constexpr const char* kFindPlaceholder = tr_later("Find in page");
inline constexpr const char* kFindPrevious = tr_later("Previous match");
inline constexpr const char* kFindNext = tr_later("Next match");
// %u: how many times the text is on the page.
inline constexpr const char* kFindMatches = tr_later("Matches: %u");
inline constexpr const char* kFindNoMatches = tr_later("No matches");

// %s: the file's name, then the folder it was saved in. The isolates keep a
// name in another script from reordering the sentence around it.
inline constexpr const char* kDownloadSaved =
    tr_later("Downloaded “\u2068%s\u2069” to \u2068%s\u2069");
// %s: the name the page gave the file.
inline constexpr const char* kDownloadFailed = tr_later("Could not download “\u2068%s\u2069”");
inline constexpr const char* kShowInFolder = tr_later("Show in folder");
inline constexpr const char* kCloseNotice = tr_later("Close");

// ---- permission prompts and notifications ----

inline constexpr const char* kPermissionTitle = tr_later("Permission request");
// The site's host, then what it asks for.
inline constexpr const char* kPermissionQuestion = tr_later("The site %s wants to %s.");
inline constexpr const char* kPermissionNotifications = tr_later("send you notifications");
inline constexpr const char* kPermissionLocation = tr_later("know your location");
inline constexpr const char* kPermissionCamera = tr_later("use your camera");
inline constexpr const char* kPermissionMicrophone = tr_later("use your microphone");
inline constexpr const char* kPermissionCameraAndMicrophone =
    tr_later("use your camera and microphone");
inline constexpr const char* kPermissionClipboardRead =
    tr_later("read what you copied to the clipboard");
inline constexpr const char* kPermissionAllow = tr_later("Allow");
inline constexpr const char* kPermissionBlock = tr_later("Block");
// The context menu's entry that forgets every answer given to sites.
inline constexpr const char* kForgetPermissions = tr_later("Forget site permissions");

}  // namespace shell::gtk::user_texts
