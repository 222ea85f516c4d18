/*
 * Grabs key combinations on the X root window and turns the key events that follow into Pressed
 * and Released callbacks. open() learns the lock modifiers, then starts a thread that waits on the
 * connection. grab() and ungrab() send requests over that same connection from the caller's thread
 * and record the outcome in a map, which the event thread searches, so both sides share it under a
 * mutex. Destruction releases the grabs, then wakes and joins the thread, and closes the display
 * last.
 */
#include "platform/input/global_hotkeys.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/input/keycode_lookup.h"

namespace platform::input {
namespace {

constexpr std::uint8_t bad_access = 10;
// The modifier bit of these two keys depends on the server's mapping, so open() looks it up; Caps
// Lock has a fixed bit.
constexpr std::uint32_t num_lock_keysym = 0xff7f, scroll_lock_keysym = 0xff14;

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// The modifiers are kept as the caller asked for them, before any lock variant is added.
struct Grab {
  std::uint8_t keycode;
  std::uint16_t modifiers;
  bool pressed = false;
};

}  // namespace

struct GlobalHotkeys::Impl {
  // Declared first and so destroyed last, after ~Impl() has joined the thread that reads from it.
  std::unique_ptr<Display, DisplayCloser> display;
  xcb_connection_t* c = nullptr;  // owned by `display`
  xcb_window_t root = 0;
  std::vector<std::uint16_t> lock_variants;  // every combination of the lock masks, 0 included
  std::uint16_t lock_masks = 0;
  Callback callback;
  int wake_fd = -1;
  std::thread thread;

  // Guards next_id and grabs, each grab's pressed flag included. The lock fields and the callback
  // need no guard, as open() sets them before the thread starts.
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, Grab> grabs;

  // Also runs when open() gives up half way; then no thread is joinable and wake_fd may still be
  // -1.
  ~Impl() {
    if (thread.joinable()) {
      std::uint64_t one = 1;
      (void)::write(wake_fd, &one, sizeof one);
      thread.join();
    }
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // The modifier bit that `keysym`'s key is mapped to, or 0.
  std::uint16_t modifier_of(std::uint32_t keysym) {
    auto code = keycode_for_keysym(c, keysym);
    if (!code) return 0;
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    if (!map) return 0;
    // The reply holds eight rows, one per modifier, of keycodes_per_modifier entries. With 4 per
    // row, a match at index 17 lies in row 4, giving the bit 1 << 4 = 16.
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    for (int mod = 0; mod < 8; ++mod) {
      for (int k = 0; k < map->keycodes_per_modifier; ++k) {
        if (codes[mod * map->keycodes_per_modifier + k] == *code) return static_cast<std::uint16_t>(1u << mod);
      }
    }
    return 0;
  }

  void run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        handle(event);
        std::free(event);
      }
      // A null event means either an empty queue or a broken connection. A broken one ends the
      // thread, and no callback follows.
      if (xcb_connection_has_error(c)) return;
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
    }
  }

  void handle(const xcb_generic_event_t* event) {
    std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // Keeps the eight modifier bits, dropping the pointer buttons, and removes the locks.
    // Control+Shift with Caps Lock on arrives as 4 | 1 | 2 = 7 and becomes 5, which equals the
    // stored combination.
    std::uint16_t mods = key->state & 0xff & static_cast<std::uint16_t>(~lock_masks);
    std::vector<std::pair<std::uint64_t, State>> fired;
    {
      std::lock_guard lock(mutex);
      for (auto& [id, grab] : grabs) {
        if (grab.keycode != key->detail) continue;
        if (type == XCB_KEY_PRESS && grab.modifiers == mods && !grab.pressed) {
          grab.pressed = true;  // presses while held are the server's autorepeat
          fired.emplace_back(id, State::Pressed);
        } else if (type == XCB_KEY_RELEASE && grab.pressed) {
          // Matched by key alone: the modifiers may already be up.
          grab.pressed = false;
          fired.emplace_back(id, State::Released);
        }
      }
    }
    // Called with the mutex released: grab() and ungrab() lock it too, so a callback using them
    // would otherwise deadlock.
    for (auto [id, state] : fired) callback(id, state);
  }

  // The server ignores an ungrab of a combination this client does not hold, so grab() can call
  // this after a partial failure. The flush matters because these requests have no reply to wait
  // for and could otherwise linger in xcb's buffer.
  void ungrab_variants(std::uint8_t keycode, std::uint16_t modifiers, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      xcb_ungrab_key(c, keycode, root, static_cast<std::uint16_t>(modifiers | lock_variants[i]));
    }
    xcb_flush(c);
  }
};

