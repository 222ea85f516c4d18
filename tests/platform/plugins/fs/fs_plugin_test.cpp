// The file-system plugin against real files in a private folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "../plugin_call.h"
#include "platform/plugins/fs/fs_plugin.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::desktop::Json;
using voxquill_test::call_plugin;
using voxquill_test::error_text;
using voxquill_test::read_file;
using voxquill_test::TempDir;
using voxquill_test::write_file;

// A listing without the fields that change from run to run (size and time).
Json kinds(const Json& listing) {
  // Starts as an array so that an empty listing gives [] and not null.
  Json out = Json::array();
  for (const auto& e : listing)
    out.push_back({{"name", e["name"]},
                   {"isDirectory", e["isDirectory"]},
                   {"isFile", e["isFile"]},
                   {"isSymlink", e["isSymlink"]}});
  return out;
}

// Runs the plugin against two private folders: dir, reached by absolute paths from at(), and
// app_data, where paths with baseDir 14 land. SetUp opens dir to other users because the
// permission test calls the plugin from a child process that may run under another user id.
class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops a test that has no folder of its own before it touches any file.
    ASSERT_FALSE(dir.path().empty());
    ::chmod(dir.path().c_str(), 0755);
  }
  platform::desktop::ReplyValue call(const std::string& op, Json args) {
    return call_plugin(*plugin, op, std::move(args));
  }
  std::string at(const std::string& name) const { return (dir / name).string(); }
  // Sorted, because a directory iterator gives its entries in no fixed order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Kept apart from app_data, so that a file written relative to the base folder cannot be
  // mistaken for one written by absolute path.
  TempDir dir{"voxquill-fs"};
  TempDir app_data{"voxquill-fs-data"};
  // Declared after both folders because their paths are handed over here; it is also destroyed
  // before them.
  std::unique_ptr<platform::desktop::Plugin> plugin =
      platform::plugins::make_fs_plugin({.data = app_data.path(), .temp = dir.path()});
};

TEST_F(FsPluginTest, FailuresNameThePathAndTheReason) {
  // This one file serves several rows: as a path that is no folder, as a parent that cannot hold
  // children, and as a name that mkdir finds taken.
  write_file(dir / "file", "x");
  struct Case {
    const char* op;
    Json args;
    const char* reason;
  };
  // Reasons are fragments to be found in the message, so a row can give just the system's error
  // text or the whole argument error. In the data row 256 is one past the largest byte value; 255
  // is accepted in a later test.
  const Case cases[] = {
      {"read_text_file", {{"path", at("missing")}}, "No such file or directory"},
      {"read_file", {{"path", at("missing")}}, "No such file or directory"},
      {"read_dir", {{"path", at("missing")}}, "No such file or directory"},
      {"stat", {{"path", at("missing")}}, "No such file or directory"},
      {"remove", {{"path", at("missing")}}, "No such file or directory"},
      {"read_dir", {{"path", at("file")}}, "Not a directory"},
      {"read_text_file", {{"path", at("file/inner")}}, "Not a directory"},
      {"mkdir", {{"path", at("file/sub")}, {"options", {{"recursive", true}}}}, "Not a directory"},
      {"mkdir", {{"path", at("file")}}, "File exists"},
      {"write_file", {{"path", at("no-folder/out")}, {"data", Json::binary({1})}}, "No such file or directory"},
      {"write_file", {{"path", dir.str()}, {"data", Json::binary({1})}}, "Is a directory"},
      {"read_file", {{"path", "relative/path"}}, "must be absolute"},
      {"read_file", {{"path", "../escape"}, {"options", {{"baseDir", 14}}}}, "must not leave"},
      {"read_file", {{"path", "x"}, {"options", {{"baseDir", 99}}}}, "unknown base directory"},
      {"read_file",
       {{"path", 5}},
       "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"},
      {"write_file", {{"path", at("bad")}, {"data", Json::array({1, 256})}}, "integer `256`, expected u8"},
      {"write_file",
       {{"path", at("bad")}, {"data", Json::binary({1})}, {"options", {{"append", "yes"}}}},
       R"(invalid args `append` for command `write_file`: invalid type: string "yes", expected a boolean)"},
      {"rename", {{"oldPath", at("file")}, {"newPath", at("b")}}, "fs.rename is not available on this platform"},
  };
  for (const auto& c : cases) {
    auto result = call(c.op, c.args);
    EXPECT_FALSE(result) << c.op << " " << c.args.dump();
    std::string message = error_text(result);
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.op << " " << c.args.dump() << " → " << message;
  }
  // A failed write leaves nothing behind.
  EXPECT_EQ(names(), std::vector<std::string>{"file"});

  // A path a page made up is named clipped in its error, however long it is.
  const std::string long_path = "/" + std::string(1 << 20, 'a');
  // Each row fails at a different point: a name too long for the system, a path that is not
  // absolute, a path that climbs with .., and a write. Even exists has to answer with an error
  // here rather than false.
  for (const auto& [op, args] : std::vector<std::pair<const char*, Json>>{
           {"exists", {{"path", long_path}}},
           {"read_file", {{"path", long_path.substr(1)}}},
           {"read_file", {{"path", long_path.substr(1) + "/.."}, {"options", {{"baseDir", 14}}}}},
           {"write_file", {{"path", long_path}, {"data", Json::binary({1})}}}}) {
    std::string message = error_text(call(op, args));
    // The path is over a million bytes, so a message below 600 can only hold a clipped piece of
    // it; the closing " bytes)" shows that a size is given with it.
    EXPECT_LT(message.size(), 600u) << op << ": " << message.substr(0, 300);
    EXPECT_NE(message.find(" bytes)"), std::string::npos) << op << ": " << message.substr(0, 300);
  }
}

