#include "platform/desktop/schemes/upload_store.h"

#include <malloc.h>
#include <sys/random.h>

#include <array>

#include <fmt/format.h>

namespace platform::desktop {

namespace {

std::string random_id() {
  std::array<std::uint8_t, 16> raw{};
  std::size_t filled = 0;
  while (filled < raw.size()) {
    ssize_t got = getrandom(raw.data() + filled, raw.size() - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string id;
  for (auto byte : raw) id += fmt::format("{:02x}", byte);
  return id;
}

std::expected<void, std::string> claim(nlohmann::ordered_json& value, UploadStore& store, std::string_view window,
                                       int depth) {
  if (depth > 512) return std::unexpected("value nested too deeply");
  if (value.is_object()) {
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
  std::string id = random_id();
  std::lock_guard lock(mutex_);
  released_ += drop_expired(now);
  entries_.insert_or_assign(id, Entry{std::move(window), std::move(bytes), now + lifetime_});
  return id;
}

std::expected<UploadStore::Bytes, std::string> UploadStore::take(std::string_view window, std::string_view id) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  released_ += drop_expired(now);
  auto it = entries_.find(id);
  // Another window's id reads as unknown, and stays for its owner.
  if (it == entries_.end() || it->second.window != window) {
    return std::unexpected(fmt::format("no upload {} for this window (unknown, used or expired)", id.substr(0, 64)));
  }
  Bytes bytes = std::move(it->second.bytes);
  entries_.erase(it);
  // Its taker frees it when the call is done; the next sweep gives the memory back.
  released_ += bytes.size();
  return bytes;
}

std::expected<UploadStore::Bytes, std::string> UploadStore::take_all(std::string_view window,
                                                                     const nlohmann::ordered_json& ids) {
  if (ids.is_string()) return take(window, ids.get_ref<const std::string&>());
  if (!ids.is_array() || ids.empty()) return std::unexpected("an upload is named by its id");
  std::vector<Bytes> pieces;
  pieces.reserve(ids.size());
  std::size_t total = 0;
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
  const bool trim = released_ >= large_entry;
  released_ = 0;
  const bool more = !entries_.empty();
  lock.unlock();
  // A body below glibc's mmap threshold (up to 32 MiB) lives in the heap, and the heap keeps
  // freed memory for later unless told otherwise.
  if (trim) ::malloc_trim(0);
  return more || trim;
}

std::size_t UploadStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t UploadStore::drop_expired(std::chrono::steady_clock::time_point now) {
  std::size_t dropped = 0;
  std::erase_if(entries_, [now, &dropped](const auto& item) {
    if (item.second.expires > now) return false;
    dropped += item.second.bytes.size();
    return true;
  });
  return dropped;
}

std::expected<void, std::string> claim_uploads(nlohmann::ordered_json& value, UploadStore& store,
                                               std::string_view window) {
  return claim(value, store, window, 0);
}

}  // namespace platform::desktop