GlobalHotkeys::GlobalHotkeys(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The thread is still running here, hence the lock; ~Impl() stops it afterwards. The callback must
// not destroy this object, since the thread would then be joining itself.
GlobalHotkeys::~GlobalHotkeys() {
  if (!impl_) return;
  std::lock_guard lock(impl_->mutex);
  for (const auto& [id, grab] : impl_->grabs)
    impl_->ungrab_variants(grab.keycode, grab.modifiers, impl_->lock_variants.size());
}

std::expected<std::unique_ptr<GlobalHotkeys>, std::string> GlobalHotkeys::open(Callback callback,
                                                                               std::string_view display) {
  auto impl = std::make_unique<Impl>();
  std::string name(display);
  impl->display.reset(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
  if (!impl->display) return std::unexpected(std::string("cannot open the X display"));
  // Held keys then repeat as presses only, with one release at the end (filtered below).
  Bool supported = False;
  XkbSetDetectableAutoRepeat(impl->display.get(), True, &supported);
  // From here on only xcb talks on this connection, so Xlib's fatal I/O handler never runs.
  XSetEventQueueOwner(impl->display.get(), XCBOwnsEventQueue);
  impl->c = XGetXCBConnection(impl->display.get());
  impl->root = xcb_setup_roots_iterator(xcb_get_setup(impl->c)).data->root;

  std::uint16_t locks[] = {XCB_MOD_MASK_LOCK, impl->modifier_of(num_lock_keysym),
                           impl->modifier_of(scroll_lock_keysym)};
  // Each lock doubles the set: Caps (2) gives {0, 2}, then Num on bit 16 gives {0, 2, 16, 18}. A
  // lock without a modifier bit is skipped, and two locks sharing a bit add nothing twice.
  std::set<std::uint16_t> variants = {0};
  for (std::uint16_t lock : locks) {
    if (!lock) continue;
    impl->lock_masks |= lock;
    std::set<std::uint16_t> grown = variants;
    for (auto v : variants) grown.insert(static_cast<std::uint16_t>(v | lock));
    variants = grown;
  }
  impl->lock_variants.assign(variants.begin(), variants.end());

  impl->callback = std::move(callback);
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (impl->wake_fd < 0) return std::unexpected(std::string("cannot create an event descriptor"));
  // Started last, since run() reads the fields set above. The raw pointer stays valid because
  // moving the unique_ptr does not move the Impl.
  impl->thread = std::thread([p = impl.get()] { p->run(); });
  return std::unique_ptr<GlobalHotkeys>(new GlobalHotkeys(std::move(impl)));
}

std::expected<std::uint64_t, std::string> GlobalHotkeys::grab(const Accelerator& accelerator) {
  Impl& d = *impl_;
  auto keycode = keycode_for_keysym(d.c, accelerator.keysym);
  if (!keycode) return std::unexpected(keycode.error());
  // Held until the new entry is in the map, so handle() cannot look for a fresh grab's key before
  // its id is there.
  std::lock_guard lock(d.mutex);
  // The server lets a client repeat its own grab, so it would not report this case; ungrabbing one
  // of the two ids would then silence the other.
  for (const auto& [id, grab] : d.grabs) {
    if (grab.keycode == *keycode && grab.modifiers == accelerator.modifiers) {
      return std::unexpected(std::string("this shortcut is already registered"));
    }
  }
  std::vector<xcb_void_cookie_t> cookies;
  for (auto variant : d.lock_variants) {
    cookies.push_back(xcb_grab_key_checked(d.c, 1, d.root, static_cast<std::uint16_t>(accelerator.modifiers | variant),
                                           *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  }
  std::optional<std::uint8_t> failure;
  // Every cookie is checked even after a failure, so that each error is collected and freed; the
  // first one is reported.
  for (auto cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(d.c, cookie)) {
      if (!failure) failure = error->error_code;
      std::free(error);
    }
  }
  // Another client may hold just one variant. Keeping the rest would give a shortcut that works
  // only under some locks, so all are released.
  if (failure) {
    d.ungrab_variants(*keycode, accelerator.modifiers, d.lock_variants.size());
    if (*failure == bad_access)
      return std::unexpected(std::string("the shortcut is already taken by another application"));
    return std::unexpected(fmt::format("the X server refused the key grab (error {})", *failure));
  }
  std::uint64_t id = d.next_id++;
  d.grabs.emplace(id, Grab{*keycode, accelerator.modifiers});
  return id;
}

// An unknown or already released id does nothing. The stored keycode is used, so a keyboard map
// changed since the grab does not matter.
void GlobalHotkeys::ungrab(std::uint64_t id) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->grabs.find(id);
  if (it == impl_->grabs.end()) return;
  impl_->ungrab_variants(it->second.keycode, it->second.modifiers, impl_->lock_variants.size());
  impl_->grabs.erase(it);
}

}  // namespace platform::input
