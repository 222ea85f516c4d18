// download_model_file against a loopback HTTP server started by the test.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include "dispatch/command_table.h"
#include "download/download.h"
#include "fake_app.h"
#include "loopback_server.h"

namespace fs = std::filesystem;
namespace vc = voxquill_lib::download;
using vc::DownloadProgress;

namespace {

// Byte i is (offset + i) % 251, so the pattern restarts at index 251. That period does not divide
// the usual power-of-two buffer sizes, so lost or repeated blocks show up: dropping 1024 bytes
// shifts the pattern by 1024 % 251 = 20.
std::vector<std::uint8_t> expected_body(std::size_t n, std::size_t offset = 0) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((offset + i) % 251);
  return out;
}

// A file that cannot be opened yields an empty vector, so a missing file fails a comparison with a
// non-empty body.
std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server is on loopback; a proxy configured in the environment must not be asked for it.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // One server serves the whole suite; it is created after the proxy variables are set and
    // deleted in TearDownTestSuite.
    server_ = new voxquill_test::LoopbackServer(300);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // The process id and test name keep parallel runs apart, and the removal below clears
    // leftovers of an earlier run that had the same name.
    dir_ = fs::temp_directory_path() / ("voxquill-download-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Outcome {
    std::expected<void, std::string> result;
    std::vector<DownloadProgress> events;
  };
  Outcome run(const std::string& url, const fs::path& file) {
    Outcome o;
    // Events are kept in the order the callback receives them, and are there even when the
    // download fails.
    o.result = vc::download_model_file(url, file, [&](const DownloadProgress& p) { o.events.push_back(p); });
    return o;
  }

  static voxquill_test::LoopbackServer* server_;
  fs::path dir_;
};

voxquill_test::LoopbackServer* Download::server_ = nullptr;

}  // namespace

TEST_F(Download, WithALengthReportsEachWholePercentOnceAndEndsAt100) {
  // Three bytes of 1000 are 0 whole percent and give no event. Seven more make 10 bytes, or 1 %,
  // and the last 990 reach 100 %, so three pieces give two events.
  auto o = run(server_->url("/pieces/1000/3,7,990"), dir_ / "model.bin");
  ASSERT_TRUE(o.result.has_value()) << o.result.error();
  EXPECT_EQ(o.events, (std::vector<DownloadProgress>{{1, 10, 1000}, {100, 1000, 1000}}));
  EXPECT_EQ(read_all(dir_ / "model.bin"), expected_body(1000));

  // Every chunk that ends at 100 % reports, even when the percentage does not grow.
  o = run(server_->url("/pieces/1000/500,500,0"), dir_ / "model.bin");
  ASSERT_TRUE(o.result.has_value());
  // The zero-length last piece must not add another event.
  EXPECT_EQ(o.events, (std::vector<DownloadProgress>{{50, 500, 1000}, {100, 1000, 1000}}));

  o = run(server_->url("/len/3000000"), dir_ / "big.bin");
  ASSERT_TRUE(o.result.has_value());
  EXPECT_EQ(read_all(dir_ / "big.bin"), expected_body(3000000));
  ASSERT_FALSE(o.events.empty());
  EXPECT_EQ(o.events.back(), (DownloadProgress{100, 3000000, 3000000}));
  // How a large body splits into chunks is not fixed, so the test checks the growth of the
  // percentage and the final event instead of an exact list.
  for (std::size_t i = 1; i < o.events.size(); ++i) EXPECT_GT(o.events[i].progress, o.events[i - 1].progress);
}

TEST_F(Download, WithoutALengthReportsEveryChunkAtZeroPercent) {
  auto o = run(server_->url("/nolen/4000"), dir_ / "model.bin");
  ASSERT_TRUE(o.result.has_value()) << o.result.error();
  EXPECT_EQ(read_all(dir_ / "model.bin"), expected_body(4000));
  // Without a total no percentage can be worked out, so progress and total stay 0 and only the
  // byte count rises, ending at the full 4000.
  ASSERT_GE(o.events.size(), 2u);
  std::uint64_t last = 0;
  for (const auto& e : o.events) {
    EXPECT_EQ(e.progress, 0u);
    EXPECT_EQ(e.total_bytes, 0u);
    EXPECT_GT(e.downloaded_bytes, last);
    last = e.downloaded_bytes;
  }
  EXPECT_EQ(last, 4000u);
}

