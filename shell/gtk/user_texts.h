#pragma once

// What the Linux window says to the user in its own pages, dialogs and
// notices, where the engine on Windows would speak for itself. In the start
// page's language (Arabic, right to left), in one place.

namespace shell::gtk::user_texts {

// ---- keys, find bar, downloads ----

// ---- permission prompts and notifications ----

// ---- the error page and recovery ----

}  // namespace shell::gtk::user_texts
