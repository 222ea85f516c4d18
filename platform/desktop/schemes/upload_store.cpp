/*
 * Keeps uploaded bytes in a map from one-time id to entry until the window that sent them takes
 * them, and swaps JSON placeholders for those bytes. An entry arrives either as a buffer or as a
 * memory file, which is mapped and copied only when its id is taken. Adding, taking and sweeping
 * all drop lapsed entries first, under the mutex that guards the map and both counters. Taking
 * removes the entry, so an id works once. Bytes dropped or handed out add up until a sweep decides
 * whether to trim the heap.
 */
#include "platform/desktop/schemes/upload_store.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/desktop/ipc/one_time_id.h"

namespace platform::desktop {

namespace {

// A memory file is read in blocks; each block's memory is given back to the system once copied,
// so that the file and its copy are not both held whole.
constexpr std::size_t file_read_block = std::size_t{8} << 20;

// Walks the value depth first and replaces placeholders in place. The first error ends the walk;
// placeholders met before it are already replaced and their ids spent.
std::expected<void, std::string> claim(nlohmann::ordered_json& value, UploadStore& store, std::string_view window,
                                       int depth) {
  // Bounds the recursion, and so the stack: the root is depth 0, depth 512 still passes and 513 is
  // refused.
  if (depth > 512) return std::unexpected("value nested too deeply");
  if (value.is_object()) {
    // Only an object whose single key is the upload key counts as a placeholder; with a second key
    // beside it, it is walked like any other object.
    if (value.size() == 1 && value.begin().key() == wire_upload_key) {
      auto bytes = store.take_all(window, value.begin().value());
      if (!bytes) return std::unexpected(bytes.error());
      value = nlohmann::ordered_json::binary(std::move(*bytes));
      return {};
    }
    for (auto& [key, element] : value.items()) {
      if (auto ok = claim(element, store, window, depth + 1); !ok) return ok;
    }
  } else if (value.is_array()) {
    for (auto& element : value) {
      if (auto ok = claim(element, store, window, depth + 1); !ok) return ok;
    }
  }
  return {};
}

}  // namespace

std::string UploadStore::put(std::string window, Bytes bytes) {
  auto now = clock_();
  std::string id = one_time_id();
  std::lock_guard lock(mutex_);
  released_ += drop_expired(now);
  entries_.insert_or_assign(id, Entry{std::move(window), std::move(bytes), now + lifetime_});
  return id;
}

// Closes the descriptor held so far before taking the other's, which is left at -1 so that only
// one owner closes it. The self check keeps a self-move from closing the descriptor it should
// keep.
UploadStore::File& UploadStore::File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UploadStore::File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> UploadStore::put_file(std::string window, std::string id, int fd, std::size_t size) {
  // Owns the descriptor from the first line, so each refusal below closes it on return.
  File file(fd);
  if (!is_one_time_id(id)) return std::unexpected("bytes handed over under a malformed id");
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::unexpected("bytes handed over in something other than a file");
  }
  // Without the seal the sender could shorten the file while it is read.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return std::unexpected("bytes handed over in an unsealed file");
  // read_file maps exactly `size` bytes, and touching a mapped page past the end of a file raises
  // SIGBUS, so both sizes must agree.
  if (static_cast<std::size_t>(status.st_size) != size) {
    return std::unexpected(fmt::format("{} bytes handed over in a file of {}", size, status.st_size));
  }
  if (size > max_upload_bytes) {
    return std::unexpected(fmt::format("{} bytes handed over, more than the {} allowed", size, max_upload_bytes));
  }
  auto now = clock_();
  std::lock_guard lock(mutex_);
  released_ += drop_expired(now);
  // The page chose this id, so a second use is refused rather than replacing the waiting entry.
  // Lapsed entries were dropped just above and block neither the id nor the file count.
  if (entries_.contains(id)) return std::unexpected("bytes handed over under an id already in use");
  if (files_ >= max_files) {
    return std::unexpected(fmt::format("{} handed-over files are waiting to be named already", files_));
  }
  ++files_;
  entries_.emplace(std::move(id), Entry{std::move(window), {}, now + lifetime_, std::move(file), size});
  return {};
}

