/*
 * Tests the markdown file functions directly against real temporary directories: name validation,
 * counting and reading, writing, and deletion. Results are compared as expected values, with the
 * exact error text where the operating system adds nothing to it and with only its beginning where
 * it does. Several tests pass input that breaks two rules, or put a bad name after a good one, to
 * pin down the order of checks and that nothing on disk changes before they all pass.
 */
#include "markdown/markdown_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "markdown/validate_leaf_filename.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace voxquill_lib::markdown;
using voxquill_test::TempDir;

TEST(ValidateLeafFilename, OnlyOnePlainComponentPasses) {
  // Three dots and a backslash are ordinary file name characters here; only "." and ".." are
  // special.
  for (std::string_view ok : {"note.md", ".hidden", "...", "a\\b", "n\u00E9e.md", " spaced .md"})
    EXPECT_EQ(validate_leaf_filename(ok), ok) << ok;
  EXPECT_EQ(validate_leaf_filename(""), std::unexpected(std::string("Filename cannot be empty")));
  // Forms such as "./note.md" and "note.md/." still lead to note.md once a path is normalised, so
  // they must be refused on the text as given.
  for (std::string_view bad : {".", "..", "./note.md", "../note.md", "/note.md", "dir/note.md", "note.md/", "note.md//",
                               "note.md/.", "../x.md"})
    EXPECT_EQ(validate_leaf_filename(bad), std::unexpected("Invalid filename: " + std::string(bad))) << bad;
  // The explicit length of 10 keeps the NUL and what follows it; without it the string would end
  // at "a.md", a valid name.
  std::string nul("a.md\0/../x", 10);
  EXPECT_EQ(validate_leaf_filename(nul), std::unexpected("Invalid filename: " + nul));
}

// a.md, b.MD, c.md.txt, .md, a directory d.md and a link e.md to a regular file: two notes.
struct Fixture {
  TempDir dir;
  Fixture() {
    dir.write("a.md", "alpha");
    dir.write("b.MD", "upper");
    dir.write("c.md.txt", "text");
    // A name that is only ".md" is a hidden file with no extension, by std::filesystem's rules as
    // well.
    dir.write(".md", "dot");
    fs::create_directory(dir.path() / "d.md");
    dir.write("target.txt", "linked");
    fs::create_symlink(dir.path() / "target.txt", dir.path() / "e.md");
    // A link counts by what it points to, so one that leads nowhere is no regular file.
    fs::create_symlink(dir.path() / "missing", dir.path() / "dangling.md");
  }
};

TEST(CountAndRead, SelectRegularFilesWithTheExactExtension) {
  Fixture f;
  EXPECT_EQ(count_markdown_files(f.dir.str()), 2u);
  auto contents = read_markdown_files(f.dir.str());
  ASSERT_TRUE(contents.has_value());
  // The listing order is not fixed, so the contents are compared as a multiset.
  std::multiset<std::string> got(contents->begin(), contents->end());
  EXPECT_EQ(got, (std::multiset<std::string>{"alpha", "linked"}));
}

TEST(CountAndRead, MissingDirectoryIsEmptyAndAFileIsAnError) {
  TempDir dir;
  EXPECT_EQ(count_markdown_files(dir.str() + "/nope"), 0u);
  EXPECT_EQ(read_markdown_files(dir.str() + "/nope"), std::vector<std::string>{});
  dir.write("file", "x");
  EXPECT_EQ(count_markdown_files(dir.str() + "/file"), std::unexpected(dir.str() + "/file is not a directory"));
  EXPECT_EQ(read_markdown_files(dir.str() + "/file"), std::unexpected(dir.str() + "/file is not a directory"));
}

