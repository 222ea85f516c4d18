// Bulk bytes kept under one-time ids: who may take them, how often, for how long, and how a
// call's placeholders turn into bytes.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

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

// A length named by the page guides the buffer's room only as far as the bytes bear it out.
TEST(UploadRoom, TheNamedLengthIsBelievedOnlyAsFarAsTheBodyGoes) {
  using platform::desktop::first_upload_room;
  using platform::desktop::max_first_room;
  using platform::desktop::next_upload_room;
  using platform::desktop::upload_worth_shrinking;
  const std::size_t two_gib = std::size_t{2} << 30;
  EXPECT_EQ(first_upload_room(0), 256u * 1024);
  EXPECT_EQ(first_upload_room(4), 5u);
  EXPECT_EQ(first_upload_room(two_gib), max_first_room);

  // Rooms a body goes through while it is read: never more than twice what has arrived, or the
  // named length once the body is within a quarter of it.
  const auto rooms = [](std::size_t hint, std::size_t body) {
    std::vector<std::size_t> out{first_upload_room(hint)};
    while (out.back() <= body) out.push_back(next_upload_room(out.back(), hint));
    return out;
  };
  const std::size_t mib = std::size_t{1} << 20;
  EXPECT_EQ(rooms(23'000'000, 23'000'000), (std::vector<std::size_t>{8 * mib, 23'000'001}));
  EXPECT_EQ(rooms(two_gib, 20 * mib), (std::vector<std::size_t>{8 * mib, 16 * mib, 32 * mib}));
  EXPECT_EQ(rooms(100, 1000), (std::vector<std::size_t>{101, 256 * 1024}));
  for (std::size_t hint : {std::size_t{0}, std::size_t{5000}, std::size_t{23'000'000}, two_gib}) {
    for (std::size_t body : {std::size_t{4}, 3 * mib, 40 * mib}) {
      auto seen = rooms(hint, body);
      // 40 MiB from nothing takes 256 KiB and eight doublings; a small hint that lied adds its own room.
      EXPECT_LE(seen.size(), hint > 0 && hint < body ? 10u : 9u) << hint << " " << body;
      EXPECT_LE(seen.back(), std::max({4 * body + 4, first_upload_room(hint), 256 * std::size_t{1024}}))
          << hint << " " << body;
    }
  }
  EXPECT_TRUE(upload_worth_shrinking(4, max_first_room));
  EXPECT_FALSE(upload_worth_shrinking(23'000'000, 23'000'001));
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
