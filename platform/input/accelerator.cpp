/*
 * Turns a shortcut's text into an X modifier mask and a keysym. The parser takes the key off the
 * end first, since "+" is both the separator and a possible key, then splits the rest into
 * modifiers. Each piece is lower-cased and looked up in one of two tables, which are built on
 * first use and only read afterwards. An unknown modifier or key fails the whole text, with an
 * error that quotes it.
 */
#include "platform/input/accelerator.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace platform::input {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

constexpr std::uint16_t shift = 1, control = 4, alt = 8, super = 64, alt_gr = 128;

// Entries must be in lower case, since lookups pass through lower(); a capital letter here would
// make a name unreachable. Several spellings may share one mask.
const std::map<std::string, std::uint16_t, std::less<>>& modifier_names() {
  static const std::map<std::string, std::uint16_t, std::less<>> names = {
      {"shift", shift},       {"control", control},       {"ctrl", control},         {"commandorcontrol", control},
      {"cmdorctrl", control}, {"commandorctrl", control}, {"cmdorcontrol", control}, {"alt", alt},
      {"option", alt},        {"commandoralt", alt},      {"cmdoralt", alt},         {"command", super},
      {"cmd", super},         {"super", super},           {"meta", super},           {"altgr", alt_gr},
  };
  return names;
}

const std::map<std::string, std::uint32_t, std::less<>>& key_names() {
  static const std::map<std::string, std::uint32_t, std::less<>> names = [] {
    std::map<std::string, std::uint32_t, std::less<>> m = {
        {"space", 0x20},
        {"tab", 0xff09},
        {"enter", 0xff0d},
        {"return", 0xff0d},
        {"escape", 0xff1b},
        {"esc", 0xff1b},
        {"backspace", 0xff08},
        {"delete", 0xffff},
        {"del", 0xffff},
        {"insert", 0xff63},
        {"home", 0xff50},
        {"end", 0xff57},
        {"pageup", 0xff55},
        {"pagedown", 0xff56},
        {"up", 0xff52},
        {"down", 0xff54},
        {"left", 0xff51},
        {"right", 0xff53},
        {"arrowup", 0xff52},
        {"arrowdown", 0xff54},
        {"arrowleft", 0xff51},
        {"arrowright", 0xff53},
        {"plus", 0x2b},
        {"printscreen", 0xff61},
        {"capslock", 0xffe5},
        {"numlock", 0xff7f},
        {"scrolllock", 0xff14},
        {"numadd", 0xffab},
        {"numsub", 0xffad},
        {"nummult", 0xffaa},
        {"numdiv", 0xffaf},
        {"numdec", 0xffae},
        {"volumeup", 0x1008ff13},
        {"volumedown", 0x1008ff11},
        {"volumemute", 0x1008ff12},
        {"mediaplaypause", 0x1008ff14},
        {"mediastop", 0x1008ff15},
        {"mediaprevioustrack", 0x1008ff16},
        {"medianexttrack", 0x1008ff17},
    };
    // Function keys have consecutive keysyms: "f8" becomes 0xffbe + 7 = 0xffc5, and "f24" 0xffd5.
    for (int i = 1; i <= 24; ++i) m["f" + std::to_string(i)] = 0xffbe + static_cast<std::uint32_t>(i - 1);
    for (int i = 0; i <= 9; ++i) m["num" + std::to_string(i)] = 0xffb0 + static_cast<std::uint32_t>(i);
    return m;
  }();
  return names;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  auto invalid = [&] { return std::unexpected("Invalid accelerator: '" + std::string(text) + "'"); };
  // "Control++" and "+" name the plus key itself.
  std::string_view mods = text;
  std::string_view last;
  if (text == "+" || text.ends_with("++")) {
    last = "+";
    // "Control++" has 9 characters, and dropping the last two leaves "Control". The lone "+" is
    // handled apart because size() - 2 would wrap around.
    mods = text.substr(0, text.size() == 1 ? 0 : text.size() - 2);
  } else {
    // "Control+Shift+F8" splits at its last "+", index 13, into the key "F8" and the modifiers
    // "Control+Shift". Without any "+", the whole text is the key.
    auto plus = text.rfind('+');
    last = plus == std::string_view::npos ? text : text.substr(plus + 1);
    mods = plus == std::string_view::npos ? std::string_view() : text.substr(0, plus);
  }
  std::vector<std::string_view> parts;
  while (!mods.empty()) {
    auto plus = mods.find('+');
    parts.push_back(mods.substr(0, plus));
    if (plus == std::string_view::npos) break;
    mods.remove_prefix(plus + 1);
    // "Control++A" gets here with "Control+" as its modifiers. Pushing the empty piece makes the
    // lookup below fail; dropping it would accept the text as "Control+A".
    if (mods.empty()) parts.push_back(mods);  // a trailing "+" before the key: an empty modifier
  }
  parts.push_back(last);
  Accelerator out;
  // Stops before the last part, which is the key. Repeated modifiers are harmless, as the masks
  // are combined with OR.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = modifier_names().find(lower(parts[i]));
    if (it == modifier_names().end()) return invalid();
    out.modifiers |= it->second;
  }
  std::string key = lower(parts.back());
  // Catches an empty text and one ending in a separator, such as "Control+".
  if (key.empty()) return invalid();
  // Names go first, then single printable ASCII characters. The key is already lower-cased, so "A"
  // and "a" both give 0x61, and Shift shows up only in the modifiers. A literal space is refused
  // and has to be written "Space".
  if (auto it = key_names().find(key); it != key_names().end()) {
    out.keysym = it->second;
  } else if (key.size() == 1 && static_cast<unsigned char>(key[0]) > 0x20 &&
             static_cast<unsigned char>(key[0]) < 0x7f) {
    out.keysym = static_cast<unsigned char>(key[0]);  // Latin-1 keysyms are the characters' codes
  } else {
    return invalid();
  }
  return out;
}

}  // namespace platform::input
