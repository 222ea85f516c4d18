// Which files the local-file scheme may serve: inside the fixed roots and the declared folder only,
// judged by the file a path finally names; and which folders may be declared: only one the user
// chose.
#include "platform/desktop/schemes/local_file_scope.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/desktop/schemes/declarable_folder.h"
#include "platform/plugins/asset-scope/asset_scope_plugin.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::desktop::LocalFileScope;
using Refusal = LocalFileScope::Refusal;

class FileScopeTest : public ::testing::Test {
 protected:
  FileScopeTest() {
    for (const char* folder : {"data/recordings", "outside", "chosen"}) fs::create_directories(root() / folder);
    write("data/recordings/a.wav");
    write("outside/secret.txt");
    write("chosen/b.wav");
    fs::create_symlink(root() / "outside/secret.txt", root() / "data/out-link");
    fs::create_symlink(root() / "outside", root() / "data/out-folder");
    fs::create_symlink(root() / "data/recordings/a.wav", root() / "data/in-link");
    ::mkfifo((root() / "data/fifo").c_str(), 0600);
  }

  fs::path root() const { return dir_.path(); }
  void write(const char* name) { std::ofstream(root() / name) << "bytes"; }

  // The outcome of opening `name` below the test folder: true when it opened.
  std::expected<bool, Refusal> open(const std::string& path) {
    auto fd = scope_.open(path);
    if (!fd) return std::unexpected(fd.error());
    ::close(*fd);
    return true;
  }
  std::string at(const char* name) const { return (root() / name).string(); }

  voxquill_test::TempDir dir_;
  LocalFileScope scope_{{dir_.path() / "data"}};
};

TEST_F(FileScopeTest, ServesOnlyFilesThatEndUpInsideTheFolders) {
  struct Case {
    std::string path;
    std::expected<bool, Refusal> outcome;
  };
  const Case cases[] = {
      {at("data/recordings/a.wav"), true},
      {at("data/in-link"), true},  // a link that stays inside
      {at("data/recordings/../recordings/a.wav"), true},
      {"/etc/hostname", std::unexpected(Refusal::Outside)},
      {at("outside/secret.txt"), std::unexpected(Refusal::Outside)},
      {at("data/../outside/secret.txt"), std::unexpected(Refusal::Outside)},  // a ".." escape
      {at("data/recordings/../../outside/secret.txt"), std::unexpected(Refusal::Outside)},
      {at("data/out-link"), std::unexpected(Refusal::Outside)},  // a link pointing out
      {at("data/out-folder/secret.txt"), std::unexpected(Refusal::Outside)},
      {at("data-sibling/x"), std::unexpected(Refusal::Outside)},     // a name that only starts alike
      {"data/recordings/a.wav", std::unexpected(Refusal::Outside)},  // relative
      {at("data/recordings/none.wav"), std::unexpected(Refusal::Missing)},
      {at("data/recordings"), std::unexpected(Refusal::Missing)},  // a folder
      {at("data/fifo"), std::unexpected(Refusal::Missing)},        // opened without blocking, then refused
  };
  for (const auto& c : cases) EXPECT_EQ(open(c.path), c.outcome) << c.path;
}

TEST_F(FileScopeTest, TheDeclaredFolderComesAndGoesThroughTheMainWindowsCall) {
  auto plugin = platform::plugins::make_asset_scope_plugin(scope_);
  auto declare = [&](platform::desktop::Json args) {
    platform::desktop::ReplyValue answer;
    (*plugin->find("declare_folder"))(platform::desktop::PluginCall{"asset-scope", "declare_folder", args, "main"},
                                      platform::desktop::Reply("declare_folder", [&](auto v) { answer = v; }));
    return answer;
  };
  EXPECT_EQ(open(at("chosen/b.wav")), std::unexpected(Refusal::Outside));
  scope_.picked_by_user(root() / "chosen");
  EXPECT_TRUE(declare({{"path", at("chosen")}}));
  EXPECT_EQ(open(at("chosen/b.wav")), true);
  EXPECT_EQ(open(at("outside/secret.txt")), std::unexpected(Refusal::Outside));
  EXPECT_FALSE(declare({{"path", "chosen"}}));  // relative: refused, the folder stays
  EXPECT_EQ(open(at("chosen/b.wav")), true);
  EXPECT_TRUE(declare({{"path", nullptr}}));
  EXPECT_EQ(open(at("chosen/b.wav")), std::unexpected(Refusal::Outside));
  EXPECT_EQ(open(at("data/recordings/a.wav")), true);
}

