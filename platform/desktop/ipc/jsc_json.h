#pragma once
// JavaScriptCore values and our JSON. ArrayBuffer, typed arrays and DataView become Json
// binary, and Json binary becomes a Uint8Array. (WebKit's page transport itself carries neither
// typed arrays nor key order; calls cross it in the wire form of wire_codec.h.)
//
// Plain values follow JSON.stringify: undefined and functions are left out of objects and read
// as null inside arrays; NaN and the infinities read as null.
#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

namespace platform::desktop {

nlohmann::ordered_json json_from_jsc(JSCValue* value);

// A new reference to a value in `context`.
JSCValue* jsc_from_json(JSCContext* context, const nlohmann::ordered_json& value);

// JSON text for logs and for event payloads; invalid UTF-8 in strings is replaced, never thrown.
std::string dump_json(const nlohmann::ordered_json& value);

}  // namespace platform::desktop
