#include "desktop/ipc/wire_codec.h"

#include <glib.h>

#include <memory>

#include "desktop/ipc/jsc_json.h"

namespace platform::desktop {

using Json = nlohmann::ordered_json;

namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};

std::expected<void, std::string> restore(Json& value, const std::vector<Json::binary_t>& buffers, int depth) {
  if (depth > 512) return std::unexpected("value nested too deeply");
  if (value.is_object()) {
    if (value.size() == 1 && value.begin().key() == wire_binary_key) {
      const Json& index = value.begin().value();
      if (!index.is_number_unsigned() || index.get<std::size_t>() >= buffers.size()) {
        return std::unexpected("binary value refers to a missing buffer");
      }
      value = Json::binary(buffers[index.get<std::size_t>()]);
      return {};
    }
    for (auto& [key, element] : value.items()) {
      if (auto ok = restore(element, buffers, depth + 1); !ok) return ok;
    }
  } else if (value.is_array()) {
    for (auto& element : value) {
      if (auto ok = restore(element, buffers, depth + 1); !ok) return ok;
    }
  }
  return {};
}

Json replace_binaries(const Json& value, Json& buffers) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    std::unique_ptr<char, GFree> text(g_base64_encode(bytes.data(), bytes.size()));
    buffers.push_back(std::string(text.get()));
    Json placeholder = Json::object();
    placeholder[std::string(wire_binary_key)] = buffers.size() - 1;
    return placeholder;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, element] : value.items()) out[key] = replace_binaries(element, buffers);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(replace_binaries(element, buffers));
    return out;
  }
  return value;
}

}  // namespace

std::expected<Json, std::string> decode_wire(const Json& message) {
  auto json = message.find("json");
  if (!message.is_object() || json == message.end() || !json->is_string()) {
    return std::unexpected("a call needs its JSON text");
  }
  std::vector<Json::binary_t> buffers;
  if (auto list = message.find("buffers"); list != message.end() && list->is_array()) {
    for (const auto& item : *list) {
      if (!item.is_string()) return std::unexpected("binary buffers travel as base64 text");
      gsize size = 0;
      std::unique_ptr<guchar, GFree> bytes(g_base64_decode(item.get_ref<const std::string&>().c_str(), &size));
      buffers.emplace_back(Json::binary_t::container_type(bytes.get(), bytes.get() + size));
    }
  }
  Json value = Json::parse(json->get_ref<const std::string&>(), nullptr, false);
  if (value.is_discarded()) return std::unexpected("a call's JSON text does not parse");
  if (auto ok = restore(value, buffers, 0); !ok) return std::unexpected(ok.error());
  return value;
}

Json encode_wire(const Json& value) {
  Json buffers = Json::array();
  Json text_value = replace_binaries(value, buffers);
  Json message = Json::object();
  message["json"] = dump_json(text_value);
  message["buffers"] = std::move(buffers);
  return message;
}

}  // namespace platform::desktop