TEST_F(FsPluginTest, PermissionDeniedIsReported) {
  write_file(dir / "secret", "hidden");
  ::chmod((dir / "secret").c_str(), 0000);
  ::mkdir((dir / "locked").c_str(), 0555);
  // Root reads anything: run the calls as an unprivileged user in a child process.
  int pipe_fds[2];
  // The child's memory is a copy, so its results can reach the parent's expectations only through
  // this pipe.
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  // The child leaves through _exit on each path, so it neither goes on to the remaining tests nor
  // runs the fixture's cleanup on folders the parent still uses.
  if (child == 0) {
    // The group has to change first: once the user id is no longer root's, setgid would be
    // refused. A run that is not root keeps its own id. If the switch fails, exit code 2 stops the
    // parent at its status check.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string out = error_text(call("read_text_file", {{"path", at("secret")}})) + "\n" +
                      error_text(call("write_file", {{"path", at("locked/new")}, {"data", Json::binary({1})}}));
    (void)!::write(pipe_fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[512];
  // read returns 0 only when every write end is closed. The parent closed its own copy above; with
  // that still open, this loop would wait forever after the child had gone.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked before the text, so that a child that could not change user or crashed is not taken
  // for a wrong message.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out, "cannot read " + at("secret") + ": Permission denied\ncannot write " + at("locked/new") +
                     ": Permission denied");
}

TEST_F(FsPluginTest, ListsReadsAndWrites) {
  ASSERT_TRUE(call("mkdir", {{"path", at("a/b/c")}, {"options", {{"recursive", true}}}}));
  ASSERT_TRUE(call("mkdir", {{"path", at("a/b/c")}, {"options", {{"recursive", true}}}})) << "existing is fine";
  ASSERT_TRUE(call("write_file", {{"path", at("a/z.md")}, {"data", Json::binary({'h', 'i'})}}));
  // Data may come as binary or as an array of numbers; both have to end up as the same raw bytes.
  ASSERT_TRUE(call("write_file", {{"path", at("a/y.bin")}, {"data", Json::array({0, 255, 10})}}));
  auto listed = call("read_dir", {{"path", at("a")}});
  ASSERT_TRUE(listed) << error_text(listed);
  // The comparison includes the order: y.bin was written after z.md but is listed before it, so
  // entries come sorted by name.
  EXPECT_EQ(kinds(*listed), Json::parse(R"([
    {"name":"b","isDirectory":true,"isFile":false,"isSymlink":false},
    {"name":"y.bin","isDirectory":false,"isFile":true,"isSymlink":false},
    {"name":"z.md","isDirectory":false,"isFile":true,"isSymlink":false}])"));
  EXPECT_EQ(call("read_text_file", {{"path", at("a/z.md")}}).value(), "hi");
  EXPECT_EQ(call("read_file", {{"path", at("a/y.bin")}}).value(), Json::binary({0, 255, 10}));

  // Relative to a base folder.
  ASSERT_TRUE(call("mkdir", {{"path", "rec"}, {"options", {{"baseDir", 14}}}}));
  ASSERT_TRUE(
      call("write_file", {{"path", "rec/one.md"}, {"data", Json::binary({'1'})}, {"options", {{"baseDir", 14}}}}));
  // Read straight from app_data, which shows that baseDir 14 resolved to the data folder the
  // plugin was given.
  EXPECT_EQ(read_file(app_data / "rec/one.md"), "1");

  ASSERT_TRUE(
      call("write_file", {{"path", at("a/z.md")}, {"data", Json::binary({'!'})}, {"options", {{"append", true}}}}));
  EXPECT_EQ(read_file(dir / "a/z.md"), "hi!");

  // Text that is not UTF-8 still arrives as text.
  write_file(dir / "latin1.txt", std::string("caf\xe9", 4));
  // A lone 0xE9 is not valid UTF-8 and becomes U+FFFD, whose encoding is the three bytes EF BF BD.
  // The read succeeds instead of failing.
  EXPECT_EQ(call("read_text_file", {{"path", at("latin1.txt")}}).value(), "caf\xef\xbf\xbd");

  auto st = call("stat", {{"path", at("a/z.md")}});
  ASSERT_TRUE(st);
  // Two bytes from "hi" and one from the appended "!".
  EXPECT_EQ((*st)["size"], 3);
  EXPECT_EQ((*st)["isFile"], true);
  EXPECT_EQ((*st)["isDirectory"], false);
  // The bound tells milliseconds from seconds: a current time in seconds is about 1.7 billion, far
  // below it.
  EXPECT_GT((*st)["mtime"].get<std::int64_t>(), 1'600'000'000'000);

  EXPECT_EQ(call("exists", {{"path", at("a/z.md")}}).value(), true);
  EXPECT_EQ(call("exists", {{"path", at("a/nope")}}).value(), false);
  // The path runs through a regular file. For exists that is a plain false, while the reading
  // operations report "Not a directory".
  EXPECT_EQ(call("exists", {{"path", at("a/z.md/under-a-file")}}).value(), false);

  EXPECT_FALSE(call("remove", {{"path", at("a")}})) << "a folder with contents needs recursive";
  ASSERT_TRUE(call("remove", {{"path", at("a")}, {"options", {{"recursive", true}}}}));
  EXPECT_FALSE(fs::exists(dir / "a"));
}

// A reader that keeps what it read tells a changed file from the listing alone: each entry carries
// the size and modification time of what it names, links followed, as stat gives them.
TEST_F(FsPluginTest, ListingGivesEachEntrysSizeAndModificationTime) {
  write_file(dir / "old.md", "12345");
  write_file(dir / "new.md", "1234567");
  // The first element is the access time, the second the modification time. 1'700'000'000 s and
  // 250'000'000 ns make 1'700'000'000'250 ms, the value expected below.
  const timespec old_times[2] = {{1'700'000'000, 250'000'000}, {1'700'000'000, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("old.md").c_str(), old_times, 0), 0);
  fs::create_symlink(dir / "old.md", dir / "to-old");
  fs::create_directory(dir / "sub");

  auto listed = call("read_dir", {{"path", dir.str()}});
  ASSERT_TRUE(listed) << error_text(listed);
  std::map<std::string, Json> by_name;
  // Indexed by name so that the checks do not depend on the listing's order.
  for (const auto& e : *listed) by_name[e["name"].get<std::string>()] = e;
  ASSERT_EQ(by_name.size(), 4u);
  EXPECT_EQ(by_name["old.md"]["size"], 5);
  EXPECT_EQ(by_name["old.md"]["mtime"], 1'700'000'000'250) << "milliseconds, as stat gives them";
  EXPECT_EQ(by_name["to-old"]["size"], 5) << "a link describes what it points at";
  EXPECT_EQ(by_name["to-old"]["mtime"], 1'700'000'000'250);
  EXPECT_EQ(by_name["new.md"]["size"], 7);
  // These times were set by the system and are not known beforehand, so the listing is compared
  // with stat instead. The folder is included because it has a size and a time as well.
  for (const auto& name : {"new.md", "sub"}) {
    auto st = call("stat", {{"path", at(name)}});
    ASSERT_TRUE(st);
    EXPECT_EQ(by_name[name]["mtime"], (*st)["mtime"]) << name;
    EXPECT_EQ(by_name[name]["size"], (*st)["size"]) << name;
  }

  // Rewritten with the same length: the time tells it apart.
  const timespec later[2] = {{1'700'000'100, 0}, {1'700'000'100, 0}};
  // Again five bytes, so the size cannot show the change. The write has to come before utimensat,
  // since writing sets the modification time to now.
  write_file(dir / "old.md", "54321");
  ASSERT_EQ(::utimensat(AT_FDCWD, at("old.md").c_str(), later, 0), 0);
  auto again = call("read_dir", {{"path", dir.str()}});
  ASSERT_TRUE(again);
  for (const auto& e : *again)
    if (e["name"] == "old.md") EXPECT_EQ(e["mtime"], 1'700'000'100'000);
}

TEST_F(FsPluginTest, WriteOptionsCreateAndCreateNew) {
  // With create false a missing file is an error, although the folder is there and writable.
  auto missing =
      call("write_file", {{"path", at("new")}, {"data", Json::binary({1})}, {"options", {{"create", false}}}});
  EXPECT_NE(error_text(missing).find("No such file"), std::string::npos);
  write_file(dir / "taken", "old");
  // With createNew an existing file is an error, and its content has to stay as it was.
  auto taken =
      call("write_file", {{"path", at("taken")}, {"data", Json::binary({1})}, {"options", {{"createNew", true}}}});
  EXPECT_NE(error_text(taken).find("File exists"), std::string::npos);
  EXPECT_EQ(read_file(dir / "taken"), "old");
  ASSERT_TRUE(
      call("write_file", {{"path", at("fresh")}, {"data", Json::binary({'n'})}, {"options", {{"createNew", true}}}}));
  EXPECT_EQ(read_file(dir / "fresh"), "n");
  // The name `new` is absent: the refused write did not create the file on its way to failing.
  EXPECT_EQ(names(), (std::vector<std::string>{"fresh", "taken"}));
}

// A device that cannot be synchronised takes the bytes all the same: the append is a success.
TEST_F(FsPluginTest, AppendingToADeviceSucceeds) {
  // /dev/null accepts writes, but fsync on it fails with EINVAL. That failure must not be passed
  // on as a failed write.
  auto appended = call("write_file", {{"path", "/dev/null"},
                                      {"data", Json::binary(std::vector<std::uint8_t>(4096, 7))},
                                      {"options", {{"append", true}}}});
  EXPECT_TRUE(appended) << error_text(appended);
}

// A write that swaps in a new file could lose the old one's mode or put a regular file where the
// link was; this test holds both in place.
TEST_F(FsPluginTest, ReplacingKeepsPermissionsAndFollowsLinks) {
  write_file(dir / "script", "old");
  ::chmod((dir / "script").c_str(), 0751);
  fs::create_symlink(dir / "script", dir / "link");
  // Written through the link, so the new bytes have to land in script.
  ASSERT_TRUE(call("write_file", {{"path", at("link")}, {"data", Json::binary({'n', 'e', 'w'})}}));
  EXPECT_TRUE(fs::is_symlink(dir / "link")) << "the link stays a link";
  EXPECT_EQ(read_file(dir / "script"), "new");
  struct stat st {};
  ::stat((dir / "script").c_str(), &st);
  // The mask drops the file type bits and leaves the permission bits. 0751 is an unusual mode, so
  // a default one would hardly match by chance.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
}

TEST_F(FsPluginTest, LinksPointingOutsideAreListedAndNeverFollowedByRemove) {
  TempDir outside{"voxquill-fs-outside"};
  write_file(outside / "keep.txt", "precious");
  fs::create_directories(dir / "tree");
  fs::create_directory_symlink(outside.path(), dir / "tree/out");
  // The target is never created, which makes the link dangling.
  fs::create_symlink(dir / "gone", dir / "tree/dangling");
  auto listed = call("read_dir", {{"path", at("tree")}});
  ASSERT_TRUE(listed);
  // isDirectory and isFile describe the link's target, isSymlink the entry itself. So `out` is
  // both a folder and a link, while the dangling one is neither folder nor file.
  EXPECT_EQ(kinds(*listed), Json::parse(R"([
    {"name":"dangling","isDirectory":false,"isFile":false,"isSymlink":true},
    {"name":"out","isDirectory":true,"isFile":false,"isSymlink":true}])"));
  EXPECT_EQ((*listed)[0]["size"], nullptr) << "a dangling link has no size";
  EXPECT_EQ((*listed)[0]["mtime"], nullptr) << "nor a time";
  // exists follows the link too, so a link to nothing does not exist for it.
  EXPECT_EQ(call("exists", {{"path", at("tree/dangling")}}).value(), false);
  EXPECT_EQ(call("read_text_file", {{"path", at("tree/out/keep.txt")}}).value(), "precious")
      << "the scope is every path";

  // A removal that went down through tree/out would delete keep.txt, which the check after it
  // would catch.
  ASSERT_TRUE(call("remove", {{"path", at("tree")}, {"options", {{"recursive", true}}}}));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(read_file(outside / "keep.txt"), "precious");
  // Removing the link alone removes the link, not the folder it names.
  fs::create_directory_symlink(outside.path(), dir / "solo");
  // No recursive option is needed although the target folder has contents, because only the link
  // is removed.
  ASSERT_TRUE(call("remove", {{"path", at("solo")}}));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST_F(FsPluginTest, AHalfWrittenFileIsNeverVisible) {
  const std::string old_content(1000, 'o');
  write_file(dir / "big", old_content);
  // 32 MiB, 33,554,432 bytes, so that the write takes long enough for the reader to look many
  // times while it is going on.
  const std::vector<std::uint8_t> next(32u << 20, 'n');
  std::atomic<bool> done{false};
  std::atomic<int> looks{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      struct stat st {};
      // Only the old size of 1000 and the full new size are legitimate; anything else is a file
      // seen half written. A stat that fails is not counted as torn.
      if (::stat((dir / "big").c_str(), &st) == 0 && st.st_size != 1000 &&
          st.st_size != static_cast<off_t>(next.size()))
        ++torn;
      ++looks;
    }
  });
  auto written = call("write_file", {{"path", at("big")}, {"data", Json::binary(next)}});
  // Set and joined before the assertion below: a failing ASSERT returns at once, and destroying a
  // thread that is still joinable ends the whole process.
  done = true;
  reader.join();
  ASSERT_TRUE(written) << error_text(written);
  // Without enough looks, a count of zero torn sizes would prove nothing.
  EXPECT_GT(looks.load(), 10);
  EXPECT_EQ(torn.load(), 0) << "a reader saw a size between the old and the new content";
  EXPECT_EQ(fs::file_size(dir / "big"), next.size());
  EXPECT_EQ(names(), std::vector<std::string>{"big"}) << "no temporary file is left";
}

}  // namespace