std::expected<UploadStore::Bytes, std::string> UploadStore::read_file(const File& file, std::size_t size) {
  // mmap refuses a length of zero, so an empty file is answered without mapping.
  if (size == 0) return Bytes();
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.get(), 0);
  if (mapped == MAP_FAILED)
    return std::unexpected(fmt::format("handed-over bytes unreadable: {}", std::strerror(errno)));
  const auto* data = static_cast<const std::uint8_t*>(mapped);
  Bytes bytes;
  bytes.reserve(size);
  for (std::size_t at = 0; at < size; at += file_read_block) {
    // The last block may be short: 20 MiB is copied as 8, 8 and 4 MiB. Each start is a multiple of
    // 8 MiB and so page-aligned, as madvise requires.
    const std::size_t block = std::min(file_read_block, size - at);
    bytes.insert(bytes.end(), data + at, data + at + block);
    // A file of one block skips this, since unmapping it follows at once.
    if (size > file_read_block) {
      // Out of this process's memory, and out of the file (when the sender left it writable).
      ::madvise(const_cast<std::uint8_t*>(data) + at, block, MADV_DONTNEED);
      ::fallocate(file.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                  static_cast<off_t>(block));
    }
  }
  ::munmap(mapped, size);
  return bytes;
}

std::expected<UploadStore::Bytes, std::string> UploadStore::take(std::string_view window, std::string_view id) {
  auto now = clock_();
  std::unique_lock lock(mutex_);
  released_ += drop_expired(now);
  auto it = entries_.find(id);
  // Another window's id reads as unknown, and stays for its owner.
  if (it == entries_.end() || it->second.window != window) {
    return std::unexpected(fmt::format("no upload {} for this window (unknown, used or expired)", id.substr(0, 64)));
  }
  // Moved out before the erase, so the local entry owns the bytes or the descriptor, which stays
  // open through read_file and closes on return.
  Entry entry = std::move(it->second);
  entries_.erase(it);
  if (entry.file.get() >= 0) {
    --files_;
    released_ += entry.file_size;
    // Read outside the lock: other calls' uploads need not wait for it.
    lock.unlock();
    return read_file(entry.file, entry.file_size);
  }
  // Its taker frees it when the call is done; the next sweep gives the memory back.
  released_ += entry.bytes.size();
  return std::move(entry.bytes);
}

std::expected<UploadStore::Bytes, std::string> UploadStore::take_all(std::string_view window,
                                                                     const nlohmann::ordered_json& ids) {
  if (ids.is_string()) return take(window, ids.get_ref<const std::string&>());
  if (!ids.is_array() || ids.empty()) return std::unexpected("an upload is named by its id");
  std::vector<Bytes> pieces;
  pieces.reserve(ids.size());
  std::size_t total = 0;
  // Each take removes its piece, so an id listed twice fails the second time, and an error leaves
  // the earlier pieces spent.
  for (const auto& id : ids) {
    if (!id.is_string()) return std::unexpected("an upload is named by its id");
    auto piece = take(window, id.get_ref<const std::string&>());
    if (!piece) return std::unexpected(piece.error());
    total += piece->size();
    pieces.push_back(std::move(*piece));
  }
  Bytes whole = std::move(pieces.front());
  whole.reserve(total);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    whole.insert(whole.end(), pieces[i].begin(), pieces[i].end());
    Bytes().swap(pieces[i]);
  }
  return whole;
}

bool UploadStore::sweep() {
  std::unique_lock lock(mutex_);
  released_ += drop_expired(clock_());
  // Small releases add up between sweeps: two of 600 KiB reach the 1 MiB mark together. The count
  // restarts at zero even when no trim follows.
  const bool trim = released_ >= large_entry;
  released_ = 0;
  const bool more = !entries_.empty();
  lock.unlock();
  // A body below glibc's mmap threshold (up to 32 MiB) lives in the heap, and the heap keeps
  // freed memory for later unless told otherwise.
  if (trim) ::malloc_trim(0);
  return more || trim;
}

// Counts lapsed entries too, until the next put, take or sweep drops them.
std::size_t UploadStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// The caller must hold mutex_. An entry lapses at the very moment it expires: put at 0 s with a
// lifetime of 60 s, it is gone at 60 s. Erasing it also closes its file, whose size is not counted
// as dropped.
std::size_t UploadStore::drop_expired(std::chrono::steady_clock::time_point now) {
  std::size_t dropped = 0;
  std::erase_if(entries_, [this, now, &dropped](const auto& item) {
    if (item.second.expires > now) return false;
    dropped += item.second.bytes.size();
    if (item.second.file.get() >= 0) --files_;
    return true;
  });
  return dropped;
}

std::expected<void, std::string> claim_uploads(nlohmann::ordered_json& value, UploadStore& store,
                                               std::string_view window) {
  return claim(value, store, window, 0);
}

}  // namespace platform::desktop
