#pragma once
// Bulk bytes a page hands to the native side outside the script-message transport: the page
// POSTs the bytes to the upload scheme (upload_scheme.h), gets a one-time id back, and names that
// id in its call as {"\u0000vqupload": "<id>"}; a large body goes in pieces, named by their ids
// in order as {"\u0000vqupload": ["<id>", ...]}. Where the web process runs the page extension,
// the page hands the bytes over in a sealed memory file instead, under an id of its own making
// (put_file, ipc/handed_bytes.h), and names that id the same way. Before the call is routed the
// placeholder is swapped for the bytes (claim_uploads).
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
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::desktop {

inline constexpr std::string_view wire_upload_key{"\0vqupload", 9};

// Far above any recording a page hands over (an hour of 48 kHz stereo float is 1.4 GB).
inline constexpr std::size_t max_upload_bytes = std::size_t{2} << 30;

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

  // Keeps the `size` bytes of memory file `fd` for window `window` under `id`, which the page
  // made: 32 lowercase hex digits, not already in use. The file must be a regular file of that
  // size, at most max_upload_bytes, sealed against shrinking, so that reading it later cannot
  // fault. Takes `fd` over, also when refused. The bytes are read when the id is taken.
  std::expected<void, std::string> put_file(std::string window, std::string id, int fd, std::size_t size);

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

  // Memory files kept at once, each an open descriptor: a page handing over file after file
  // without naming them must not use up the program's descriptors.
  static constexpr std::size_t max_files = 64;

 private:
  // An open descriptor, closed with its owner.
  class File {
   public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();
    int get() const { return fd_; }

   private:
    int fd_ = -1;
  };
  struct Entry {
    std::string window;
    Bytes bytes;
    std::chrono::steady_clock::time_point expires;
    File file;  // a page's memory file, read when taken; closed otherwise
    std::size_t file_size = 0;
  };
  static std::expected<Bytes, std::string> read_file(const File& file, std::size_t size);
  // Bytes dropped.
  std::size_t drop_expired(std::chrono::steady_clock::time_point now);

  std::chrono::milliseconds lifetime_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::size_t released_ = 0;  // bytes dropped or handed out since the last trim
  std::size_t files_ = 0;     // entries holding a memory file
};

// Replaces every upload placeholder in `value` by the bytes it names (as JSON binary), taking
// them from `store` for window `window`; an error names the first id that does not resolve.
std::expected<void, std::string> claim_uploads(nlohmann::ordered_json& value, UploadStore& store,
                                               std::string_view window);

}  // namespace platform::desktop
