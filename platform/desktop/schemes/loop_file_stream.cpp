/*
 * Reads a window of an open file in place, on the thread that asks. The constructor function sets
 * the descriptor and both bounds, each read moves the position towards the end, and closing or
 * finalising releases the descriptor. The pollable interface reports the stream as ready at all
 * times, which lets GLib call the read directly instead of using a worker thread.
 */
#include "platform/desktop/schemes/loop_file_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::desktop {

namespace {

struct LoopFileStream {
  // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
  // parent.
  GInputStream parent;
  int fd;
  // Absolute file offsets, with position never above end; the subtraction in read_fn depends on
  // that.
  std::uint64_t position;
  std::uint64_t end;
};

struct LoopFileStreamClass {
  GInputStreamClass parent_class;
};

GType loop_file_stream_get_type();
void loop_file_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(LoopFileStream, loop_file_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, loop_file_stream_pollable_init))

LoopFileStream* self(gpointer stream) {
  return G_TYPE_CHECK_INSTANCE_CAST(stream, loop_file_stream_get_type(), LoopFileStream);
}

// May run twice, from close_fn and again from finalize. The -1 keeps the second call from closing
// a number the process may have reused.
void close_fd(LoopFileStream* stream) {
  if (stream->fd >= 0) ::close(stream->fd);
  stream->fd = -1;
}

gssize read_fn(GInputStream* base, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  auto* stream = self(base);
  // A window of 10000 bytes is read as 3840, 3840 and 2320; the next call wants 0, which reports
  // the end.
  auto wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::min(count, scheme_read_block), stream->end - stream->position));
  if (wanted == 0) return 0;
  for (;;) {
    // Reads at an explicit offset and leaves the descriptor's own offset alone. If the file has
    // shrunk, it returns 0 and the stream ends early without an error.
    ssize_t got = ::pread(stream->fd, buffer, wanted, static_cast<off_t>(stream->position));
    if (got >= 0) {
      stream->position += static_cast<std::uint64_t>(got);
      return got;
    }
    if (errno == EINTR) continue;
    // Saved first, since the calls that build the message may change errno.
    int code = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "Cannot read the file: %s", g_strerror(code));
    return -1;
  }
}

gboolean close_fn(GInputStream* base, GCancellable*, GError**) {
  close_fd(self(base));
  return TRUE;
}

void finalize(GObject* object) {
  close_fd(self(object));
  G_OBJECT_CLASS(loop_file_stream_parent_class)->finalize(object);
}

void loop_file_stream_class_init(LoopFileStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = read_fn;
  G_INPUT_STREAM_CLASS(klass)->close_fn = close_fn;
}

void loop_file_stream_init(LoopFileStream* stream) {
  // Zero is a valid descriptor, so the zeroed memory of a new object cannot stand for "none".
  stream->fd = -1;
}

gboolean can_poll(GPollableInputStream*) {
  return TRUE;
}
gboolean is_readable(GPollableInputStream*) {
  return TRUE;
}

// Never waited on (the stream is always readable); a source that fires at once keeps the
// contract for any caller that asks for one.
GSource* create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  GSource* ready = g_timeout_source_new(0);
  GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
  // The pollable source holds its own reference to the timeout, so this one is dropped.
  g_source_unref(ready);
  return source;
}

void loop_file_stream_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = can_poll;
  iface->is_readable = is_readable;
  iface->create_source = create_source;
}

}  // namespace

GInputStream* loop_file_stream_new(int fd, std::uint64_t offset, std::uint64_t length) {
  auto* stream = self(g_object_new(loop_file_stream_get_type(), nullptr));
  stream->fd = fd;
  stream->position = offset;
  stream->end = offset + length;
  return G_INPUT_STREAM(stream);
}

}  // namespace platform::desktop
