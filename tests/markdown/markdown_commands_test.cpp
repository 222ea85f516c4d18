/*
 * Drives the markdown commands by name through a command table, so argument decoding and the JSON
 * form of replies are tested along with the file work. The fixture's constructor registers the
 * commands, and call() hands the table and the fake app to invoke. A reply is either a JSON value
 * or an unexpected holding a JSON error, which is why failures are compared as
 * std::unexpected(Json(...)).
 */
#include "markdown/markdown_commands.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include "fake_app.h"
#include "invoke.h"
#include "temp_dir.h"

namespace {

using voxquill_lib::dispatch::CommandTable;
using voxquill_lib::dispatch::Json;
using voxquill_test::invoke;
using voxquill_test::TempDir;

class MarkdownCommands : public ::testing::Test {
 protected:
  MarkdownCommands() { voxquill_lib::markdown::register_markdown_commands(table_); }
  voxquill_lib::dispatch::CommandReply call(const std::string& name, Json args) {
    return invoke(table_, name, std::move(args), &app_);
  }
  CommandTable table_;
  voxquill_test::FakeApp app_;
  TempDir dir_;
};

TEST_F(MarkdownCommands, RoundTripThroughTheTable) {
  // A file may be an object with filename and content, where the unknown key "extra" is ignored,
  // or a two-element array of name and text.
  auto files =
      Json::array({Json{{"filename", "a.md"}, {"content", "first"}, {"extra", 1}}, Json::array({"b.md", "second"})});
  EXPECT_EQ(call("write_markdown_files", Json{{"directory", dir_.str()}, {"files", files}}), Json(nullptr));
  EXPECT_EQ(call("count_markdown_files", Json{{"directoryPath", dir_.str()}}), Json(2));
  auto read = call("read_markdown_files", Json{{"directoryPath", dir_.str()}});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 2u);
  // The name given twice is deleted once, so the reply is 1.
  EXPECT_EQ(call("delete_files_in_directory", Json{{"directory", dir_.str()}, {"filenames", {"a.md", "a.md"}}}),
            Json(1));
  EXPECT_EQ(call("count_markdown_files", Json{{"directoryPath", dir_.str() + "/a.md-gone"}}), Json(0));
}

TEST_F(MarkdownCommands, MalformedFilesArgumentIsRejectedBeforeAnyWork) {
  // In turn: content missing, content not a string, arrays one short and one too long, a bare
  // name, and an object where the list belongs.
  const Json bad[] = {
      Json::array({Json{{"filename", "a.md"}}}),
      Json::array({Json{{"filename", "a.md"}, {"content", 5}}}),
      Json::array({Json::array({"a.md"})}),
      Json::array({Json::array({"a.md", "x", "y"})}),
      Json::array({"a.md"}),
      Json::object(),
  };
  // The write command creates missing directories, so this path would exist afterwards if a
  // rejected call had got as far as writing.
  auto target = dir_.str() + "/never";
  for (const auto& files : bad) {
    auto reply = call("write_markdown_files", Json{{"directory", target}, {"files", files}});
    ASSERT_FALSE(reply.has_value()) << files.dump();
    EXPECT_TRUE(
        reply.error().get<std::string>().starts_with("invalid args `files` for command `write_markdown_files`: "))
        << reply.error();
  }
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(
      call("write_markdown_files", Json{{"directory", target}}),
      std::unexpected(Json("invalid args `files` for command `write_markdown_files`: command write_markdown_files "
                           "missing required key files")));
}

TEST_F(MarkdownCommands, BodyErrorsArePlainStrings) {
  // The directory is checked even when there are no files to write.
  EXPECT_EQ(call("write_markdown_files", Json{{"directory", "notes"}, {"files", Json::array()}}),
            std::unexpected(Json("Directory must be absolute: notes")));
  dir_.write("plain", "x");
  EXPECT_EQ(call("read_markdown_files", Json{{"directoryPath", dir_.str() + "/plain"}}),
            std::unexpected(Json(dir_.str() + "/plain is not a directory")));
}

}  // namespace
