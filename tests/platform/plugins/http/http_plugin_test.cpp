// The http plugin as the page drives it: fetch, fetch_send, fetch_read_body until the end marker,
// fetch_cancel, against tests/platform/http/http_server.py on loopback.
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <asio/thread_pool.hpp>

#include "loopback_server.h"
#include "platform/plugins/http/http_plugin.h"
#include "platform/plugins/resources/resources_plugin.h"

namespace {

using platform::desktop::Json;
using platform::desktop::PluginCall;
using platform::desktop::Reply;
using platform::desktop::ReplyValue;

// Byte i is i % 251, so byte 250 is 250 and byte 251 is 0 again. Because 251 is prime, the pattern
// does not line up with buffer sizes such as 4096, and a lost, repeated or swapped piece changes
// the result.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Drives the plugin the way a page does: fetch gives a request id, fetch_send its status and
// headers, and read_all collects the body. start hands back a future so that a test can act while
// a call is pending, and call waits for that future. The http and resources plugins share one
// resource table, which lets close end a request that fetch opened.
class HttpPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Keeps a proxy set in the environment from taking the requests meant for the loopback server.
    setenv("no_proxy", "127.0.0.1", 1);
    // One server process is shared by all tests of the suite, as starting it for each would be
    // slow.
    server_ = new voxquill_test::LoopbackServer(120, "tests/platform/http/http_server.py");
  }
  static void TearDownTestSuite() { delete server_; }

  std::future<ReplyValue> start(const std::string& operation, Json args, const std::string& window = "main") {
    // The reply callback may run after start has returned, so it shares ownership of the promise.
    auto promise = std::make_shared<std::promise<ReplyValue>>();
    auto future = promise->get_future();
    // Only close goes to the resources plugin; the other operations belong to http.
    const auto* handler = (operation == "close" ? resources_plugin_ : plugin_)->find(operation);
    EXPECT_NE(handler, nullptr) << operation;
    PluginCall call{operation == "close" ? "resources" : "http", operation, std::move(args), window, nullptr};
    (*handler)(call, Reply(operation, [promise](ReplyValue v) { promise->set_value(std::move(v)); }));
    return future;
  }
  ReplyValue call(const std::string& operation, Json args, const std::string& window = "main") {
    auto future = start(operation, std::move(args), window);
    // A call that never answers becomes a failure and an error value after 20 seconds, instead of
    // hanging the run.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << operation << " never answered";
      return std::unexpected(Json("timeout"));
    }
    return future.get();
  }
  Json fetch(const std::string& path, Json extra = Json::object()) {
    Json config = {{"method", "GET"}, {"url", server_->url(path)}, {"headers", Json::array()}, {"data", nullptr}};
    // Keys in extra replace the defaults of the same name, so a test states only what differs from
    // a plain GET.
    config.update(extra);
    auto rid = call("fetch", {{"clientConfig", config}});
    EXPECT_TRUE(rid && rid->is_number_unsigned());
    return rid ? *rid : Json();
  }
  // Reads until the end marker; the error text when a read rejects.
  std::expected<std::string, std::string> read_all(const Json& rid) {
    std::string body;
    // Bounded, so that a body whose end marker never comes ends in an error rather than an endless
    // loop.
    for (int i = 0; i < 10000; ++i) {
      auto piece = call("fetch_read_body", {{"rid", rid}});
      if (!piece) return std::unexpected(piece.error().dump());
      auto bytes = piece->get_binary();
      EXPECT_FALSE(bytes.empty());
      if (bytes.empty()) return std::unexpected("empty answer");
      // The last byte of each piece is a flag and not content; 1 marks the end. A piece of 'a',
      // 'b', 1 adds "ab" and finishes the body.
      bool last = bytes.back() == 1;
      body.append(bytes.begin(), bytes.end() - 1);
      if (last) return body;
    }
    return std::unexpected("no end marker");
  }

  static voxquill_test::LoopbackServer* server_;
  // Declared before the plugins that are given its executor, so it is destroyed after them.
  asio::thread_pool pool_{4};
  std::shared_ptr<platform::plugins::ResourceTable> resources_ = std::make_shared<platform::plugins::ResourceTable>();
  std::unique_ptr<platform::desktop::Plugin> http_ =
      platform::plugins::make_http_plugin(resources_, pool_.get_executor());
  std::unique_ptr<platform::desktop::Plugin> resources_owner_ = platform::plugins::make_resources_plugin(resources_);
  platform::desktop::Plugin* plugin_ = http_.get();
  platform::desktop::Plugin* resources_plugin_ = resources_owner_.get();
};
voxquill_test::LoopbackServer* HttpPlugin::server_ = nullptr;

