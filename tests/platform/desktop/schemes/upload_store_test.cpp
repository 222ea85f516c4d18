// Bulk bytes kept under one-time ids: who may take them, how often, for how long, and how a
// call's placeholders turn into bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/desktop/schemes/upload_room.h"
#include "platform/desktop/schemes/upload_store.h"

namespace {

using platform::desktop::claim_uploads;
using platform::desktop::UploadStore;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const std::string upload_key{platform::desktop::wire_upload_key};

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  UploadStore::Clock fn() {
    return [this] { return now; };
  }
};

TEST(UploadStore, BytesAreTakenOnceAndOnlyByThePostingWindow) {
  UploadStore store;
  const UploadStore::Bytes bytes{0, 1, 2, 255};
  std::string id = store.put("main", bytes);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_FALSE(store.take("overlay", id)) << "another window's id must not resolve";
  auto taken = store.take("main", id);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(*taken, bytes);
  auto again = store.take("main", id);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("unknown, used or expired"), std::string::npos);
  EXPECT_EQ(store.size(), 0u);

  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.insert(store.put("main", {}));
  EXPECT_EQ(ids.size(), 100u);
}

// A memory file holding `bytes`, as the page extension makes one: sealed at its size unless asked not to.
int memory_file(const UploadStore::Bytes& bytes, bool sealed = true) {
  int fd = memfd_create("upload-store-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (sealed) {
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), 0);
  }
  return fd;
}

bool is_open(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(UploadStore, AMemoryFileIsKeptUnderThePagesIdAndReadOnceWhenTaken) {
  UploadStore store;
  // Larger than a read block, with a pattern that shows a block out of place.
  UploadStore::Bytes bytes((std::size_t{17} << 20) + 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  const std::string id = "0123456789abcdef0123456789abcdef";
  int fd = memory_file(bytes);
  ASSERT_TRUE(store.put_file("main", id, fd, bytes.size()));
  EXPECT_FALSE(store.take("overlay", id)) << "another window's id must not resolve";
  auto taken = store.take("main", id);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_TRUE(*taken == bytes);
  EXPECT_FALSE(is_open(fd)) << "the file is closed once read";
  EXPECT_FALSE(store.take("main", id));

  // An empty one, named among pieces like an upload's.
  ASSERT_TRUE(store.put_file("main", std::string(32, 'e'), memory_file({}), 0));
  const std::string piece = store.put("main", {9, 8});
  auto joined = store.take_all("main", Json::array({std::string(32, 'e'), piece}));
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined, (UploadStore::Bytes{9, 8}));
}

TEST(UploadStore, AMemoryFileIsRefusedUnlessItIsSafeToRead) {
  UploadStore store;
  const std::string id(32, 'a');
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ::close(pipe_ends[1]);
  struct Case {
    const char* what;
    std::string id;
    int fd;
    std::size_t size;
    const char* refusal;
  } cases[] = {
      {"an id the store could not have made", "../etc", memory_file({1}), 1, "malformed id"},
      {"an upper-case id", std::string(32, 'A'), memory_file({1}), 1, "malformed id"},
      {"a pipe", id, pipe_ends[0], 0, "other than a file"},
      {"a file the sender can still shorten", id, memory_file({1, 2}, false), 2, "unsealed"},
      {"a size other than the file's", id, memory_file({1, 2}), 3, "in a file of 2"},
  };
  for (const auto& c : cases) {
    auto kept = store.put_file("main", c.id, c.fd, c.size);
    ASSERT_FALSE(kept) << c.what;
    EXPECT_NE(kept.error().find(c.refusal), std::string::npos) << c.what << ": " << kept.error();
    EXPECT_FALSE(is_open(c.fd)) << c.what << ": a refused descriptor is closed";
  }
  EXPECT_EQ(store.size(), 0u);
  ASSERT_TRUE(store.put_file("main", id, memory_file({1}), 1));
  auto again = store.put_file("overlay", id, memory_file({2}), 1);
  ASSERT_FALSE(again) << "an id in use must not be replaced";
  EXPECT_NE(again.error().find("already in use"), std::string::npos);
  EXPECT_EQ(*store.take("main", id), (UploadStore::Bytes{1}));

  // Files handed over and never named: a bounded number is kept, then room comes back as they go.
  auto file_id = [](std::size_t i) { return fmt::format("{:032x}", i); };
  for (std::size_t i = 0; i < UploadStore::max_files; ++i)
    ASSERT_TRUE(store.put_file("main", file_id(i), memory_file({}), 0));
  auto over = store.put_file("main", file_id(999), memory_file({}), 0);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("waiting to be named"), std::string::npos);
  ASSERT_TRUE(store.take("main", file_id(0)));
  EXPECT_TRUE(store.put_file("main", file_id(999), memory_file({}), 0));
}

