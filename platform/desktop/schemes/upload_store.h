#pragma once
// Bulk bytes a page hands to the native side outside the script-message transport: the page
// POSTs the bytes to the upload scheme (upload_scheme.h), gets a one-time id back, and names that
// id in its call as {"\u0000vqupload": "<id>"}; a large body goes in pieces, named by their ids
// in order as {"\u0000vqupload": ["<id>", ...]}. Before the call is routed the placeholder is
// swapped for the bytes (claim_uploads).
//
// An id is random, answers once, only to the window whose page posted the bytes, and lapses
// after `lifetime`, so a page cannot read or replay another window's upload and an abandoned
// upload does not keep its memory (sweep). Thread-safe.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::desktop {

inline constexpr std::string_view wire_upload_key{"\0vqupload", 9};

class UploadStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Bytes = std::vector<std::uint8_t>;

  explicit UploadStore(std::chrono::milliseconds lifetime = std::chrono::seconds(60),
                       Clock clock = std::chrono::steady_clock::now)
      : lifetime_(lifetime), clock_(std::move(clock)) {}
  UploadStore(const UploadStore&) = delete;
  UploadStore& operator=(const UploadStore&) = delete;

  // Keeps `bytes` for window `window`; the id to name them by.
  std::string put(std::string window, Bytes bytes);

  // The bytes under `id`, removed from the store; an error when there are none for `window`.
  std::expected<Bytes, std::string> take(std::string_view window, std::string_view id);

  // The bytes named by `ids`: one id, or the ids of an upload's pieces in order, joined into one
  // buffer (each piece is freed once copied, so the whole is held about once).
  std::expected<Bytes, std::string> take_all(std::string_view window, const nlohmann::ordered_json& ids);

  std::size_t size() const;

  // Drops the entries whose lifetime is over and gives the memory of large dropped or handed-out
  // entries back to the system. True while there is more to do later (entries remain, or a large
  // entry was handed out since the last sweep). Called on a timer (uri_schemes.cpp).
  bool sweep();

  // An entry at least this large has its memory given back once released.
  static constexpr std::size_t large_entry = std::size_t{1} << 20;

 private:
  struct Entry {
    std::string window;
    Bytes bytes;
    std::chrono::steady_clock::time_point expires;
  };
  // Bytes dropped.
  std::size_t drop_expired(std::chrono::steady_clock::time_point now);

  std::chrono::milliseconds lifetime_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::size_t released_ = 0;  // bytes dropped or handed out since the last trim
};

// Replaces every upload placeholder in `value` by the bytes it names (as JSON binary), taking
// them from `store` for window `window`; an error names the first id that does not resolve.
std::expected<void, std::string> claim_uploads(nlohmann::ordered_json& value, UploadStore& store,
                                               std::string_view window);

}  // namespace platform::desktop