TEST_F(Download, FailuresAnswerWithTheirMessageAndLeaveTheRightFiles) {
  struct Case {
    std::string url;
    // Only the start of the message is compared, because the rest may carry library or system text
    // that varies.
    std::string message_prefix;
    bool file_exists;
  };
  std::vector<Case> cases = {
      {server_->url("/status/404"), "Download failed with status: 404 Not Found", false},
      {server_->url("/status/503"), "Download failed with status: 503 Service Unavailable", false},
      {server_->url("/redirect/status/410"), "Download failed with status: 410 Gone", false},
      {server_->url("/redirect-file"), "Network request failed: ", false},
      {"file:///etc/hostname", "Network request failed: ", false},
      {"ftp://127.0.0.1/x", "Network request failed: ", false},
      {"not a url at all", "Network request failed: ", false},
      {"http://127.0.0.1:1/refused", "Network request failed: ", false},
      {server_->url("/cut/1000"), "Error while reading chunk: ", false},
  };
  for (const auto& c : cases) {
    fs::path file = dir_ / "model.bin";
    // Starting without the target means that a file found afterwards was made by this case.
    fs::remove(file);
    auto o = run(c.url, file);
    ASSERT_FALSE(o.result.has_value()) << c.url;
    EXPECT_TRUE(o.result.error().starts_with(c.message_prefix)) << c.url << ": " << o.result.error();
    EXPECT_EQ(fs::exists(file), c.file_exists) << c.url;
    // The cut body delivers some bytes before it fails, so it may report progress. In the other
    // cases no event may appear, not even for the body of an error status.
    if (!c.file_exists && c.url.find("/cut/") == std::string::npos) {
      EXPECT_TRUE(o.events.empty()) << c.url;
    }
  }
  // Nothing is left behind under a temporary name either.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Download, ABodyCutShortNeverReplacesTheTarget) {
  // An older complete file stays as it was; no partial file appears beside it.
  fs::path file = dir_ / "model.bin";
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the download starts.
  std::ofstream(file) << "complete older model";
  auto o = run(server_->url("/cut/1000"), file);
  ASSERT_FALSE(o.result.has_value());
  EXPECT_TRUE(o.result.error().starts_with("Error while reading chunk: ")) << o.result.error();
  EXPECT_FALSE(o.events.empty()) << "the first half was received and reported";
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "complete older model");
  // One directory entry means that only the older model is there.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Download, APathOrUrlHoldingANulByteIsRefusedBeforeAnythingIsCreated) {
  using namespace std::string_literals;
  struct Case {
    std::string url;
    std::string path;
    std::string message;
  };
  const std::string d = dir_.string();
  // The s suffix keeps the bytes after the NUL. Passed on as a C string, the first path would be
  // cut to model.bin and the download would write to a file the caller did not name.
  std::vector<Case> cases = {
      {server_->url("/len/10"), d + "/model.bin\0.part"s,
       "Failed to create directories: file name contained an unexpected NUL byte"},
      {server_->url("/len/10"), d + "/x\0/y.bin"s,
       "Failed to create directories: file name contained an unexpected NUL byte"},
      {server_->url("/len/10") + "\0/other"s, d + "/model.bin",
       "Network request failed: URL contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    auto o = run(c.url, fs::path(c.path));
    ASSERT_FALSE(o.result.has_value()) << c.path;
    EXPECT_EQ(o.result.error(), c.message);
    // The check has to come before folders are made, or the second case could leave a folder x
    // behind.
    EXPECT_TRUE(fs::is_empty(dir_)) << "nothing may be created for " << c.path;
  }
}

TEST_F(Download, EmptyBodyRedirectsNewFoldersAndBareNames) {
  auto o = run(server_->url("/empty"), dir_ / "empty.bin");
  ASSERT_TRUE(o.result.has_value()) << o.result.error();
  EXPECT_TRUE(fs::exists(dir_ / "empty.bin"));
  EXPECT_EQ(fs::file_size(dir_ / "empty.bin"), 0u);
  // No chunk arrives for an empty body, so there is no event, not even one for 100 %, though the
  // file is still created.
  EXPECT_TRUE(o.events.empty());

  // An existing file is truncated, not appended to.
  std::ofstream(dir_ / "old.bin") << std::string(5000, 'x');
  o = run(server_->url("/redirect/redirect/len/300"), dir_ / "old.bin");
  ASSERT_TRUE(o.result.has_value()) << o.result.error();
  // The old file held 5000 bytes, so any tail left from it would make the result longer than 300.
  // The URL also goes through two redirects.
  EXPECT_EQ(read_all(dir_ / "old.bin"), expected_body(300));

  o = run(server_->url("/len/10"), dir_ / "a" / "b" / "c" / "model.bin");
  ASSERT_TRUE(o.result.has_value()) << o.result.error();
  EXPECT_EQ(read_all(dir_ / "a" / "b" / "c" / "model.bin"), expected_body(10));

  auto cwd = fs::current_path();
  fs::current_path(dir_);
  o = run(server_->url("/len/20"), "bare.bin");
  // The working directory belongs to the whole process, so it is restored before the assertion,
  // which would leave the test early on failure. A bare name has no parent folder to create.
  fs::current_path(cwd);
  ASSERT_TRUE(o.result.has_value()) << o.result.error();
  EXPECT_EQ(read_all(dir_ / "bare.bin"), expected_body(20));

  // A parent that is a file cannot become a folder.
  std::ofstream(dir_ / "plain") << "x";
  o = run(server_->url("/len/10"), dir_ / "plain" / "model.bin");
  ASSERT_FALSE(o.result.has_value());
  EXPECT_TRUE(o.result.error().starts_with("Failed to create directories: ")) << o.result.error();
}