TEST(UploadStore, AnUnclaimedMemoryFileIsClosedWhenItLapses) {
  FakeClock clock;
  UploadStore store(30s, clock.fn());
  int fd = memory_file({1, 2, 3});
  ASSERT_TRUE(store.put_file("main", std::string(32, 'b'), fd, 3));
  clock.now += 31s;
  store.sweep();
  EXPECT_EQ(store.size(), 0u);
  EXPECT_FALSE(is_open(fd));
}

TEST(UploadStore, UnclaimedBytesLapseAfterTheirLifetime) {
  FakeClock clock;
  UploadStore store(30s, clock.fn());
  std::string early = store.put("main", {1});
  clock.now += 20s;
  std::string late = store.put("main", {2});
  clock.now += 10s;
  EXPECT_FALSE(store.take("main", early));
  clock.now += 19s;
  ASSERT_TRUE(store.take("main", late));
  // Lapsed entries go when the store is next used, not only when someone asks for them.
  store.put("main", {3});
  clock.now += 31s;
  store.put("main", {4});
  EXPECT_EQ(store.size(), 1u);
}

// The sweep on the main loop's timer: lapsed bytes go without waiting for another upload.
TEST(UploadStore, TheSweepDropsLapsedEntriesAndSaysWhetherToComeBack) {
  FakeClock clock;
  UploadStore store(30s, clock.fn());
  store.put("main", UploadStore::Bytes(16));
  EXPECT_TRUE(store.sweep()) << "an entry is still kept";
  EXPECT_EQ(store.size(), 1u);
  clock.now += 31s;
  EXPECT_FALSE(store.sweep()) << "nothing is left to drop";
  EXPECT_EQ(store.size(), 0u);

  // A large entry handed out: one more sweep gives its memory back once its taker is done.
  std::string id = store.put("main", UploadStore::Bytes(UploadStore::large_entry));
  ASSERT_TRUE(store.take("main", id));
  EXPECT_TRUE(store.sweep());
  EXPECT_FALSE(store.sweep());
}

// An upload in pieces is named by its pieces' ids in order, all of the calling window's; the
// pieces come back joined, each taken once.
TEST(UploadStore, PiecesAreJoinedInTheOrderNamed) {
  UploadStore store;
  std::string a = store.put("main", {1, 2});
  std::string b = store.put("main", {});
  std::string c = store.put("main", {3});
  auto whole = store.take_all("main", Json::array({c, a, b}));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, (UploadStore::Bytes{3, 1, 2}));
  EXPECT_EQ(store.size(), 0u);
  EXPECT_FALSE(store.take_all("main", Json::array({a})));
  std::string mine = store.put("main", {9});
  std::string theirs = store.put("overlay", {8});
  EXPECT_FALSE(store.take_all("main", Json::array({mine, theirs})));
  EXPECT_FALSE(store.take_all("main", Json::array()));
  EXPECT_FALSE(store.take_all("main", Json::array({1})));
  ASSERT_TRUE(store.take_all("overlay", theirs)) << "another window's piece stays for its owner";
}

TEST(UploadRoom, OnlyRoomFarLargerThanTheBodyIsWorthACopy) {
  using platform::desktop::upload_worth_shrinking;
  EXPECT_TRUE(upload_worth_shrinking(4, std::size_t{2} << 30));
  EXPECT_TRUE(upload_worth_shrinking(4, 8 << 20));
  EXPECT_FALSE(upload_worth_shrinking(23'000'000, 23'000'001));
  EXPECT_FALSE(upload_worth_shrinking(0, 0));
}

TEST(ClaimUploads, PlaceholdersAnywhereInTheArgumentsBecomeTheirBytes) {
  UploadStore store;
  std::string a = store.put("main", {1, 2});
  std::string b = store.put("main", {3});
  Json args = {{"audioData", {{upload_key, a}}},
               {"parts", Json::array({Json{{upload_key, b}}, 7})},
               // Only a lone marker key is a placeholder.
               {"other", {{upload_key, "x"}, {"y", 1}}}};
  ASSERT_TRUE(claim_uploads(args, store, "main"));
  EXPECT_EQ(args["audioData"], Json::binary({1, 2}));
  EXPECT_EQ(args["parts"][0], Json::binary({3}));
  EXPECT_EQ(args["parts"][1], 7);
  EXPECT_EQ(args["other"]["y"], 1);
}

TEST(ClaimUploads, AnIdThatDoesNotResolveIsAnError) {
  UploadStore store;
  std::string mine = store.put("main", {1});
  const Json cases[] = {
      {{"a", {{upload_key, "0123"}}}},
      {{"a", {{upload_key, 5}}}},
      {{"a", {{upload_key, mine}}}},  // asked for by the overlay
  };
  for (Json args : cases) EXPECT_FALSE(claim_uploads(args, store, "overlay")) << args.dump();
  EXPECT_TRUE(store.take("main", mine));
}

}  // namespace
