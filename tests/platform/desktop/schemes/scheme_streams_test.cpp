// The schemes' body streams: what the web view's 8 KiB async reads get back, read the way WebKit
// reads them (read_async on the main loop), in blocks small enough for one inline message to the
// web process: a file, whole or a range, and an answer served from memory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/desktop/schemes/block_bytes_stream.h"
#include "platform/desktop/schemes/loop_file_stream.h"

namespace {

using platform::desktop::block_bytes_stream_new;
using platform::desktop::loop_file_stream_new;
using platform::desktop::scheme_read_block;

struct AsyncRead {
  std::string bytes;
  char buffer[8192];
  std::size_t largest = 0;
  bool done = false;
  std::string error;
};

void read_next(GInputStream* stream, AsyncRead* read);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<AsyncRead*>(data);
  GError* error = nullptr;
  gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (got < 0) {
    read->error = error->message;
    g_error_free(error);
    read->done = true;
  } else if (got == 0) {
    read->done = true;
  } else {
    read->bytes.append(read->buffer, static_cast<std::size_t>(got));
    read->largest = std::max(read->largest, static_cast<std::size_t>(got));
    read_next(G_INPUT_STREAM(source), read);
  }
}

void read_next(GInputStream* stream, AsyncRead* read) {
  g_input_stream_read_async(stream, read->buffer, sizeof read->buffer, G_PRIORITY_DEFAULT, nullptr, on_read, read);
}

AsyncRead read_all(GInputStream* stream) {
  AsyncRead read;
  read_next(stream, &read);
  while (!read.done) g_main_context_iteration(nullptr, TRUE);
  return read;
}

class LoopFileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/loop-file-stream-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    // Not a multiple of the read size, so the last read is short.
    for (int i = 0; i < 3 * 8192 + 123; ++i) content_.push_back(static_cast<char>((i * 7 + i / 251) & 0xff));
    ASSERT_EQ(write(fd, content_.data(), content_.size()), static_cast<ssize_t>(content_.size()));
    close(fd);
  }
  void TearDown() override { unlink(path_.c_str()); }

  int open_file() const { return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); }

  std::string path_;
  std::string content_;
};

TEST_F(LoopFileStream, AsyncReadsDeliverTheWholeFileOrARangeOnTheLoop) {
  const std::uint64_t size = content_.size();
  struct Case {
    std::uint64_t first, length;
    std::string want;
  };
  const Case cases[] = {
      {0, size, content_},
      {0, 0, ""},
      {8191, 8194, content_.substr(8191, 8194)},  // across read boundaries
      {size - 1, 1, content_.substr(content_.size() - 1)},
      {100, size, content_.substr(100)},  // a length past the end stops at the end
  };
  for (const auto& c : cases) {
    GInputStream* stream = loop_file_stream_new(open_file(), c.first, c.length);
    // Pollable reads run in place on the loop; a stream that says otherwise is read on
    // GLib's thread pool, one hand-off per read.
    ASSERT_TRUE(g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)));
    AsyncRead read = read_all(stream);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.bytes, c.want) << "range " << c.first << "+" << c.length;
    // Larger blocks cross the web process through a shared mapping each (see the header).
    EXPECT_LE(read.largest, scheme_read_block);
    g_object_unref(stream);
  }
}

TEST_F(LoopFileStream, ClosingReleasesTheFileAndABadDescriptorIsAnError) {
  int fd = open_file();
  GInputStream* stream = loop_file_stream_new(fd, 0, content_.size());
  ASSERT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor stays open after close";
  g_object_unref(stream);

  int dir = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  GInputStream* broken = loop_file_stream_new(dir, 0, 10);
  AsyncRead read = read_all(broken);
  EXPECT_NE(read.error.find("Cannot read the file"), std::string::npos) << read.error;
  g_object_unref(broken);
  EXPECT_EQ(fcntl(dir, F_GETFD), -1) << "finalising must close the descriptor";
}

TEST(BlockBytesStream, AsyncReadsDeliverAllTheBytesInSmallBlocks) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, scheme_read_block, std::size_t{3 * 8192 + 5}}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 13 + i / 97) & 0xff);
    GBytes* bytes = g_bytes_new(content.data(), content.size());
    GInputStream* stream = block_bytes_stream_new(bytes);
    g_bytes_unref(bytes);
    AsyncRead read = read_all(stream);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.bytes, content) << size << " bytes";
    EXPECT_LE(read.largest, scheme_read_block) << size << " bytes";
    g_object_unref(stream);
  }
}

}  // namespace
