#pragma once

// What the Linux window says to the user in its own pages, dialogs and
// notices, where the engine on Windows would speak for itself. In the start
// page's language (Arabic, right to left), in one place.

namespace shell::gtk::user_texts {

// ---- keys, find bar, downloads ----

inline constexpr const char* kFindPlaceholder = "ابحث في الصفحة";
inline constexpr const char* kFindPrevious = "السابق";
inline constexpr const char* kFindNext = "التالي";
// %u: how many times the text is on the page.
inline constexpr const char* kFindMatches = "عدد النتائج: %u";
inline constexpr const char* kFindNoMatches = "لا توجد نتائج";

// %s: the file's name, then the folder it was saved in. The isolates keep a
// name in another script from reordering the sentence around it.
inline constexpr const char* kDownloadSaved = "تم تنزيل «\u2068%s\u2069» إلى المجلد \u2068%s\u2069";
// %s: the name the page gave the file.
inline constexpr const char* kDownloadFailed = "تعذّر تنزيل «\u2068%s\u2069»";
inline constexpr const char* kShowInFolder = "إظهار في المجلد";
inline constexpr const char* kCloseNotice = "إغلاق";

// ---- permission prompts and notifications ----

// ---- the error page and recovery ----

}  // namespace shell::gtk::user_texts
