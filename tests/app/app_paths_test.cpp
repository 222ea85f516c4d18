/*
 * Checks how the application's folders follow from HOME, the XDG variables and TMPDIR, and what
 * they fall back to. The tests change the real process environment through scoped EnvOverride
 * objects and call the path functions while those are alive. The environment is shared by the
 * whole process, so these tests must not run on parallel threads within it.
 */
#include "app/app_paths.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using voxquill_lib::app::cache_dir;
using voxquill_lib::app::config_dir;
using voxquill_lib::app::data_dir;
using voxquill_lib::app::log_dir;
using voxquill_lib::app::temp_dir;

// Sets variables for one test and puts the old values back.
using Env = std::map<std::string, std::optional<std::string>>;

// Overrides can be nested: they are destroyed in reverse order, and each puts back what it found
// when it was made.
class EnvOverride {
 public:
  explicit EnvOverride(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // Copied at once, because a later setenv() may invalidate the pointer from getenv(). nullopt
      // records that the variable was not set, which differs from set but empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      apply(name, value);
    }
  }
  ~EnvOverride() {
    for (const auto& [name, value] : saved_) apply(name, value);
  }

 private:
  // nullopt removes the variable, while an empty string sets it to empty; the tests need both. The
  // 1 lets setenv() replace an existing value.
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

struct PathCase {
  const char* name;
  // Only the variables named here are changed; the rest keep what the enclosing override left.
  std::map<std::string, std::optional<std::string>> env;
  const char* data;
  const char* config;
  const char* cache;
  const char* log;
};

TEST(AppPaths, FollowTheXdgBaseDirectoriesWithTheIdentifier) {
  // Without this, XDG values from the machine running the tests would leak into the first case,
  // which sets only HOME.
  const std::map<std::string, std::optional<std::string>> unset{{"XDG_DATA_HOME", std::nullopt},
                                                                {"XDG_CONFIG_HOME", std::nullopt},
                                                                {"XDG_CACHE_HOME", std::nullopt},
                                                                {"XDG_STATE_HOME", std::nullopt}};
  // "~/.cache" belongs with the relative values: no shell expands the tilde here, and the text
  // doesn't start with "/".
  const PathCase cases[] = {
      {"defaults below home",
       {{"HOME", "/home/ada"}},
       "/home/ada/.local/share/com.voxquill.app",
       "/home/ada/.config/com.voxquill.app",
       "/home/ada/.cache/com.voxquill.app",
       "/home/ada/.local/state/com.voxquill.app/logs"},
      {"variables set",
       {{"HOME", "/home/ada"},
        {"XDG_DATA_HOME", "/d"},
        {"XDG_CONFIG_HOME", "/c"},
        {"XDG_CACHE_HOME", "/k"},
        {"XDG_STATE_HOME", "/s"}},
       "/d/com.voxquill.app",
       "/c/com.voxquill.app",
       "/k/com.voxquill.app",
       "/s/com.voxquill.app/logs"},
      {"empty and relative variables are ignored",
       {{"HOME", "/home/ada"},
        {"XDG_DATA_HOME", ""},
        {"XDG_CONFIG_HOME", "relative/cfg"},
        {"XDG_CACHE_HOME", "~/.cache"},
        {"XDG_STATE_HOME", ""}},
       "/home/ada/.local/share/com.voxquill.app",
       "/home/ada/.config/com.voxquill.app",
       "/home/ada/.cache/com.voxquill.app",
       "/home/ada/.local/state/com.voxquill.app/logs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before `env`, or it would wipe the case's own values. On leaving the loop body
    // `env` is undone first, then `clear`, which brings back the original environment.
    EnvOverride clear(unset);
    EnvOverride env(c.env);
    EXPECT_EQ(data_dir(), c.data);
    EXPECT_EQ(config_dir(), c.config);
    EXPECT_EQ(cache_dir(), c.cache);
    EXPECT_EQ(log_dir(), c.log);
  }
}

// The folder depends on the account running the test, so it checks only that one is found, that it
// is absolute and that data_dir() builds on it.
TEST(AppPaths, WithoutHomeTheAccountsHomeFolderIsUsed) {
  EnvOverride env(Env{{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}});
  auto home = voxquill_lib::app::home_dir();
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(home->is_absolute());
  EXPECT_EQ(data_dir(), *home / ".local/share/com.voxquill.app");
}

TEST(AppPaths, TempFolderHonoursTmpdir) {
  {
    EnvOverride env(Env{{"TMPDIR", "/var/tmp/mine"}});
    EXPECT_EQ(temp_dir(), "/var/tmp/mine");
  }
  // A value that is empty or not absolute counts as no value; the streamed text shows which of the
  // two failed.
  for (const char* unusable : {"", "relative"}) {
    EnvOverride env(Env{{"TMPDIR", unusable}});
    EXPECT_EQ(temp_dir(), "/tmp") << unusable;
  }
  EnvOverride env(Env{{"TMPDIR", std::nullopt}});
  EXPECT_EQ(temp_dir(), "/tmp");
}

}  // namespace
