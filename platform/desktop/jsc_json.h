#pragma once
// Values between the pages' JavaScript and our JSON. Binary data crosses as bytes:
// ArrayBuffer, typed arrays and DataView become Json binary, and Json binary becomes a
// Uint8Array, so recordings never travel as arrays of numbers.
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
