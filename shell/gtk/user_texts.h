#pragma once

// What the Linux window says to the user in its own pages, dialogs and
// notices, where the engine on Windows would speak for itself. In the start
// page's language (Arabic, right to left), in one place.

namespace shell::gtk::user_texts {

// ---- keys, find bar, downloads ----

// ---- permission prompts and notifications ----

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