TEST(CountAndRead, UnreadableAndInvalidUtf8FilesAreLeftOutInListingOrder) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) dir.write("n" + std::to_string(i) + ".md", "note " + std::to_string(i));
  dir.write("bad.md", "broken \xFF\xFE");
  // A NUL is valid UTF-8, so this note is returned whole; the length of 8 keeps the text after it.
  dir.write("nul.md", std::string("with\0nul", 8));
  auto contents = read_markdown_files(dir.str());
  ASSERT_TRUE(contents.has_value());
  // Listing order is the system's: compare with readdir's own order.
  std::vector<std::string> expected;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    auto name = e.path().filename().string();
    if (name != "bad.md") expected.push_back(dir.read(name));
  }
  EXPECT_EQ(*contents, expected);
  // Counting does not look at contents: 40 numbered notes plus bad.md and nul.md give 42, while
  // reading returns 41.
  EXPECT_EQ(count_markdown_files(dir.str()), 42u);
}

TEST(Write, ChecksEverythingBeforeTouchingTheDisk) {
  TempDir dir;
  // The empty filename is wrong too, so this error shows that the directory is checked first.
  EXPECT_EQ(write_markdown_files("relative/dir", {{"", "x"}}),
            std::unexpected(std::string("Directory must be absolute: relative/dir")));
  auto target = dir.str() + "/sub";
  // Names are checked in order: the duplicate in second place is reported, not the empty name in
  // third.
  EXPECT_EQ(write_markdown_files(target, {{"a.md", "1"}, {"a.md", "2"}, {"", "3"}}),
            std::unexpected(std::string("Duplicate filename in request: a.md")));
  EXPECT_EQ(write_markdown_files(target, {{"a.md", "1"}, {"../x.md", "2"}}),
            std::unexpected(std::string("Invalid filename: ../x.md")));
  EXPECT_FALSE(fs::exists(target));
  // Case matters: these are two files.
  EXPECT_TRUE(write_markdown_files(target, {{"a.md", "1"}, {"A.md", "2"}}).has_value());
}

TEST(Write, CreatesParentsReplacesAtomicallyWithOwnerOnlyBits) {
  TempDir dir;
  auto nested = dir.str() + "/x/y/z";
  // An empty request still creates the directory and its parents.
  EXPECT_TRUE(write_markdown_files(nested, {}).has_value());
  EXPECT_TRUE(fs::is_directory(nested));

  dir.write("old.md", "old content");
  ::chmod((dir.path() / "old.md").c_str(), 0644);
  ASSERT_TRUE(write_markdown_files(dir.str(), {{"old.md", "new \u00E9 content"}, {"fresh.md", ""}}).has_value());
  EXPECT_EQ(dir.read("old.md"), "new \u00E9 content");
  EXPECT_EQ(dir.read("fresh.md"), "");
  struct stat st;
  ASSERT_EQ(::stat((dir.path() / "old.md").c_str(), &st), 0);
  // The 0644 set above does not carry over, because the old file is replaced by a new one rather
  // than rewritten in place.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& name : dir.names()) EXPECT_FALSE(name.starts_with(".tmp")) << name;
}

TEST(Write, StopsAtTheFirstFailureAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir.path() / "second.md");
  dir.write("second.md/occupant", "x");  // a non-empty directory cannot be replaced by a file
  auto result = write_markdown_files(dir.str(), {{"first.md", "1"}, {"second.md", "2"}, {"third.md", "3"}});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Failed to persist second.md: ")) << result.error();
  // Files written before the failure stay, as there is no rollback, and those after it are not
  // attempted.
  EXPECT_EQ(dir.read("first.md"), "1");
  EXPECT_FALSE(fs::exists(dir.path() / "third.md"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "second.md"));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"first.md", "second.md"}));
}

TEST(Write, DirectoriesThatRefuseNewEntriesAreReported) {
  // /proc refuses new entries even to root.
  auto no_dir = write_markdown_files("/proc/voxquill-notes/sub", {{"a.md", "1"}});
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_TRUE(no_dir.error().starts_with("Failed to create directory /proc/voxquill-notes/sub: ")) << no_dir.error();

  // /proc/self already exists as a directory, so this call gets past directory creation and fails
  // one step later, at the temporary file.
  auto no_file = write_markdown_files("/proc/self", {{"a.md", "1"}});
  ASSERT_FALSE(no_file.has_value());
  EXPECT_TRUE(no_file.error().starts_with("Failed to create temp file for a.md: ")) << no_file.error();
}

