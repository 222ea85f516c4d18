/*
 * Watches one key through XInput raw events and reports its presses and releases to a callback.
 * open() does the fallible set-up in order: connect, negotiate the XInput version, resolve the
 * keysym, select events on the root window, create the wake descriptor. run() then alternates
 * between emptying xcb's event queue and polling the connection together with that descriptor,
 * which stop() writes to from another thread.
 */
#include "platform/input/raw_key_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "platform/input/keycode_lookup.h"

namespace platform::input {
namespace {

using XcbConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;
template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

std::string connection_error_text(int code) {
  switch (code) {
    case XCB_CONN_ERROR:
      return "the connection to the X server failed (socket, pipe or stream error)";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "the X server does not support a required extension";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory talking to the X server";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "a request exceeded the X server's maximum length";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "the display name could not be parsed (is DISPLAY set?)";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the display has no such screen";
    default:
      return fmt::format("X connection error {}", code);
  }
}

}  // namespace

// Filled in by open() and only read afterwards, so run() and stop() can use it from different
// threads without a lock.
struct RawKeyListener::Impl {
  XcbConnection connection{nullptr, &xcb_disconnect};
  std::uint8_t xi_opcode = 0;
  std::uint8_t keycode = 0;
  int wake_fd = -1;

  ~Impl() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
};

RawKeyListener::RawKeyListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RawKeyListener::~RawKeyListener() = default;

std::uint8_t RawKeyListener::keycode() const {
  return impl_->keycode;
}

std::expected<std::unique_ptr<RawKeyListener>, RawKeyListener::Error> RawKeyListener::open(std::uint32_t keysym,
                                                                                           std::string_view display) {
  auto impl = std::make_unique<Impl>();
  std::string name(display);
  // xcb_connect fills this with the screen named in the display string, so that ":0.1" selects
  // screen 1 below.
  int screen_number = 0;
  impl->connection.reset(xcb_connect(name.empty() ? nullptr : name.c_str(), &screen_number));
  if (int err = xcb_connection_has_error(impl->connection.get()))
    return std::unexpected(
        Error{ErrorKind::NoDisplay, fmt::format("cannot open X display: {}", connection_error_text(err))});
  xcb_connection_t* c = impl->connection.get();

  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
  if (!ext || !ext->present) return std::unexpected(Error{ErrorKind::NoXInput, "the X server has no XInput extension"});
  // Generic events carry the opcode of their extension; run() compares it with this one.
  impl->xi_opcode = ext->major_opcode;

  // XInput 2 expects the client to announce its version before it makes other requests, so this
  // comes ahead of the event selection.
  XcbReply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr), &std::free);
  // 2.0 and 2.1 are refused; 2.2, 2.3 and any 3.x pass.
  if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2)) {
    return std::unexpected(
        Error{ErrorKind::NoXInput, version ? fmt::format("the X server offers XInput {}.{}, 2.2 is needed",
                                                         version->major_version, version->minor_version)
                                           : std::string("the X server did not answer the XInput version query")});
  }

  auto code = keycode_for_keysym(c, keysym);
  if (!code) return std::unexpected(Error{ErrorKind::NoKey, code.error()});
  impl->keycode = *code;

  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The iterator only moves forward, so the screen is reached by steps; rem drops to 0 if the
  // number is past the last one.
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return std::unexpected(Error{ErrorKind::NoDisplay, "the display has no such screen"});
  xcb_window_t root = screens.data->root;

  // The request reads the mask words directly after the header, so the two must sit side by side
  // in memory; mask_len counts those 32-bit words.
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{};
  // Selecting all devices instead would report a key press for the physical device as well as for
  // its master.
  mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
  mask.head.mask_len = 1;
  mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
  XcbReply<xcb_generic_error_t> error(xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &mask.head)),
                                      &std::free);
  if (error)
    return std::unexpected(
        Error{ErrorKind::SelectFailed,
              fmt::format("the X server refused the raw key event selection (error {})", error->error_code)});

  // Non-blocking, so that stop() cannot hang in write().
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0)
    return std::unexpected(Error{ErrorKind::SelectFailed, fmt::format("eventfd: {}", std::strerror(errno))});
  return std::unique_ptr<RawKeyListener>(new RawKeyListener(std::move(impl)));
}

std::expected<void, std::string> RawKeyListener::run(const std::function<void(bool pressed)>& on_key) {
  xcb_connection_t* c = impl_->connection.get();
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {impl_->wake_fd, POLLIN, 0}};
  for (;;) {
    // Events may have been read into xcb's queue already, for example while open() waited for a
    // reply. poll() sees only the socket, so the queue is emptied before each wait.
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
      XcbReply<xcb_generic_event_t> event(raw, &std::free);
      // The mask strips the bit that marks events sent by another client, leaving the event type.
      if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
      auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event.get());
      if (ge->extension != impl_->xi_opcode) continue;
      if (ge->event_type != XCB_INPUT_RAW_KEY_PRESS && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE) continue;
      // Raw presses and releases share one layout, so the press type serves for both.
      auto* key = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event.get());
      if (key->detail != impl_->keycode) continue;
      on_key(ge->event_type == XCB_INPUT_RAW_KEY_PRESS);
    }
    // xcb_poll_for_event returns null for a broken connection as well as for an empty queue;
    // without this check the loop would keep spinning on a dead socket.
    if (int err = xcb_connection_has_error(c)) return std::unexpected(connection_error_text(err));
    // A poll() interrupted by a signal may leave revents untouched, so old values are cleared
    // before they are tested below.
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return std::unexpected(fmt::format("poll: {}", std::strerror(errno)));
    // The descriptor is never read, so it stays readable: a stop() before run() still takes
    // effect, and a stopped listener does not start again. Events already queued are delivered
    // first.
    if (fds[1].revents & POLLIN) return {};
  }
}

// Adds 1 to the eventfd counter, which wakes the poll() in run(). Repeated calls only raise the
// counter. The listener must stay alive until run() has returned.
void RawKeyListener::stop() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(impl_->wake_fd, &one, sizeof one);
}

}  // namespace platform::input
