#pragma once
// JavaScriptCore values and our JSON. ArrayBuffer, typed arrays and DataView become Json
// binary, and Json binary becomes a Uint8Array. (WebKit's page transport itself carries neither
// typed arrays nor key order; calls cross it in the wire form of wire_codec.h.)
//
// Plain values follow JSON.stringify: undefined and functions are left out of objects and read
// as null inside arrays; NaN and the infinities read as null.
#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <expected>
#include <string>

#include "platform/desktop/ipc/wire_codec.h"

namespace platform::desktop {

nlohmann::ordered_json json_from_jsc(JSCValue* value);

// The text of a wire message (wire_codec.h) posted by a page, taken without walking the value:
// a few property reads and the engine's own JSON writer, so that whatever a page posts (a
// Uint8Array arrives as an object with a key per byte) costs the main thread next to nothing.
// An error for anything that is not a wire message or is larger than a call may be.
std::expected<WireText, std::string> wire_text_from_jsc(JSCValue* value);

// A new reference to a value in `context`.
JSCValue* jsc_from_json(JSCContext* context, const nlohmann::ordered_json& value);

// JSON text for logs and for event payloads; invalid UTF-8 in strings is replaced, never thrown.
std::string dump_json(const nlohmann::ordered_json& value);

}  // namespace platform::desktop
