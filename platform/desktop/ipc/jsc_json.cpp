/*
 * Carries values between JavaScriptCore and Json in both directions, and reads and builds the wire
 * messages of page calls. General conversion walks a value recursively, handing whole subtrees to
 * the engine's JSON reader and writer where no binary can be lost. Wire messages skip that walk: a
 * script function measures them in the page's context, and only texts within the limit are then
 * copied out. Engine values created along the way are held in ValuePtr, while those returned as a
 * raw JSCValue belong to the caller.
 */
#include "platform/desktop/ipc/jsc_json.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace platform::desktop {

using Json = nlohmann::ordered_json;

namespace {

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using ValuePtr = std::unique_ptr<JSCValue, Unref>;

Json binary_from(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return Json::binary(Json::binary_t::container_type(bytes, bytes + size));
}

// The constructor is looked up first, so that a context without a usable DataView answers false
// before the instance test is made by name.
bool is_data_view(JSCValue* value) {
  JSCContext* context = jsc_value_get_context(value);
  ValuePtr constructor(jsc_context_get_value(context, "DataView"));
  return constructor && jsc_value_is_constructor(constructor.get()) &&
         jsc_value_object_is_instance_of(value, "DataView");
}

Json number_json(double d) {
  if (!std::isfinite(d)) return nullptr;
  // Integral values stay integers so strict integer decoders accept them.
  if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
    if (d >= 0) return static_cast<std::uint64_t>(d);
    return static_cast<std::int64_t>(d);
  }
  return d;
}

Json convert(JSCValue* value, int depth);

// Arrays of plain values (a recording sent as numbers, say) go through the engine's own JSON
// writer, which is much faster than one property read per element.
std::optional<Json> plain_array(JSCValue* array) {
  g_autofree char* text = jsc_value_to_json(array, 0);
  if (!text) return std::nullopt;
  // With exceptions off, text that does not parse gives a discarded value, and the caller falls
  // back to reading element by element.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  for (auto& element : parsed) {
    // A nested array or object may stand for something JSON text cannot show, such as a typed
    // array written out as an object with a key per byte. One such element gives up the whole
    // shortcut, so [1, [2]] is walked instead.
    if (element.is_structured()) return std::nullopt;
    // Floats pass through the same rule as single numbers, so an element has the same Json type
    // whichever path read it.
    if (element.is_number_float()) element = number_json(element.get<double>());
  }
  return parsed;
}

// The tests run from the specific to the general. Buffers, typed arrays, arrays and DataViews are
// objects too, so the property walk has to come last, or their bytes would be read as named
// fields. Children are converted with depth + 1, which is what ends a cycle.
Json convert(JSCValue* value, int depth) {
  if (depth > 256) return nullptr;  // cyclic or absurdly deep: JSON.stringify would throw too
  if (jsc_value_is_undefined(value) || jsc_value_is_null(value) || jsc_value_is_function(value)) return nullptr;
  if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
  if (jsc_value_is_number(value)) return number_json(jsc_value_to_double(value));
  if (jsc_value_is_string(value)) {
    g_autofree char* text = jsc_value_to_string(value);
    return text ? Json(std::string(text)) : Json(nullptr);
  }
  if (jsc_value_is_array_buffer(value)) {
    gsize size = 0;
    void* data = jsc_value_array_buffer_get_data(value, &size);
    return binary_from(data, data ? size : 0);
  }
  if (jsc_value_is_typed_array(value)) {
    void* data = jsc_value_typed_array_get_data(value, nullptr);  // already at the view's offset
    gsize size = jsc_value_typed_array_get_size(value);           // in bytes, not elements
    return binary_from(data, data ? size : 0);
  }
  if (jsc_value_is_array(value)) {
    if (auto plain = plain_array(value)) return std::move(*plain);
    Json out = Json::array();
    ValuePtr length_value(jsc_value_object_get_property(value, "length"));
    auto length = static_cast<unsigned>(jsc_value_to_double(length_value.get()));
    for (unsigned i = 0; i < length; ++i) {
      ValuePtr element(jsc_value_object_get_property_at_index(value, i));
      out.push_back(convert(element.get(), depth + 1));
    }
    return out;
  }
  if (jsc_value_is_object(value)) {
    if (is_data_view(value)) {
      ValuePtr buffer(jsc_value_object_get_property(value, "buffer"));
      ValuePtr offset(jsc_value_object_get_property(value, "byteOffset"));
      ValuePtr length(jsc_value_object_get_property(value, "byteLength"));
      gsize size = 0;
      auto* data = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(buffer.get(), &size));
      auto start = static_cast<std::size_t>(jsc_value_to_double(offset.get()));
      auto count = static_cast<std::size_t>(jsc_value_to_double(length.get()));
      // The view's range is checked against the buffer before any pointer is formed from it. With
      // a 16-byte buffer, offset 12 and length 4 just fit (16 > 16 is false), while length 5 gives
      // empty binary.
      if (!data || start + count > size) return Json::binary({});
      return binary_from(data + start, count);
    }
    Json out = Json::object();
    g_auto(GStrv) names = jsc_value_object_enumerate_properties(value);
    for (char** name = names; name && *name; ++name) {
      ValuePtr property(jsc_value_object_get_property(value, *name));
      if (jsc_value_is_undefined(property.get()) || jsc_value_is_function(property.get())) continue;
      out[*name] = convert(property.get(), depth + 1);
    }
    return out;
  }
  return nullptr;
}

