// Bulk bytes kept under one-time ids: who may take them, how often, for how long, and how a
// call's placeholders turn into bytes.
#include <chrono>
#include <set>
#include <string>

#include <gtest/gtest.h>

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
