/*
 * Caps each read of a body held in memory by overriding one method of GLib's memory stream;
 * storage and polling stay with the parent class. The constructor function adds the caller's bytes
 * as the only chunk.
 */
#include "platform/desktop/schemes/block_bytes_stream.h"

#include <algorithm>

namespace platform::desktop {

namespace {

// The memory stream's pollable reads, async reads included, all end in read_fn.
struct BlockBytesStream {
  GMemoryInputStream parent;
};

struct BlockBytesStreamClass {
  GMemoryInputStreamClass parent_class;
};

GType block_bytes_stream_get_type();

G_DEFINE_TYPE(BlockBytesStream, block_bytes_stream, G_TYPE_MEMORY_INPUT_STREAM)

gssize read_fn(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  // Calls the parent's method through its class pointer, as the public read call would come back
  // here. A short read is allowed: asked for 8192 bytes, it gives at most 3840 and the caller
  // reads on.
  return G_INPUT_STREAM_CLASS(block_bytes_stream_parent_class)
      ->read_fn(stream, buffer, std::min(count, scheme_read_block), cancellable, error);
}

void block_bytes_stream_class_init(BlockBytesStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = read_fn;
}

void block_bytes_stream_init(BlockBytesStream*) {}

}  // namespace

GInputStream* block_bytes_stream_new(GBytes* bytes) {
  GInputStream* stream = G_INPUT_STREAM(g_object_new(block_bytes_stream_get_type(), nullptr));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
  return stream;
}

}  // namespace platform::desktop
