/*
 * These tests check how a request path is matched to an embedded file and how that file's
 * compressed bytes are restored. The fixture compresses each path as its own content, builds the
 * entries from that and then the table over them, so decompressing a result tells which file was
 * chosen. Around the lookup rules stand checks for damaged data, for replacing invalid UTF-8 and
 * for choosing a MIME type from a path.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/desktop/schemes/asset_table.h"
#include "platform/desktop/schemes/mime_type.h"

namespace {

using platform::desktop::AssetEntry;
using platform::desktop::AssetTable;

// A small table like the generated one: each file's content is its own path.
class AssetTableTest : public ::testing::Test {
 protected:
  void add(std::string path) {
    // Entries refer to memory held in the two deques. Adding at the end of a deque never moves its
    // existing elements, so earlier entries stay valid; a vector of strings could move short ones.
    const std::string& kept = paths_.emplace_back(std::move(path));
    auto& out = blobs_.emplace_back(BrotliEncoderMaxCompressedSize(kept.size()) + 16);
    // `size` goes in as the room available and comes back as the number of bytes written.
    std::size_t size = out.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, kept.size(),
                                      reinterpret_cast<const uint8_t*>(kept.data()), &size, out.data()));
    // Shrinking a vector keeps its storage, so the data pointer taken below stays good. It has to
    // happen first, because the entry's length is read from out.size().
    out.resize(size);
    entries_.push_back({kept,
                        platform::desktop::mime_type_for(kept),
                        {reinterpret_cast<const std::byte*>(out.data()), out.size()},
                        kept.size()});
  }
  void SetUp() override {
    for (auto p : {"/index.html", "/about.html", "/docs/index.html", "/_app/version.json", "/café.txt",
                   "/\xEF\xBF\xBD.txt", "/a b.js", "/settings"}) {
      add(p);
    }
    // The table hands out pointers into the entries it was given, so it is built only after the
    // last add(): a growing vector would move them.
    table_ = AssetTable(entries_);
  }
  // The two markers separate a path that matched nothing from an entry that failed to decompress.
  std::string served(std::string_view request) {
    const AssetEntry* entry = table_.resolve(request);
    if (!entry) return "<none>";
    auto bytes = table_.decompress(*entry);
    return bytes ? *bytes : "<corrupt>";
  }

  std::deque<std::string> paths_;
  std::deque<std::vector<uint8_t>> blobs_;
  std::vector<AssetEntry> entries_;
  AssetTable table_;
};

TEST_F(AssetTableTest, LookupRules) {
  struct Case {
    std::string_view request, expected;
  };
  // A path is tried as it is, then with ".html", then with "/index.html", and finally
  // "/index.html" itself is served. "/docs//" loses one slash and becomes "/docs/", which none of
  // the first three steps matches. "%zz" isn't a valid escape, so it names no file either.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/_app/version.json", "/_app/version.json"},
      {"/settings/recording", "/index.html"},  // unknown route: the page's router decides
      {"/transform-clipboard", "/index.html"},
      {"/about", "/about.html"},        // + ".html"
      {"/docs", "/docs/index.html"},    // + "/index.html"
      {"/docs/", "/docs/index.html"},   // one trailing "/" dropped
      {"/docs//", "/index.html"},       // only one
      {"/settings", "/settings"},       // exact match wins over the fallbacks
      {"/caf%C3%A9.txt", "/café.txt"},  // percent-decoded
      {"/a%20b.js", "/a b.js"},
      {"/%FF.txt", "/\xEF\xBF\xBD.txt"},     // invalid UTF-8 replaced
      {"/%E2%82.txt", "/\xEF\xBF\xBD.txt"},  // one replacement for a cut sequence
      {"/index%2Ehtml", "/index.html"},
      {"/%zz", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(served(c.request), c.expected) << "request " << c.request;
}

TEST_F(AssetTableTest, NoIndexMeansNothingToServe) {
  // entries_[1] is "/about.html", so this table has no index to fall back on. The first check
  // compares addresses: the result is the caller's own entry, not a copy.
  std::vector<AssetEntry> only{entries_[1]};
  AssetTable table(only);
  EXPECT_EQ(table.resolve("/about"), &only[0]);
  EXPECT_EQ(table.resolve("/missing"), nullptr);
}

TEST_F(AssetTableTest, CorruptDataIsAnError) {
  std::vector<std::byte> garbage(8, std::byte{0xff});
  AssetEntry bad{"/x.js", "text/javascript", garbage, 100};
  EXPECT_FALSE(table_.decompress(bad).has_value());
  AssetEntry wrong_size = entries_[0];
  // The stream itself is intact, but its length no longer equals the recorded size, and that alone
  // must be an error.
  wrong_size.size += 1;
  EXPECT_FALSE(table_.decompress(wrong_size).has_value());
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  using platform::desktop::utf8_lossy;
  EXPECT_EQ(utf8_lossy("h\xC3\xA9llo"), "h\xC3\xA9llo");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \x82 escape. The two bytes start a valid three-byte sequence, so together they get one
  // replacement.
  EXPECT_EQ(utf8_lossy("a\xE2\x82"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong: two bad bytes
  // After ED only 80 to 9F may follow, so A0 can't continue the sequence and each of the three
  // bytes is replaced on its own.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x8E\xA4"), "\xF0\x9F\x8E\xA4");
  // After F4 the next byte may be at most 8F, so 90 breaks the sequence at once and four
  // replacements result.
  EXPECT_EQ(utf8_lossy("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // > U+10FFFF
}

TEST(MimeType, ByExtension) {
  using platform::desktop::mime_type_for;
  struct Case {
    std::string_view path, type;
  };
  // The type depends on what follows the last dot of the final path segment, in either case:
  // "/ICON.PNG" is a PNG, while the dot in "/dir.d/noext" belongs to a directory and doesn't
  // count. Without an extension the generic binary type is used.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/_app/immutable/entry/start.BxK2.js", "text/javascript"},
      {"/x.mjs", "text/javascript"},
      {"/_app/immutable/assets/0.Ab.css", "text/css"},
      {"/_app/version.json", "application/json"},
      {"/site.webmanifest", "application/manifest+json"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/ICON.PNG", "image/png"},
      {"/_app/immutable/assets/start.mp3", "audio/mpeg"},
      {"/rec/abc.wav", "audio/wav"},
      {"/model.wasm", "application/wasm"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