// A folder that would open the whole disk or the system's files is refused however it is spelt,
// even when the user picked it, and the folder declared before stays the only one served.
TEST_F(FileScopeTest, TheRootAndSystemFoldersAreNeverDeclared) {
  fs::create_symlink("/", root() / "to-root");
  fs::create_symlink("/etc", root() / "to-etc");
  fs::create_symlink(root() / "chosen", root() / "to-chosen");
  for (const char* folder : {"/", "/etc", "/usr/share", "/var/lib", "/proc/self", "/sys", "/dev/shm"})
    scope_.picked_by_user(folder);
  scope_.picked_by_user(root() / "chosen");
  ASSERT_TRUE(scope_.declare(root() / "chosen"));
  const std::string deep_up = at("chosen") + std::string(20, '/') + "../../../../../../../../../../..";
  for (const std::string& folder :
       {std::string("/"), std::string("//"), at("chosen/../../../../../../../../.."), deep_up, at("to-root"),
        at("to-root/"), std::string("/proc/self/root"), std::string("/etc"), std::string("/etc/"), at("to-etc"),
        std::string("/usr/share"), std::string("/var/lib"), std::string("/proc/self"), std::string("/sys"),
        std::string("/dev/shm")}) {
    auto declared = scope_.declare(fs::path(folder));
    EXPECT_FALSE(declared) << folder;
    EXPECT_EQ(open(at("chosen/b.wav")), true) << "after " << folder;
    EXPECT_EQ(open("/etc/hostname"), std::unexpected(Refusal::Outside)) << "after " << folder;
  }
  // A link to the chosen folder is declared as the folder itself.
  ASSERT_TRUE(scope_.declare(root() / "to-chosen"));
  EXPECT_EQ(open(at("chosen/b.wav")), true);
}

// What a page may name as its recordings folder: only the folder the user picked in the dialog,
// in this run or (kept in the record) in an earlier one. Nothing else, however ordinary.
TEST_F(FileScopeTest, OnlyAFolderTheUserChoseIsDeclared) {
  fs::create_directories(root() / "home/me/.ssh");
  fs::create_directories(root() / "home/other/.ssh");
  write("home/me/secret.txt");
  write("home/other/.ssh/id_ed25519");
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", at("home/me").c_str(), 1);
  const fs::path record = root() / "config/recordings-folder";
  LocalFileScope scope({root() / "data"}, record);
  struct Case {
    const char* what;
    std::string folder, file;
  };
  const Case unchosen[] = {
      {"the home folder itself", at("home/me"), at("home/me/secret.txt")},
      {"/root", "/root", "/root/.bashrc"},
      {"another home-like folder", at("home/other"), at("home/other/.ssh/id_ed25519")},
      {"a folder never chosen", at("outside"), at("outside/secret.txt")},
  };
  const auto opens = [&](const std::string& file) {
    auto fd = scope.open(file);
    if (fd) ::close(*fd);
    return fd.has_value();
  };
  for (const auto& c : unchosen) {
    auto declared = scope.declare(fs::path(c.folder));
    ASSERT_FALSE(declared) << c.what;
    EXPECT_NE(declared.error().find("not a folder the user chose"), std::string::npos) << declared.error();
    EXPECT_FALSE(opens(c.file)) << c.what;
  }
  EXPECT_FALSE(fs::exists(record)) << "nothing is kept for a refused folder";

  // Picked (by another spelling): declared, and kept for the next run by its real path.
  fs::create_symlink(root() / "chosen", root() / "to-chosen");
  scope.picked_by_user(root() / "to-chosen/");
  ASSERT_TRUE(scope.declare(root() / "chosen/../chosen"));
  EXPECT_TRUE(opens(at("chosen/b.wav")));
  for (const auto& c : unchosen) EXPECT_FALSE(scope.declare(fs::path(c.folder))) << c.what << " after a pick";
  EXPECT_TRUE(opens(at("chosen/b.wav"))) << "a refusal keeps the declared folder";

  {
    LocalFileScope next_run({root() / "data"}, record);
    EXPECT_TRUE(next_run.declare(root() / "chosen")) << "the folder set in an earlier run";
    EXPECT_FALSE(next_run.declare(root() / "outside"));
  }
  // The kept folder swapped for a link to another folder is no longer the one the user chose.
  fs::rename(root() / "chosen", root() / "chosen-moved");
  fs::create_symlink(root() / "home/other", root() / "chosen");
  {
    LocalFileScope next_run({root() / "data"}, record);
    EXPECT_FALSE(next_run.declare(root() / "chosen"));
    EXPECT_FALSE(next_run.open(at("chosen/.ssh/id_ed25519")));
  }
  if (old_home) {
    ::setenv("HOME", saved_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST(DeclarableFolder, NamesTheRealFolderOrWhyNot) {
  using platform::desktop::declarable_folder;
  voxquill_test::TempDir dir;
  fs::create_directories(dir.path() / "home/me/Recordings");
  const fs::path home = dir.path() / "home/me";
  const fs::path real_home = fs::canonical(home);
  EXPECT_EQ(declarable_folder(home / "Recordings", home), real_home / "Recordings");
  EXPECT_EQ(declarable_folder(home / "Recordings/", home), real_home / "Recordings");
  EXPECT_EQ(declarable_folder(home / "Recordings/new/../later", home), real_home / "Recordings/later");  // not made yet
  EXPECT_EQ(declarable_folder(home, home), real_home);
  EXPECT_FALSE(declarable_folder(home / "..", home));  // the folder of every home
  EXPECT_FALSE(declarable_folder("relative/folder", home));
  auto root = declarable_folder("/tmp/x/../..", home);
  ASSERT_FALSE(root);
  EXPECT_NE(root.error().find("root folder"), std::string::npos) << root.error();
}

}  // namespace
