// A page's call as the router reads it: the wire message (JSON text plus base64 buffers), the call
// in it, then every argument through each of the strict decoders. The input is the JSON text; any
// 0xFF bytes separate it from the buffers' base64 texts that follow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/desktop/ipc/command_args.h"
#include "platform/desktop/ipc/jsc_json.h"
#include "platform/desktop/ipc/page_call.h"
#include "platform/desktop/ipc/wire_codec.h"

namespace pd = platform::desktop;
using Json = nlohmann::ordered_json;

namespace {

void decode_every_argument(const pd::PageCall& call) {
  pd::CommandArgs args(call.command, call.args);
  int visited = 0;
  for (const auto& [key, value] : call.args.items()) {
    if (++visited > 16) break;
    (void)args.string(key);
    (void)args.optional_string(key);
    (void)args.boolean(key);
    (void)args.optional_u32(key);
    (void)args.u64(key);
    (void)args.i64(key);
    (void)args.optional_number(key);
    (void)args.bytes(key);
    (void)args.strings(key);
    (void)args.optional_object(key);
    (void)args.optional_array(key);
    (void)args.value(key);
  }
  (void)args.string("no such key");
  (void)args.optional_u64("no such key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\xff');
  Json message = Json::object();
  message["json"] = std::string(input.substr(0, split));
  Json buffers = Json::array();
  for (std::size_t at = split; at != std::string_view::npos;) {
    const std::size_t next = input.find('\xff', at + 1);
    const std::string_view item = input.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    buffers.push_back(std::string(item));
    at = next;
  }
  message["buffers"] = std::move(buffers);

  auto call = pd::read_page_call(message, "main");
  if (!call) return 0;
  decode_every_argument(*call);

  // What the core sends back travels the same way: the arguments, binaries included, must come
  // back from an encode and a decode as they were.
  auto again = pd::decode_wire(pd::encode_wire(call->args));
  if (!again || pd::dump_json(*again) != pd::dump_json(call->args)) __builtin_trap();
  return 0;
}
