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

// ---- the error page and recovery ----

// The page's title after the product's name, and its button.
inline constexpr const char* kErrorTitle = tr_later("Could not open the application");
inline constexpr const char* kRetry = tr_later("Retry");
inline constexpr const char* kRetriesByItself =
    tr_later("It will try again by itself when the network is back.");

// What failed, one sentence each.
inline constexpr const char* kNoNetwork =
    tr_later("There is no network connection. Check your connection, then try again.");
inline constexpr const char* kHostNotFound = tr_later(
    "The application's server could not be found. Check your internet connection or try again in a "
    "moment.");
inline constexpr const char* kRefused = tr_later(
    "The application's server refused the connection; it may be down for a while. Try again in a "
    "moment.");
inline constexpr const char* kTimedOut =
    tr_later("The application's server did not answer in time. Try again.");
inline constexpr const char* kCertificate = tr_later(
    "The security certificate of the application's server could not be verified, so it was not "
    "opened, to keep your data safe.");
inline constexpr const char* kProcessEnded =
    tr_later("The page stopped working twice in a short time, so it was not reloaded by itself.");
inline constexpr const char* kOtherFailure =
    tr_later("The application could not be loaded because of a connection error.");

// Why the page's process ended, in the place of the engine's own text.
inline constexpr const char* kProcessCrashed = tr_later("The page's display process crashed.");
inline constexpr const char* kProcessOutOfMemory = tr_later("The page went over its memory limit.");
inline constexpr const char* kProcessTerminated = tr_later("The page's display process was ended.");

}  // namespace shell::gtk::user_texts
