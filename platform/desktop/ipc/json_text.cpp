#include "platform/desktop/ipc/json_text.h"

#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace platform::desktop {

using Json = nlohmann::ordered_json;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at `at`, if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

bool is_high(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Offsets of the "\uXXXX" escapes in `text` that are lone surrogates. Outside strings a
// backslash is a syntax error anyway, so every escape in the text can be read as a string's.
std::vector<std::size_t> lone_surrogates(std::string_view text) {
  std::vector<std::size_t> found;
  for (std::size_t i = text.find('\\'); i != std::string_view::npos && i < text.size(); i = text.find('\\', i)) {
    auto unit = escaped_unit(text, i);
    if (!unit) {
      i += 2;  // any other escape, "\\" included
      continue;
    }
    if (is_high(*unit)) {
      auto next = escaped_unit(text, i + 6);
      if (next && is_low(*next)) {
        i += 12;
        continue;
      }
      found.push_back(i);
    } else if (is_low(*unit)) {
      found.push_back(i);
    }
    i += 6;
  }
  return found;
}

// UTF-8 of a code point of the Basic Multilingual Plane from U+0800 up.
std::string utf8_of(unsigned code) {
  return {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

// A noncharacter the text holds neither raw nor escaped, to stand in for lone surrogates while
// the text is parsed. There are 32 to choose from; text holding all of them is refused.
std::optional<unsigned> free_noncharacter(std::string_view text) {
  for (unsigned code = 0xFDD0; code <= 0xFDEF; ++code) {
    if (text.find(utf8_of(code)) != std::string_view::npos) continue;
    bool escaped = false;
    for (std::size_t i = text.find("\\u"); i != std::string_view::npos && !escaped; i = text.find("\\u", i + 1)) {
      escaped = escaped_unit(text, i) == code;
    }
    if (!escaped) return code;
  }
  return std::nullopt;
}

// Builds the value from the parser's events, appending to objects through their vector so a
// key costs one hash look-up instead of a walk over the keys before it.
class OrderedReader final : public nlohmann::json_sax<Json> {
 public:
  explicit OrderedReader(std::string stand_in) : stand_in_(std::move(stand_in)) {}

  Json take() { return std::move(root_); }
  const std::string& failure() const { return failure_; }

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override {
    if (!stand_in_.empty() && v.find(stand_in_) != std::string::npos) {
      return put(Json::binary({}, lone_surrogate_subtype));
    }
    return put(std::move(v));
  }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& v) override {
    frames_.back().key = std::move(v);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    if (failure_.empty()) failure_ = "a call's JSON text does not parse";
    return false;
  }

 private:
  struct Frame {
    Json* value;
    std::string key;
    std::unordered_map<std::string, std::size_t> index;  // objects: key → position
  };
  using Members = Json::object_t::Container;

  // Where the next value goes: the root, the end of an array, or the pending key of an object.
  Json* put_slot(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.value->is_array()) {
      auto& items = frame.value->get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = static_cast<Members&>(frame.value->get_ref<Json::object_t&>());
    auto [at, fresh] = frame.index.try_emplace(frame.key, members.size());
    if (!fresh) {
      members[at->second].second = std::move(value);
      return &members[at->second].second;
    }
    members.emplace_back(std::move(frame.key), std::move(value));
    return &members.back().second;
  }

  bool put(Json value) {
    put_slot(std::move(value));
    return true;
  }
  bool open(Json container) {
    if (frames_.size() >= max_json_depth) {
      failure_ = "value nested too deeply";
      return false;
    }
    Json* slot = put_slot(std::move(container));
    frames_.push_back(Frame{slot, {}, {}});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }

  std::string stand_in_;
  Json root_;
  std::vector<Frame> frames_;
  std::string failure_;
};

}  // namespace

std::expected<Json, std::string> parse_json_text(std::string_view text) {
  std::string patched;
  std::string stand_in;
  if (auto lone = lone_surrogates(text); !lone.empty()) {
    auto code = free_noncharacter(text);
    if (!code) return std::unexpected("a call's JSON text does not parse");
    patched.assign(text);
    std::string escape = fmt::format("\\u{:04x}", *code);  // as long as the escape it replaces
    for (std::size_t at : lone) patched.replace(at, escape.size(), escape);
    text = patched;
    stand_in = utf8_of(*code);
  }
  OrderedReader reader(std::move(stand_in));
  bool ok = Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true, false);
  if (!ok) return std::unexpected(reader.failure().empty() ? "a call's JSON text does not parse" : reader.failure());
  return reader.take();
}

bool is_lone_surrogate_marker(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == lone_surrogate_subtype;
}

bool holds_lone_surrogate(const Json& value) {
  if (is_lone_surrogate_marker(value)) return true;
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (holds_lone_surrogate(element)) return true;
    }
  }
  return false;
}

}  // namespace platform::desktop