TEST_F(Download, ASecondDownloadIntoTheSameFileIsRefusedWhileTheFirstRuns) {
  fs::path file = dir_ / "model.bin";
  std::atomic<bool> receiving{false};
  // The future from std::async waits in its destructor, so even an early exit from the test joins
  // the download before the locals it captures by reference are gone.
  auto first = std::async(std::launch::async, [&] {
    return vc::download_model_file(server_->url("/slow/100000"), file,
                                   [&](const DownloadProgress&) { receiving = true; });
  });
  // The first download reports once its body arrives; it then runs for about a second more (the
  // server paces the body).
  for (int i = 0; i < 500 && !receiving; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(receiving.load());
  EXPECT_FALSE(fs::exists(file)) << "the target appears only once the body is complete";
  // The same file under another spelling.
  auto second = run(server_->url("/len/50"), dir_ / "." / "model.bin");
  ASSERT_FALSE(second.result.has_value());
  EXPECT_EQ(second.result.error(),
            "Failed to create file: a download to " + (dir_ / "." / "model.bin").string() + " is already running");
  auto done = first.get();
  ASSERT_TRUE(done.has_value()) << done.error();
  // The refused call must not have disturbed the first one, whose body is complete.
  EXPECT_EQ(read_all(file), expected_body(100000));
  // Once the first is done the file is free again.
  EXPECT_TRUE(run(server_->url("/len/50"), file).result.has_value());
}

TEST_F(Download, CommandEmitsProgressEventsAndAnswersNullOrAMessage) {
  voxquill_lib::dispatch::CommandTable table;
  vc::register_download_commands(table);
  const auto* entry = table.find("download_model_file");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->mode, voxquill_lib::dispatch::RunMode::Blocking);
  voxquill_test::FakeApp app;

  auto call = [&](voxquill_lib::dispatch::Json args) {
    std::promise<voxquill_lib::dispatch::CommandReply> reply;
    voxquill_lib::dispatch::run_command(
        *entry, {"download_model_file", std::move(args), "main", &app},
        voxquill_lib::dispatch::Reply("download_model_file",
                                      [&](voxquill_lib::dispatch::CommandReply r) { reply.set_value(std::move(r)); }));
    // Waits until the command has answered, because the callback refers to the local promise.
    return reply.get_future().get();
  };

  auto ok = call({{"url", server_->url("/pieces/1000/3,7,990")},
                  {"filePath", (dir_ / "m.bin").string()},
                  {"eventId", "download-progress-1"}});
  ASSERT_TRUE(ok.has_value()) << ok.error().dump();
  // Success carries no data, so the answer is a JSON null.
  EXPECT_TRUE(ok->is_null());
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, "");
  EXPECT_EQ(events[0].name, "download-progress-1");
  // Comparing the dumped text also fixes the key names and their order, which a comparison of
  // values might not.
  EXPECT_EQ(events[0].payload.dump(), R"({"progress":1,"downloaded_bytes":10,"total_bytes":1000})");
  EXPECT_EQ(events[1].payload.dump(), R"({"progress":100,"downloaded_bytes":1000,"total_bytes":1000})");

  auto missing =
      call({{"url", server_->url("/status/404")}, {"filePath", (dir_ / "n.bin").string()}, {"eventId", "e"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), voxquill_lib::dispatch::Json("Download failed with status: 404 Not Found"));

  // With filePath left out, the call must fail with a message that names the missing key.
  auto bad = call({{"url", server_->url("/len/1")}, {"eventId", "e"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(),
            voxquill_lib::dispatch::Json("invalid args `filePath` for command `download_model_file`: command "
                                         "download_model_file missing required key filePath"));
}