TEST_F(HttpPlugin, HeadThenBodyInPiecesThenTheEndMarker) {
  // A body of stated length, a chunked one and an empty one. The empty body still has to yield a
  // piece holding the end marker, or read_all would fail.
  for (const char* path : {"/len/300000", "/chunked/40000", "/len/0"}) {
    SCOPED_TRACE(path);
    auto rid = fetch(path);
    auto head = call("fetch_send", {{"rid", rid}});
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ((*head)["status"], 200);
    EXPECT_EQ((*head)["statusText"], "OK");
    EXPECT_EQ((*head)["rid"], rid);
    EXPECT_TRUE((*head)["headers"].is_array());
    auto body = read_all(rid);
    ASSERT_TRUE(body) << body.error();
    // The expected size is the number after the last slash, 300000 for the first path.
    std::size_t size = std::stoul(std::string(path).substr(std::string(path).rfind('/') + 1));
    EXPECT_EQ(*body, pattern(size));
    // Read to its end, the request is let go.
    EXPECT_FALSE(call("fetch_read_body", {{"rid", rid}}));
  }
}

TEST_F(HttpPlugin, RequestBodyMethodAndHeadersAreSent) {
  // The zero byte in the middle shows that the body is sent by length and not cut off as a C
  // string would be.
  Json::binary_t bytes(std::vector<std::uint8_t>{'h', 0, 'i'});
  auto rid = fetch("/echo", {{"method", "post"},
                             {"headers", Json::array({Json::array({"Content-Type", "application/octet-stream"})})},
                             {"data", Json::binary(bytes)}});
  ASSERT_TRUE(call("fetch_send", {{"rid", rid}}));
  auto body = read_all(rid);
  ASSERT_TRUE(body);
  auto echo = Json::parse(*body);
  // The method was given in lower case and has to arrive in upper case.
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"].get<std::string>(), std::string("h\0i", 3));
}

TEST_F(HttpPlugin, FailuresReachThePage) {
  // A redirect to a file is refused at send; a body cut short rejects the read that meets the cut.
  auto redirected = fetch("/redirect-file");
  auto head = call("fetch_send", {{"rid", redirected}});
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().get<std::string>().find("refused"), std::string::npos);

  // The head arrives whole, so fetch_send succeeds; the failure can only show while the body is
  // read.
  auto cut = fetch("/cut/100000");
  ASSERT_TRUE(call("fetch_send", {{"rid", cut}}));
  auto body = read_all(cut);
  ASSERT_FALSE(body);
  EXPECT_NE(body.error().find("cut short"), std::string::npos);

  struct Case {
    const char* what;
    Json config;
  } bad[] = {{"no url", {{"method", "GET"}}},
             {"url not text", {{"url", 5}}},
             {"headers not pairs", {{"url", "http://x/"}, {"headers", {{"a"}}}}},
             {"data a number", {{"url", "http://x/"}, {"data", 3}}},
             {"negative redirects", {{"url", "http://x/"}, {"maxRedirections", -1}}}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(call("fetch", {{"clientConfig", c.config}}));
  }
  // The configuration is well formed, so fetch accepts it; the file scheme is refused only when
  // the request is sent.
  auto file = call("fetch", {{"clientConfig", {{"url", "file:///etc/hostname"}}}});
  ASSERT_TRUE(file);
  EXPECT_FALSE(call("fetch_send", {{"rid", *file}}));
}

TEST_F(HttpPlugin, CancelEndsAWaitingReadAndOtherWindowsCannotReachARequest) {
  auto rid = fetch("/stall/100000");
  // The request belongs to the window that fetched it, "main" here. The failed attempt must not
  // use it up, as the next line sends it properly.
  EXPECT_FALSE(call("fetch_send", {{"rid", rid}}, "transform-clipboard"));
  ASSERT_TRUE(call("fetch_send", {{"rid", rid}}));
  auto first = call("fetch_read_body", {{"rid", rid}});
  ASSERT_TRUE(first);
  // start and not call, because this read has no answer until the request is cancelled.
  auto waiting = start("fetch_read_body", {{"rid", rid}});
  // Another window's cancel does not reach this request.
  ASSERT_TRUE(call("fetch_cancel", {{"rid", rid}}, "transform-clipboard"));
  // The foreign cancel was answered as a success, so only the read that is still waiting shows
  // that it had no effect.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  ASSERT_TRUE(call("fetch_cancel", {{"rid", rid}}));
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto ended = waiting.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "Request cancelled");

  // resources|close cancels too.
  auto closed = fetch("/stall/100000");
  ASSERT_TRUE(call("fetch_send", {{"rid", closed}}));
  // Unlike fetch_cancel, close answers another window with an error.
  EXPECT_FALSE(call("close", {{"rid", closed}}, "other"));
  EXPECT_TRUE(call("close", {{"rid", closed}}));
  EXPECT_FALSE(call("fetch_read_body", {{"rid", closed}}));
}

}  // namespace
