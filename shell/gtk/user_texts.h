#pragma once

// What the Linux window says to the user in its own pages, dialogs and
// notices, where the engine on Windows would speak for itself. In the start
// page's language (Arabic, right to left), in one place.

namespace shell::gtk::user_texts {

// ---- keys, find bar, downloads ----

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

}  // namespace shell::gtk::user_texts