// Searches depth first and stops at the first binary found; a scalar or an empty container holds
// none.
bool holds_binary(const Json& value) {
  if (value.is_binary()) return true;
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (holds_binary(element)) return true;
    }
  }
  return false;
}

}  // namespace

Json json_from_jsc(JSCValue* value) {
  return value ? convert(value, 0) : Json(nullptr);
}

namespace {

// Measures a wire message in the page's own engine, without converting a byte: how many UTF-16
// units its texts hold (no fewer than their UTF-8 bytes), or -1 when it is not a wire message.
// Defined once per context, which WebKit keeps for the messages of a while.
constexpr const char* measure_name = "__voxquillMeasureWire";
// Texts named by "json" win over "jsonUpload", the same preference the reader below applies.
// Buffers count only their own characters: ["ab","cd"] adds 4, though its JSON text takes 11 bytes
// with brackets, quotes and comma.
constexpr const char* measure_source =
    "(m) => {"
    "  if (typeof m !== 'object' || m === null || Array.isArray(m)) return -1;"
    "  let n = 0;"
    "  if (typeof m.json === 'string') n += m.json.length;"
    "  else if (typeof m.jsonUpload === 'string' || Array.isArray(m.jsonUpload)) n += "
    "JSON.stringify(m.jsonUpload).length;"
    "  else return -1;"
    "  const b = m.buffers;"
    "  if (b === undefined || b === null) return n;"
    "  if (!Array.isArray(b)) return -1;"
    "  for (let i = 0; i < b.length; i++) { if (typeof b[i] !== 'string') return -1; n += b[i].length; }"
    "  return n;"
    "}";

double measure_wire(JSCValue* value) {
  JSCContext* context = jsc_value_get_context(value);
  ValuePtr measure(jsc_context_get_value(context, measure_name));
  // A name not yet defined reads as undefined rather than as a function, so the first message in a
  // context evaluates the source and stores the result for the next ones.
  if (!measure || !jsc_value_is_function(measure.get())) {
    measure.reset(jsc_context_evaluate(context, measure_source, -1));
    if (!measure || !jsc_value_is_function(measure.get())) return -1;
    jsc_context_set_value(context, measure_name, measure.get());
  }
  ValuePtr size(jsc_value_function_call(measure.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  return size && jsc_value_is_number(size.get()) ? jsc_value_to_double(size.get()) : -1;
}

std::string string_property(JSCValue* object, const char* name) {
  ValuePtr property(jsc_value_object_get_property(object, name));
  if (!property || !jsc_value_is_string(property.get())) return {};
  g_autofree char* chars = jsc_value_to_string(property.get());
  return chars ? std::string(chars) : std::string();
}

}  // namespace

std::expected<PageMessage, std::string> page_message_from_jsc(JSCValue* value) {
  const double units = value ? measure_wire(value) : -1;
  // A missing value, a message of the wrong shape and a failed measurement all arrive here as -1,
  // so the property reads below can count on an object.
  if (units < 0) return std::unexpected("a call needs its JSON text");
  // UTF-8 takes at least a byte for each UTF-16 unit, so a text this long is too long whatever
  // it holds, and is refused before a byte of it is read.
  if (units > static_cast<double>(max_message_text)) {
    return std::unexpected(fmt::format("a message of {} characters is longer than the {} bytes a message may carry",
                                       static_cast<std::uint64_t>(units), max_message_text));
  }
  PageMessage message;
  WireText& text = message.text;
  ValuePtr json(jsc_value_object_get_property(value, "json"));
  if (json && jsc_value_is_string(json.get())) {
    text.json = string_property(value, "json");
  } else {
    ValuePtr ids(jsc_value_object_get_property(value, "jsonUpload"));
    g_autofree char* ids_text = ids ? jsc_value_to_json(ids.get(), 0) : nullptr;
    if (ids_text) message.json_upload = ids_text;
  }
  ValuePtr buffers(jsc_value_object_get_property(value, "buffers"));
  if (buffers && !jsc_value_is_undefined(buffers.get()) && !jsc_value_is_null(buffers.get())) {
    g_autofree char* list = jsc_value_to_json(buffers.get(), 0);
    if (list) text.buffers = list;
  }
  // The measured units were only a lower bound, so the real bytes are checked again. Ten million
  // "é" pass the first test as 10,000,000 units, but take 20,000,000 bytes, over the limit of
  // 16,777,216.
  if (text.json.size() + text.buffers.size() > max_message_text) {
    return std::unexpected(fmt::format("a message of {} bytes is longer than the {} bytes a message may carry",
                                       text.json.size() + text.buffers.size(), max_message_text));
  }
  return message;
}

// Builds an object with "json", "buffers" and "ok". A message without a string under "json"
// replies with the text "null", and entries of "buffers" that are not strings are left out. The
// caller owns the returned reference.
JSCValue* jsc_wire_reply(JSCContext* context, const Json& message, bool ok) {
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  // The wire's texts hold no NUL: the JSON text escapes control characters, base64 has none.
  auto json = message.find("json");
  ValuePtr text(jsc_value_new_string(
      context, json != message.end() && json->is_string() ? json->get_ref<const std::string&>().c_str() : "null"));
  jsc_value_object_set_property(object, "json", text.get());
  // These pointers borrow from `message`, which outlives the call that copies them into engine
  // strings.
  std::vector<const char*> strings;
  if (auto buffers = message.find("buffers"); buffers != message.end() && buffers->is_array()) {
    for (const auto& buffer : *buffers) {
      if (buffer.is_string()) strings.push_back(buffer.get_ref<const std::string&>().c_str());
    }
  }
  // The engine finds the end of the list by this null pointer; with no buffers it is the sole
  // entry and the page gets an empty array.
  strings.push_back(nullptr);
  ValuePtr list(jsc_value_new_array_from_strv(context, strings.data()));
  jsc_value_object_set_property(object, "buffers", list.get());
  ValuePtr flag(jsc_value_new_boolean(context, ok));
  jsc_value_object_set_property(object, "ok", flag.get());
  return object;
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JSCValue* jsc_from_json(JSCContext* context, const Json& value) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, bytes.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(jsc_value_typed_array_get_data(array, nullptr), bytes.data(), bytes.size());
    return array;
  }
  // JSON text cannot carry bytes, so only subtrees without any take this quick path. In {"a": [1,
  // 2], "b": bytes} the outer object is built property by property, yet "a" still crosses as text.
  if (!holds_binary(value)) {
    std::string text = dump_json(value);
    return jsc_value_new_from_json(context, text.c_str());
  }
  if (value.is_array()) {
    JSCValue* array = jsc_value_new_array(context, G_TYPE_NONE);
    guint index = 0;
    for (const auto& element : value) {
      ValuePtr item(jsc_from_json(context, element));
      jsc_value_object_set_property_at_index(array, index++, item.get());
    }
    return array;
  }
  // Only an object can get here: scalars hold no binary and have left as text, and arrays were
  // returned above.
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  for (const auto& [key, element] : value.items()) {
    ValuePtr item(jsc_from_json(context, element));
    jsc_value_object_set_property(object, key.c_str(), item.get());
  }
  return object;
}

}  // namespace platform::desktop
