#pragma once
// JavaScriptCore values and our JSON. ArrayBuffer, typed arrays and DataView become Json
// binary, and Json binary becomes a Uint8Array. (WebKit's page transport itself carries neither
// typed arrays nor key order; calls cross it in the wire form of wire_codec.h.)
//
// Plain values follow JSON.stringify: undefined and functions are left out of objects and read
// as null inside arrays; NaN and the infinities read as null.
#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>

#include "platform/desktop/ipc/wire_codec.h"

namespace platform::desktop {

nlohmann::ordered_json json_from_jsc(JSCValue* value);

// The text a script message itself may carry. The main thread converts it from the engine's
// strings, so it is kept to what converts in a few milliseconds; the page's bridge uploads longer
// JSON texts (upload_store.h) and names the upload in the message as "jsonUpload".
inline constexpr std::size_t max_message_text = 16u << 20;

// A page's message as the main thread takes it: the wire text, whose `json` is empty when the
// message names the upload that holds it instead (`json_upload`: the id, or the ids of its
// pieces, as JSON text).
struct PageMessage {
  WireText text;
  std::string json_upload;
};

// The text of a wire message (wire_codec.h) posted by a page, taken without walking the value:
// the texts are measured in the page's engine first, then read with a few property reads and the
// engine's own JSON writer, so that whatever a page posts (a Uint8Array arrives as an object with
// a key per byte) costs the main thread next to nothing, and an oversized message is refused
// before a byte of it is read. An error for anything that is not a wire message, or is longer
// than max_message_text.
std::expected<PageMessage, std::string> page_message_from_jsc(JSCValue* value);

// A new reference to a value in `context`.
JSCValue* jsc_from_json(JSCContext* context, const nlohmann::ordered_json& value);

// The page's reply to a call: the wire message `message` (encode_wire) with "ok" beside it. Its
// texts become the engine's strings as they are, rather than be written out as JSON once more
// for the engine to parse, which for a long answer held the main thread up for seconds.
JSCValue* jsc_wire_reply(JSCContext* context, const nlohmann::ordered_json& message, bool ok);

// JSON text for logs and for event payloads; invalid UTF-8 in strings is replaced, never thrown.
std::string dump_json(const nlohmann::ordered_json& value);

}  // namespace platform::desktop
