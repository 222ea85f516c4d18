/*
 * Sends fake key events to the X server over a private xcb connection. create() checks for XTEST
 * before handing out an object; press() and release() then resolve the keysym to a keycode and
 * pass it to fake(), which waits for the server's verdict. tap() combines the two, and sync() is a
 * plain round trip.
 */
#include "platform/input/key_synthesizer.h"

#include <cstdlib>

#include <fmt/format.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "platform/input/keycode_lookup.h"

namespace platform::input {
namespace {

// xcb allocates replies and errors with malloc, so free releases them on every return path.
template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

std::string broken_connection(xcb_connection_t* c) {
  return fmt::format("the connection to the X server failed (xcb error {})", xcb_connection_has_error(c));
}

}  // namespace

struct KeySynthesizer::Impl {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection{nullptr, &xcb_disconnect};
};

KeySynthesizer::KeySynthesizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete Impl to destroy it.
KeySynthesizer::~KeySynthesizer() = default;

std::expected<std::unique_ptr<KeySynthesizer>, std::string> KeySynthesizer::create(std::string_view display) {
  auto impl = std::make_unique<Impl>();
  std::string name(display);
  impl->connection.reset(xcb_connect(name.empty() ? nullptr : name.c_str(), nullptr));
  xcb_connection_t* c = impl->connection.get();
  // xcb_connect returns a connection object even on failure, so the error state is what tells; the
  // unique_ptr disconnects it either way.
  if (xcb_connection_has_error(c))
    return std::unexpected(
        fmt::format("Cannot open X display {} for keystroke synthesis",
                    name.empty() ? (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(DISPLAY unset)") : name));
  // This data belongs to the connection's cache and must not be freed, unlike the replies.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_test_id);
  if (!ext || !ext->present)
    return std::unexpected(std::string("The X server has no XTEST extension; keystrokes cannot be synthesised"));
  XcbReply<xcb_test_get_version_reply_t> version(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr),
                                                 &std::free);
  if (!version) return std::unexpected(std::string("The X server did not answer the XTEST version query"));
  return std::unique_ptr<KeySynthesizer>(new KeySynthesizer(std::move(impl)));
}

std::expected<std::uint8_t, std::string> KeySynthesizer::keycode_for(std::uint32_t keysym) const {
  return keycode_for_keysym(impl_->connection.get(), keysym);
}

// The type is the core event code, XCB_KEY_PRESS or XCB_KEY_RELEASE. The checked request costs a
// round trip per event but lets a refusal reach the caller.
std::expected<void, std::string> KeySynthesizer::fake(std::uint8_t type, std::uint8_t keycode) {
  xcb_connection_t* c = impl_->connection.get();
  if (xcb_connection_has_error(c)) return std::unexpected(broken_connection(c));
  XcbReply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_test_fake_input_checked(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)),
      &std::free);
  if (error)
    return std::unexpected(fmt::format("the X server refused the synthetic key event (error {})", error->error_code));
  // xcb_request_check also returns null when the connection breaks during the wait, so a null
  // error alone does not prove success.
  if (xcb_connection_has_error(c)) return std::unexpected(broken_connection(c));
  return {};
}

// The keysym is looked up on every call, so a keyboard map changed between two calls is followed.
std::expected<void, std::string> KeySynthesizer::press(std::uint32_t keysym) {
  auto code = keycode_for(keysym);
  if (!code) return std::unexpected(code.error());
  return fake(XCB_KEY_PRESS, *code);
}

std::expected<void, std::string> KeySynthesizer::release(std::uint32_t keysym) {
  auto code = keycode_for(keysym);
  if (!code) return std::unexpected(code.error());
  return fake(XCB_KEY_RELEASE, *code);
}

// The release is sent even when the press failed, so the key is not left down; the press error
// takes precedence.
std::expected<void, std::string> KeySynthesizer::tap(std::uint32_t keysym) {
  auto down = press(keysym);
  auto up = release(keysym);
  if (!down) return down;
  return up;
}

std::expected<void, std::string> KeySynthesizer::sync() {
  xcb_connection_t* c = impl_->connection.get();
  // The focus itself is not used. The server handles one client's requests in order, so this reply
  // shows that the earlier ones are done.
  XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr),
                                              &std::free);
  if (!reply) return std::unexpected(broken_connection(c));
  return {};
}

}  // namespace platform::input
