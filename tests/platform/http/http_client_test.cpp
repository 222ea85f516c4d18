// The HTTP client against tests/platform/http/http_server.py on loopback.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "platform/http/http_client.h"

namespace {

using platform::http::CancelFlag;
using platform::http::Error;
using platform::http::Handlers;
using platform::http::Request;
using platform::http::ResponseHead;

// The expected body of n bytes, starting at position offset. The values repeat every 251 bytes,
// which divides no power-of-two block size, so a lost, doubled or swapped block changes the text
// and is not hidden by the repetition.
std::string pattern(std::size_t n, std::size_t offset = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((offset + i) % 251);
  return s;
}

// What one request produced. The counters tell a head reported once from one reported for each
// redirect, and a body given in pieces from one given whole.
struct Outcome {
  std::expected<void, Error> result;
  ResponseHead head;
  int heads = 0;
  std::string body;
  int chunks = 0;
};

// Runs one request to its end and collects everything the handlers are given. The handlers write
// into the local outcome by reference, which works because perform returns its result after the
// transfer is over. Both return true, meaning carry on.
Outcome fetch(const Request& request, const CancelFlag& cancel = {}) {
  Outcome out;
  Handlers on;
  on.head = [&](const ResponseHead& h) {
    out.head = h;
    ++out.heads;
    return true;
  };
  on.chunk = [&](std::span<const std::byte> bytes) {
    out.body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++out.chunks;
    return true;
  };
  out.result = platform::http::perform(request, on, cancel);
  return out;
}

// One server process serves all tests of the suite. The address of a path comes from that server,
// so get may be called once SetUpTestSuite has run and not, for example, from a static
// initializer.
class HttpClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("no_proxy", "127.0.0.1", 1);  // a configured proxy must not see loopback requests
    server_ = new voxquill_test::LoopbackServer(120, "tests/platform/http/http_server.py");
  }
  static void TearDownTestSuite() { delete server_; }
  static Request get(const std::string& path) { return platform::http::default_request(server_->url(path)); }
  static voxquill_test::LoopbackServer* server_;
};
voxquill_test::LoopbackServer* HttpClient::server_ = nullptr;

TEST_F(HttpClient, CompleteBodiesArriveWhole) {
  struct Case {
    const char* path;
    std::size_t size;
    // Whether the response is expected to state its length; the chunked one does not.
    bool declared;
  } cases[] = {{"/len/0", 0, true}, {"/len/70000", 70000, true}, {"/chunked/50000", 50000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto out = fetch(get(c.path));
    // An assertion rather than an expectation: after a failed transfer the checks below would add
    // nothing but noise.
    ASSERT_TRUE(out.result) << out.result.error().message;
    EXPECT_EQ(out.heads, 1);
    EXPECT_EQ(out.head.status, 200);
    EXPECT_EQ(out.head.status_text, "OK");
    EXPECT_EQ(out.body, pattern(c.size));
    EXPECT_EQ(out.head.content_length.has_value(), c.declared);
    // Reading an absent optional is undefined, so the value is compared just for the rows that
    // declare a length.
    if (c.declared) {
      EXPECT_EQ(*out.head.content_length, c.size);
    }
  }
  // Chunked framing reaches the receiver piece by piece, not as one block at the end.
  EXPECT_GE(fetch(get("/chunked/50000")).chunks, 4);
}

// The head arrives intact in both cases, hence one head, and the failure shows later, in the body.
// One path covers a plain body and the other a chunked one; both must end in the same kind of
// error, so a caller never takes a partial body for a complete one.
TEST_F(HttpClient, BodiesCutShortAreErrors) {
  for (const char* path : {"/cut/40000", "/chunked-cut/40000"}) {
    SCOPED_TRACE(path);
    auto out = fetch(get(path));
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error().kind, Error::Kind::BodyCut) << out.result.error().message;
    EXPECT_EQ(out.heads, 1);
  }
}