TEST(Write, AKilledWriterNeverLeavesAHalfNote) {
  // A writer that is killed at an arbitrary moment, over and over, while replacing a large note:
  // the note must always hold one whole version, never a prefix or an empty file.
  TempDir dir;
  // Both versions are 2 MiB, so size alone cannot tell them apart; a mix of the two is caught only
  // by comparing contents.
  const std::string a(2 << 20, 'a');
  const std::string b(2 << 20, 'b');
  ASSERT_TRUE(write_markdown_files(dir.str(), {{"note.md", a}}).has_value());
  for (int round = 0; round < 12; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child starts with b, since the note holds a in the first round, then alternates. The
      // loop has no exit, so the child never returns into the test framework or runs the TempDir
      // destructor on the parent's folder.
      for (int i = 0;; ++i) (void)write_markdown_files(dir.str(), {{"note.md", i % 2 ? a : b}});
    }
    // The delay grows from 5 ms to 82 ms over the twelve rounds, so the kill lands at different
    // points of a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::string content = dir.read("note.md");
    ASSERT_TRUE(content == a || content == b) << "round " << round << ": " << content.size() << " bytes";
    EXPECT_EQ(count_markdown_files(dir.str()), 1u);  // a leftover temporary is never taken for a note
  }
}

TEST(Delete, RemovesRegularFilesAndLinksOnly) {
  TempDir dir;
  dir.write("x.md", "x");
  dir.write("keep.md", "k");
  dir.write("target.txt", "t");
  fs::create_symlink(dir.path() / "target.txt", dir.path() / "link.md");
  fs::create_directory(dir.path() / "sub");
  // Five names give 2: x.md counts once, link.md goes without its target, and the directory and
  // the missing name are skipped without an error.
  EXPECT_EQ(delete_files_in_directory(dir.str(), {"x.md", "x.md", "link.md", "sub", "missing.md"}), 2u);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"keep.md", "target.txt", "sub"}));

  EXPECT_EQ(delete_files_in_directory(dir.str(), {}), 0u);
  EXPECT_EQ(delete_files_in_directory(dir.str() + "/missing", {"keep.md"}), 0u);
  EXPECT_EQ(delete_files_in_directory("rel", {}), std::unexpected(std::string("Directory must be absolute: rel")));
  // The bad name comes last, yet keep.md survives: all names are validated before the first
  // deletion.
  EXPECT_EQ(delete_files_in_directory(dir.str(), {"keep.md", "../x.md"}),
            std::unexpected(std::string("Invalid filename: ../x.md")));
  EXPECT_TRUE(fs::exists(dir.path() / "keep.md"));
}

TEST(AllCommands, ADirectoryHoldingANulByteIsNeverCutShort) {
  // Cut at its NUL, each of these directories would be the fixture's own folder.
  Fixture f;
  // The NUL is added as a one-character string, because a literal converted to std::string would
  // end at it.
  const std::string cut = f.dir.str() + std::string(1, '\0') + "/elsewhere";
  EXPECT_EQ(count_markdown_files(cut), 0u);
  EXPECT_EQ(read_markdown_files(cut), std::vector<std::string>{});
  auto written = write_markdown_files(cut, {{"a.md", "overwritten"}});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Failed to create directory " + cut + ": file name contained an unexpected NUL byte");
  EXPECT_EQ(delete_files_in_directory(cut, {"a.md"}), 0u);
  // The fixture's note has survived both the write and the deletion aimed at the cut path.
  EXPECT_EQ(f.dir.read("a.md"), "alpha");
}

TEST(Delete, ManyFilesInParallelAreCountedExactly) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back(std::to_string(i) + ".md");
    dir.write(names.back(), "n");
  }
  // The first 50 names are repeated, giving 350 requests for 300 files; a repeat must not be
  // counted even when deletions overlap.
  names.insert(names.end(), names.begin(), names.begin() + 50);
  EXPECT_EQ(delete_files_in_directory(dir.str(), names), 300u);
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
