// The update check against manifests served from loopback, signed with keys the test makes.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sodium.h>
#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include "../plugin_call.h"
#include "platform/plugins/updater/update_manifest.h"
#include "platform/plugins/updater/updater_plugin.h"

namespace {

using asio::ip::tcp;
using platform::desktop::Json;
using voxquill_test::call_plugin;
using voxquill_test::error_text;

// The encoded length from libsodium counts a closing NUL, so three bytes give 5: four characters
// and the NUL, which the last resize drops. Empty input gives 1 and ends as an empty string.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A fresh key pair under a random 16-byte id. The id goes in front of both the public key and the
// signature, so the configured key is 16 + 32 = 48 bytes before Base64 and the signature field 16
// + 64 = 80.
struct SigningKey {
  SigningKey() {
    // sodium_init returns 1 when the library is already set up, which happens for each key after
    // the first, so only a negative result is a failure.
    EXPECT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    id.resize(16);
    randombytes_buf(id.data(), id.size());
    public_key.assign(reinterpret_cast<char*>(pk), sizeof pk);
    secret_key.assign(reinterpret_cast<char*>(sk), sizeof sk);
  }
  std::string config() const { return base64(id + public_key); }
  // Signs the raw manifest bytes, not their Base64 form, and wraps both in the JSON envelope that
  // the server hands out.
  std::string sign(const std::string& manifest) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(),
                         reinterpret_cast<const unsigned char*>(secret_key.data()));
    return Json{{"manifest", base64(manifest)},
                {"signature", base64(id + std::string(reinterpret_cast<char*>(sig), sizeof sig))}}
        .dump();
  }
  // Left public so that a test can give one key the id of another.
  std::string id, public_key, secret_key;
};