// An error status is no transfer error: the result is a success, and the caller has to look at the
// status itself. The body and headers of the error page are delivered like those of any other
// response.
TEST_F(HttpClient, ErrorStatusesAreResponsesWithTheirHeaders) {
  auto out = fetch(get("/status/404"));
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.head.status, 404);
  EXPECT_EQ(out.head.status_text, "Not Found");
  EXPECT_EQ(out.body, "no such thing");
  auto reason = std::find(out.head.headers.begin(), out.head.headers.end(), platform::http::Header{"X-Reason", "test"});
  EXPECT_NE(reason, out.head.headers.end());
}

// Headers are kept as a list of pairs and not as a map, since Set-Cookie may occur several times
// and neither value may replace or join the other.
TEST_F(HttpClient, RepeatedHeadersStayInOrder) {
  auto out = fetch(get("/headers"));
  ASSERT_TRUE(out.result);
  std::vector<std::string> cookies;
  for (const auto& [name, value] : out.head.headers)
    if (name == "Set-Cookie") cookies.push_back(value);
  EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
}

TEST_F(HttpClient, MethodHeadersAndBodyReachTheServer) {
  Request r = get("/echo");
  r.method = "PUT";
  r.headers = {{"Authorization", "Bearer k"}, {"X-Empty", ""}};
  // The explicit length keeps the zero byte and what follows; built from the literal alone, the
  // string would end after "a". The last byte, 0xFF, is not valid UTF-8 and shows that the body is
  // sent as raw bytes.
  r.body = std::string("a\0b\xff", 4);
  auto out = fetch(r);
  ASSERT_TRUE(out.result) << out.result.error().message;
  auto echo = nlohmann::json::parse(out.body);
  EXPECT_EQ(echo["method"], "PUT");
  // Four bytes sent give five here, because 0xFF is read as U+00FF, which takes the two bytes C3
  // BF in UTF-8.
  EXPECT_EQ(echo["body"].get<std::string>(), std::string("a\0b\xC3\xBF", 5));  // latin-1 read back as UTF-8
  bool auth = false, empty = false;
  // The server may see further headers from the client itself, so the list is searched rather than
  // compared whole. A header with an empty value must arrive too and not be dropped.
  for (const auto& h : echo["headers"]) {
    auth |= h[0] == "Authorization" && h[1] == "Bearer k";
    empty |= h[0] == "X-Empty" && h[1] == "";
  }
  EXPECT_TRUE(auth);
  EXPECT_TRUE(empty);
  // Nothing the caller did not ask for: no invented Content-Type, no Expect on a large body.
  Request large = get("/echo");
  large.method = "POST";
  // 2 << 20 is 2,097,152 bytes, a body of two megabytes.
  large.body = std::string(2 << 20, 'x');
  auto plain = fetch(large);
  ASSERT_TRUE(plain.result);
  auto plain_echo = nlohmann::json::parse(plain.body);
  for (const auto& h : plain_echo["headers"]) {
    EXPECT_NE(h[0], "Content-Type");
    EXPECT_NE(h[0], "Expect");
  }
  large.headers = {{"content-type", "audio/wav"}};
  bool labelled = false;
  auto with_type = fetch(large);
  auto typed_echo = nlohmann::json::parse(with_type.body);
  // Compares the value alone, so the result does not depend on how the header name is capitalised
  // on the way.
  for (const auto& h : typed_echo["headers"]) labelled |= h[1] == "audio/wav";
  EXPECT_TRUE(labelled) << with_type.body.substr(0, 300);
}

