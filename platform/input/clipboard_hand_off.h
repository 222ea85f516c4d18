#pragma once
// Hands the text we own on the CLIPBOARD selection to the desktop's clipboard manager (the
// freedesktop SAVE_TARGETS convention), so that it outlives this process.
//
// GTK's own gtk_clipboard_store does the same but waits in a nested main loop for up to 10 s when
// a manager owns CLIPBOARD_MANAGER and never answers, and GtkApplication runs it again at
// shutdown. These bound the wait themselves; nothing here ever calls GTK's store. Main thread.
#include <chrono>
#include <functional>

#include <gdk/gdk.h>

namespace platform::input {

// Whether a window of this process owns the CLIPBOARD selection on `display` now.
bool clipboard_is_ours(GdkDisplay* display);

// Asks the manager to save what we own and calls `done(true)` once it has answered, or
// `done(false)` when `bound` passes first, when no manager runs or when the clipboard is not ours
// (those two at once, before returning). Never blocks; the main loop keeps serving the manager's
// requests for our text meanwhile.
void hand_clipboard_to_manager(std::chrono::milliseconds bound, std::move_only_function<void(bool stored)> done);

// For the end of the process: the hand-over above, with the main loop run for at most `bound`
// while it waits, then the clipboard let go so that GTK's own hand-over at shutdown finds nothing
// left to store. Without a manager, or with one that did not answer in time, the text goes with
// the process, as any X client's does.
void hand_clipboard_over_at_exit(std::chrono::milliseconds bound);

}  // namespace platform::input