// Answers GET <path> with the status and body set for that path; records the request headers.
class ManifestServer {
 public:
  // Port 0 lets the system pick a free port. The acceptor is listening before the thread starts,
  // so an early client waits in the backlog instead of being refused. The thread starts in the
  // body because serve() uses members declared after thread_.
  ManifestServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~ManifestServer() {
    // The flag must be set before the connection that wakes the blocked accept. In the other order
    // serve() could take the poke for a request and wait for its headers, while this destructor,
    // still holding the socket open, waits in join.
    stopping_ = true;
    asio::error_code ignored;
    tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  void set(const std::string& path, int status, std::string body) {
    // The test thread writes routes while the server thread looks them up.
    std::lock_guard lock(mutex_);
    routes_[path] = {status, std::move(body)};
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }
  std::string last_request() {
    std::lock_guard lock(mutex_);
    return last_request_;
  }

 private:
  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      asio::error_code ec;
      acceptor_.accept(socket, ec);
      // Going back to the loop condition ends the thread after the destructor's poke and tries
      // again after a failed accept.
      if (ec || stopping_) continue;
      asio::streambuf request;
      asio::read_until(socket, request, "\r\n\r\n", ec);
      std::string head(asio::buffers_begin(request.data()), asio::buffers_end(request.data()));
      // For "GET /m HTTP/1.1" the path starts at 4 and the next space is at 6, which leaves the
      // two characters "/m".
      std::string path = head.substr(4, head.find(' ', 4) - 4);
      std::pair<int, std::string> route{404, "no such path"};
      {
        // The route is copied out so that the lock is not held while writing to the socket. The
        // headers are stored before the answer is sent, so a test that has its answer reads its
        // own request.
        std::lock_guard lock(mutex_);
        last_request_ = head;
        if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
      }
      // The length is taken from the body, and the socket closes at the end of this turn of the
      // loop, as the Connection header announces.
      std::string response = "HTTP/1.1 " + std::to_string(route.first) +
                             " X\r\nContent-Length: " + std::to_string(route.second.size()) +
                             "\r\nConnection: close\r\n\r\n" + route.second;
      asio::write(socket, asio::buffer(response), ec);
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> routes_;
  std::string last_request_;
};

// Newer than the 0.1.0 the fixture reports as installed. The check accepts it although the
// download address cannot resolve and the inner signature is a dummy: the outer signature is what
// these tests exercise.
const std::string manifest_020 =
    R"({"version":"0.2.0","notes":"Faster start","pub_date":"2026-01-31T10:00:00Z",)"
    R"("platforms":{"linux-x86_64":{"url":"https://example.invalid/v.tar.gz","signature":"x"}}})";

class UpdaterPluginTest : public ::testing::Test {
 protected:
  // Each call builds a new plugin, so a test can change the route or the key between checks
  // without carrying state over.
  std::unique_ptr<platform::desktop::Plugin> plugin(const std::string& path, const SigningKey& key) {
    return platform::plugins::make_updater_plugin({server.url(path), key.config(), "0.1.0"});
  }
  ManifestServer server;
  SigningKey key, other_key;
};

TEST_F(UpdaterPluginTest, AGoodSignatureOffersTheNewerVersion) {
  server.set("/latest.json", 200, key.sign(manifest_020));
  auto answer = call_plugin(*plugin("/latest.json", key), "check",
                            {{"headers", Json::array({Json::array({"X-Channel", "stable"})})}});
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ((*answer)["currentVersion"], "0.1.0");
  EXPECT_EQ((*answer)["version"], "0.2.0");
  EXPECT_EQ((*answer)["date"], "2026-01-31T10:00:00Z");
  EXPECT_EQ((*answer)["body"], "Faster start");
  EXPECT_EQ((*answer)["rawJson"], Json::parse(manifest_020));
  // Only the type is checked, so the test does not depend on which number is handed out.
  EXPECT_TRUE((*answer)["rid"].is_number_unsigned());
  EXPECT_NE(server.last_request().find("X-Channel: stable"), std::string::npos);
}

TEST_F(UpdaterPluginTest, NoUpdateAnswersNull) {
  // In order: the same version, an older one, a newer one with no entry for linux-x86_64, and an
  // empty 204. Each must be a successful null, not an error.
  const std::pair<int, std::string> cases[] = {
      {200, key.sign(R"({"version":"0.1.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})")},
      {200, key.sign(R"({"version":"0.0.9","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})")},
      {200, key.sign(R"({"version":"9.0.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})")},
      {204, ""},
  };
  for (const auto& [status, body] : cases) {
    server.set("/m", status, body);
    auto answer = call_plugin(*plugin("/m", key), "check");
    ASSERT_TRUE(answer) << status << " " << error_text(answer);
    EXPECT_EQ(*answer, nullptr) << status << " " << body;
  }
}

TEST_F(UpdaterPluginTest, AnythingNotSignedByTheKeyIsRefused) {
  std::string good = key.sign(manifest_020);
  // Keeps the valid signature and key id and changes only the signed content, so the refusal has
  // to come from verifying the signature.
  Json tampered = Json::parse(good);
  tampered["manifest"] =
      base64(R"({"version":"6.6.6","platforms":{"linux-x86_64":{"url":"https://evil","signature":"s"}}})");
  // Each body fails for a different reason: altered content, a foreign key id, a bare manifest
  // without the envelope, and fields that do not decode. Matching the reason shows that the
  // intended check refused it.
  const std::pair<std::string, const char*> cases[] = {
      {tampered.dump(), "signature is not valid"},
      {other_key.sign(manifest_020), "signed with another key"},
      {manifest_020, "is not a signed manifest"},
      {R"({"manifest":"!!","signature":"AAAA"})", "is not valid Base64"},
  };
  for (const auto& [body, reason] : cases) {
    server.set("/m", 200, body);
    auto answer = call_plugin(*plugin("/m", key), "check");
    EXPECT_NE(error_text(answer).find(reason), std::string::npos)
        << body << " → " << (answer ? answer->dump() : error_text(answer));
  }
  // A forger who swaps in their own key id still needs the private key.
  SigningKey forger;
  // With the id matching, the "another key" refusal no longer applies, and verification against
  // the configured public key has to catch it.
  forger.id = key.id;
  server.set("/m", 200, forger.sign(manifest_020));
  EXPECT_NE(error_text(call_plugin(*plugin("/m", key), "check")).find("signature is not valid"), std::string::npos);
}

TEST_F(UpdaterPluginTest, OfflineIsNoUpdateButServerErrorsAreErrors) {
  // A port nobody listens on.
  asio::io_context io;
  // Binding to port 0 and closing again yields a port number that was free a moment ago, so the
  // connection is refused.
  tcp::acceptor closed(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto port = closed.local_endpoint().port();
  closed.close();
  auto offline = platform::plugins::make_updater_plugin(
      {"http://127.0.0.1:" + std::to_string(port) + "/latest.json", key.config(), "0.1.0"});
  auto answer = call_plugin(*offline, "check");
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(*answer, nullptr);

  // No route was set for this path, so the server falls back to its 404.
  EXPECT_NE(error_text(call_plugin(*plugin("/missing", key), "check")).find("answered 404"), std::string::npos);
  auto file_url = platform::plugins::make_updater_plugin({"file:///etc/hostname", key.config(), "0.1.0"});
  EXPECT_FALSE(call_plugin(*file_url, "check")) << "only http and https";
  // A bare 32-byte key without the 16-byte id in front is refused by its length.
  auto bad_key = platform::plugins::make_updater_plugin({server.url("/m"), base64(std::string(32, 'k')), "0.1.0"});
  EXPECT_NE(error_text(call_plugin(*bad_key, "check")).find("32 bytes instead of 48"), std::string::npos);
  // Sent as it is, the value would end its own line and add a second header. As /m has no route
  // here, a request that went out would bring back a 404 error instead of this text.
  EXPECT_EQ(error_text(call_plugin(*plugin("/m", key), "check",
                                   {{"headers", Json::array({Json::array({"A", "b\r\nX-Injected: 1"})})}})),
            "header A holds a line break");
  EXPECT_EQ(error_text(call_plugin(*plugin("/m", key), "install")),
            "updater.install is not available on this platform");
}

TEST(CompareVersions, OrdersReleasesAndPrereleases) {
  struct Case {
    const char *a, *b;
    int order;
  };
  // Numbers compare as numbers (10 above 9, beta.2 below beta.11), missing parts count as zero,
  // and a leading v and build metadata are ignored. A prerelease sorts below its release, and a
  // numeric prerelease part below a word.
  const Case cases[] = {
      {"0.1.0", "0.2.0", -1},
      {"0.10.0", "0.9.9", 1},
      {"1.0", "1.0.0", 0},
      {"v1.2.3", "1.2.3", 0},
      {"1.0.0-beta", "1.0.0", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-alpha", "1.0.0-beta", -1},
      {"1.0.0-1", "1.0.0-alpha", -1},
      {"1.0.0+build5", "1.0.0", 0},
  };
  for (const auto& c : cases) {
    auto order = platform::plugins::compare_versions(c.a, c.b);
    ASSERT_TRUE(order) << c.a << " " << c.b;
    // Reduces the result to its sign, so any positive value becomes 1 - 0 = 1 and any negative one
    // 0 - 1 = -1.
    EXPECT_EQ((*order > 0) - (*order < 0), c.order) << c.a << " vs " << c.b;
  }
  // Text that is not a version gives no order at all, rather than counting as equal or older.
  EXPECT_FALSE(platform::plugins::compare_versions("1.x", "1.0"));
  EXPECT_FALSE(platform::plugins::compare_versions("", "1.0"));
}

}  // namespace