// The intermediate responses stay hidden: two redirects before /len/10 still give one head, and
// its address is the final one, not the one asked for.
TEST_F(HttpClient, RedirectsAreFollowedWithinLimitsAndOnlyToWebSchemes) {
  auto followed = fetch(get("/redirect/redirect/len/10"));
  ASSERT_TRUE(followed.result);
  EXPECT_EQ(followed.heads, 1);
  EXPECT_EQ(followed.body, pattern(10));
  EXPECT_EQ(followed.head.url, server_->url("/len/10"));

  // After a 303 the next request is a GET, even though the first was a POST.
  Request post = get("/redirect-303/echo");
  post.method = "POST";
  post.body = "x";
  auto see_other = fetch(post);
  ASSERT_TRUE(see_other.result);
  EXPECT_EQ(nlohmann::json::parse(see_other.body)["method"], "GET");

  // With a limit of zero the redirect is itself the answer, and a success. Running out of a limit
  // above zero, as in the loop below, is an error instead.
  Request unfollowed = get("/redirect/len/10");
  unfollowed.max_redirects = 0;
  auto as_is = fetch(unfollowed);
  ASSERT_TRUE(as_is.result);
  EXPECT_EQ(as_is.head.status, 302);

  // A redirect to a file address and an endless loop both fail before any head or body reaches the
  // caller, so nothing of the refused target or of the redirects leaks through.
  for (const char* path : {"/redirect-file", "/redirect-loop"}) {
    SCOPED_TRACE(path);
    auto out = fetch(get(path));
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error().kind, Error::Kind::Network);
    EXPECT_EQ(out.heads, 0);
    EXPECT_TRUE(out.body.empty());
  }
}

// Each row breaks one rule: scheme, address form, method, header name or header value. The line
// break in the last value would otherwise end that header and start a second one of the value's
// choosing. An empty header name in a row means no header is set.
TEST_F(HttpClient, RequestsOutsideTheRulesAreRefusedBeforeSending) {
  struct Case {
    std::string url, method, header_name, header_value;
  } cases[] = {
      {"file:///etc/hostname", "GET", "", ""},
      {"ftp://127.0.0.1/x", "GET", "", ""},
      {"not a url", "GET", "", ""},
      {server_->url("/echo"), "GE T", "", ""},
      {server_->url("/echo"), "GET", "Bad Name", "v"},
      {server_->url("/echo"), "GET", "X-Injected", "v\r\nHost: elsewhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.method + " " + c.header_name);
    Request r = platform::http::default_request(c.url);
    r.method = c.method;
    if (!c.header_name.empty()) r.headers = {{c.header_name, c.header_value}};
    auto out = fetch(r);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error().kind, Error::Kind::InvalidRequest);
  }
}

TEST_F(HttpClient, CancelStopsAStalledBodyAndAReceiverCanStop) {
  CancelFlag cancel;
  Outcome out;
  Handlers on;
  // Atomic because the canceller thread reads it while the transfer is still adding to the body;
  // the body string itself is not touched by that thread.
  std::atomic<std::size_t> received{0};
  on.chunk = [&](std::span<const std::byte> bytes) {
    out.body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    received = out.body.size();
    return true;
  };
  auto started = std::chrono::steady_clock::now();
  // The cancel comes once the bytes sent before the stall have arrived (a busy machine can take
  // longer than any fixed delay to deliver them), and a moment into the stall.
  std::thread canceller([&] {
    // The limit keeps the thread from waiting forever if the bytes never come. It then cancels
    // anyway, and the comparison of the body below fails.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received < 1000 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.cancel();
  });
  auto result = platform::http::perform(get("/stall/100000"), on, cancel);
  // Joined before the first assertion, since a failing one returns from the test, and destroying a
  // thread that is still joinable ends the whole program.
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Error::Kind::Cancelled);
  // Bytes delivered before the cancel stay with the receiver; cancelling takes nothing back.
  EXPECT_EQ(out.body, pattern(1000));
  // The server stalls for 30 s: ending well before means the cancel, not the server, ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  // A receiver that returns false ends the transfer with its own kind of error, so callers can
  // tell their own stop from a cancel through the flag.
  on.chunk = [](std::span<const std::byte>) { return false; };
  auto stopped = platform::http::perform(get("/len/5000"), on);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Error::Kind::Stopped);
}

// Relies on nothing listening on port 1 of the loopback address.
TEST_F(HttpClient, RefusedConnectionIsANetworkError) {
  auto out = fetch(platform::http::default_request("http://127.0.0.1:1/"));
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error().kind, Error::Kind::Network);
}

}  // namespace
