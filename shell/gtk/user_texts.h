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

inline constexpr const char* kPermissionTitle = "طلب إذن";
// The site's host, then what it asks for.
inline constexpr const char* kPermissionQuestion = "يريد الموقع %s %s.";
inline constexpr const char* kPermissionNotifications = "أن يرسل إليك إشعارات";
inline constexpr const char* kPermissionLocation = "أن يعرف موقعك الجغرافي";
inline constexpr const char* kPermissionCamera = "أن يستخدم الكاميرا";
inline constexpr const char* kPermissionMicrophone = "أن يستخدم الميكروفون";
inline constexpr const char* kPermissionCameraAndMicrophone = "أن يستخدم الكاميرا والميكروفون";
inline constexpr const char* kPermissionClipboardRead = "أن يقرأ ما نسخته إلى الحافظة";
inline constexpr const char* kPermissionAllow = "السماح";
inline constexpr const char* kPermissionBlock = "الحظر";
// The context menu's entry that forgets every answer given to sites.
inline constexpr const char* kForgetPermissions = "نسيان أذونات المواقع";

// ---- the error page and recovery ----

// The page's title after the product's name, and its button.
inline constexpr const char* kErrorTitle = "تعذّر فتح التطبيق";
inline constexpr const char* kRetry = "إعادة المحاولة";
inline constexpr const char* kRetriesByItself = "ستُعاد المحاولة تلقائيًا حين يعود الاتصال بالشبكة.";

// What failed, one sentence each.
inline constexpr const char* kNoNetwork = "لا يوجد اتصال بالشبكة. تحقّق من اتصالك ثم أعد المحاولة.";
inline constexpr const char* kHostNotFound =
    "تعذّر العثور على خادم التطبيق. تحقّق من اتصالك بالإنترنت أو أعد المحاولة بعد قليل.";
inline constexpr const char* kRefused =
    "رفض خادم التطبيق الاتصال، وقد يكون متوقفًا مؤقتًا. أعد المحاولة بعد قليل.";
inline constexpr const char* kTimedOut = "انقضت مهلة الاتصال بخادم التطبيق دون ردّ. أعد المحاولة.";
inline constexpr const char* kCertificate =
    "تعذّر التحقق من شهادة الأمان لخادم التطبيق، فلم يُفتح حفاظًا على أمان بياناتك.";
inline constexpr const char* kProcessEnded =
    "توقّفت الصفحة عن العمل مرتين خلال وقت قصير، فلم يُعَد تحميلها تلقائيًا.";
inline constexpr const char* kOtherFailure = "تعذّر تحميل التطبيق بسبب خطأ في الاتصال.";

// Why the page's process ended, in the place of the engine's own text.
inline constexpr const char* kProcessCrashed = "انهارت عملية عرض الصفحة.";
inline constexpr const char* kProcessOutOfMemory = "تجاوزت الصفحة حدّ الذاكرة المسموح به.";
inline constexpr const char* kProcessTerminated = "أُنهيت عملية عرض الصفحة.";

}  // namespace shell::gtk::user_texts
