// The path plugin: pure operations on path texts and the folders the pages name by number.
#include <cstdlib>

#include <glib.h>
#include <gtest/gtest.h>

#include "../plugin_call.h"
#include "platform/plugins/path/path_plugin.h"

namespace {

using platform::desktop::Json;
using voxquill_test::call_plugin;
using voxquill_test::error_text;

// Every folder except data and local_data is different, so an answer shows which field it was
// taken from.
std::unique_ptr<platform::desktop::Plugin> plugin() {
  return platform::plugins::make_path_plugin({.config = "/cfg/com.voxquill.app",
                                              .data = "/data/com.voxquill.app",
                                              .local_data = "/data/com.voxquill.app",
                                              .cache = "/cache/com.voxquill.app",
                                              .log = "/state/com.voxquill.app/logs",
                                              .resource = "/opt/voxquill",
                                              .temp = "/tmp"});
}

TEST(PathPlugin, AnswersEachOperation) {
  auto p = plugin();
  // `expected` is Json because is_absolute answers a boolean where the other operations answer
  // text.
  struct Case {
    const char* op;
    Json args;
    Json expected;
  };
  // join glues an absolute part on, so "/data/app" and "/etc/passwd" give "/data/app/etc/passwd",
  // while resolve starts again at the last absolute part: "/a", "b", "/c", "d/" give "/c/d". A
  // ".." above the root is dropped, but in a relative path it stays, as in "../b". Taking ".md"
  // off a file named just ".md" would leave nothing, so the name is kept whole.
  const Case cases[] = {
      {"join", {{"paths", {"/data/app", "recordings", "abc.md"}}}, "/data/app/recordings/abc.md"},
      {"join", {{"paths", {"/data/app/", "./x/../y", ""}}}, "/data/app/y"},
      {"join", {{"paths", {"/data/app", "/etc/passwd"}}}, "/data/app/etc/passwd"},
      {"join", {{"paths", {"a", "../../b"}}}, "../b"},
      {"join", {{"paths", Json::array()}}, "."},
      {"normalize", {{"path", "/a//b/./c/.."}}, "/a/b"},
      {"normalize", {{"path", "/../x"}}, "/x"},
      {"normalize", {{"path", ""}}, "."},
      {"resolve", {{"paths", {"/a", "b", "/c", "d/"}}}, "/c/d"},
      {"basename", {{"path", "/data/rec/abc.md"}}, "abc.md"},
      {"basename", {{"path", "/data/rec/abc.md"}, {"ext", ".md"}}, "abc"},
      {"basename", {{"path", "/data/rec/"}}, "rec"},
      {"basename", {{"path", "/data/.md"}, {"ext", ".md"}}, ".md"},
      {"dirname", {{"path", "/data/rec/abc.md"}}, "/data/rec"},
      {"dirname", {{"path", "/abc"}}, "/"},
      {"dirname", {{"path", "abc"}}, "."},
      {"extname", {{"path", "/r/a.tar.gz"}}, "gz"},
      {"is_absolute", {{"path", "/x"}}, true},
      {"is_absolute", {{"path", "x/y"}}, false},
      {"resolve_directory", {{"directory", 14}}, "/data/com.voxquill.app"},
      {"resolve_directory", {{"directory", 14}, {"path", "recordings"}}, "/data/com.voxquill.app/recordings"},
      {"resolve_directory", {{"directory", 13}}, "/cfg/com.voxquill.app"},
      {"resolve_directory", {{"directory", 16}}, "/cache/com.voxquill.app"},
      {"resolve_directory", {{"directory", 17}}, "/state/com.voxquill.app/logs"},
      {"resolve_directory", {{"directory", 11}}, "/opt/voxquill"},
      {"resolve_directory", {{"directory", 12}}, "/tmp"},
  };
  for (const auto& c : cases) {
    auto result = call_plugin(*p, c.op, c.args);
    // Must be a fatal check, because the next line reads the value, which a failed call does not
    // have.
    ASSERT_TRUE(result) << c.op << " " << c.args.dump() << " → " << error_text(result);
    EXPECT_EQ(*result, c.expected) << c.op << " " << c.args.dump();
  }
}

TEST(PathPlugin, RefusesWhatHasNoAnswer) {
  auto p = plugin();
  // `reason` need only be a part of the error text, so a case can give just the words that matter.
  struct Case {
    const char* op;
    Json args;
    const char* reason;
  };
  // "/a/.." reduces to the root, which has no base name, and the leading dot of ".bashrc" does not
  // begin an extension. A path added to a base directory may not climb out of it with "..".
  const Case cases[] = {
      {"basename", {{"path", "/"}}, "cannot get the base name of /"},
      {"basename", {{"path", "/a/.."}}, "cannot get the base name"},
      {"dirname", {{"path", "/"}}, "cannot get the parent folder"},
      {"extname", {{"path", "/r/.bashrc"}}, "cannot get the extension"},
      {"extname", {{"path", "/r/noext"}}, "cannot get the extension"},
      {"join",
       {{"paths", "/a"}},
       R"(invalid args `paths` for command `join`: invalid type: string "/a", expected a sequence)"},
      {"resolve_directory", {{"directory", 99}}, "unknown base directory 99"},
      {"resolve_directory", {{"directory", 1.5}}, "invalid type: floating point `1.5`, expected i64"},
      {"resolve_directory", Json::object(), "command resolve_directory missing required key directory"},
      {"resolve_directory", {{"directory", 14}, {"path", "../x"}}, "must not leave"},
  };
  for (const auto& c : cases) {
    auto result = call_plugin(*p, c.op, c.args);
    // error_text answers "" for a call that succeeded, and no reason is found in that, so an
    // unexpected success fails here too and its value is printed.
    EXPECT_NE(error_text(result).find(c.reason), std::string::npos)
        << c.op << " " << c.args.dump() << " → " << (result ? result->dump() : error_text(result));
  }
}

TEST(PathPlugin, SystemFoldersFollowTheXdgVariables) {
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  // Made after the variables are set, so the new values count whether the plugin reads them now or
  // at the call.
  auto p = plugin();
  EXPECT_EQ(call_plugin(*p, "resolve_directory", {{"directory", 3}}).value(), "/xdg/config");
  // The XDG rules accept only absolute paths, so the relative XDG_DATA_HOME is ignored and the
  // default below the home folder is used.
  EXPECT_EQ(call_plugin(*p, "resolve_directory", {{"directory", 4}}).value(),
            std::string(g_get_home_dir()) + "/.local/share");
  EXPECT_EQ(call_plugin(*p, "resolve_directory", {{"directory", 22}}).value(), "/run/user/1000");
  // The home folder differs between machines, so the expected text comes from GLib.
  EXPECT_EQ(call_plugin(*p, "resolve_directory", {{"directory", 21}}).value(), std::string(g_get_home_dir()));
}

}  // namespace
