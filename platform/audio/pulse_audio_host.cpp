/*
 * Captures audio from a PulseAudio server: it lists the server's sources as devices, opens record
 * streams on them and passes the samples to a callback. A connection owns one threaded mainloop
 * and one context and is shared by the host and the devices and streams made from it, so it lives
 * until the last of them lets go. Requests are sent with the loop locked; the caller then sleeps
 * until a callback on the loop's thread stores the answer and signals, or until a timeout. A
 * stream is built corked, play() uncorks it, and its read callback turns the server's fragments
 * into whole frames with positions.
 */
#include "platform/audio/pulse_audio_host.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace platform::audio {

namespace {

// Holds the mainloop's lock for a scope. Libpulse runs callbacks on the loop's thread with this
// lock held, so none can be running while another thread has it, except during
// pa_threaded_mainloop_wait(), which gives the lock up while it sleeps.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The part of a pa_source_info that is kept, copied because the original is valid only inside its
// callback. `name` identifies the source to the server, `description` is the readable text, and
// `monitor` marks a source that records what a sink plays.
struct SourceInfo {
  std::string name;
  std::string description;
  std::uint8_t channels = 1;
  bool monitor = false;
};

}  // namespace

// One link to the server. The last reference must be dropped off the loop's thread, because the
// destructor stops that thread and waits for it to end.
class PulseAudioHost::Connection {
 public:
  static std::expected<std::shared_ptr<Connection>, std::string> open(const Options& options) {
    auto connection = std::shared_ptr<Connection>(new Connection(options));
    // On failure the half-built connection goes out of scope here, and its destructor tears down
    // whatever connect() had created so far.
    if (auto opened = connection->connect(); !opened) return std::unexpected(opened.error());
    return connection;
  }

  ~Connection() {
    if (loop_ == nullptr) return;
    // There is nothing to lock against until the loop's thread runs. The state callback is cleared
    // before the disconnect, which would otherwise trigger it. The loop is stopped only after
    // unlocking, since its thread needs the lock to finish.
    if (started_) pa_threaded_mainloop_lock(loop_);
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (started_) {
      pa_threaded_mainloop_unlock(loop_);
      pa_threaded_mainloop_stop(loop_);
    }
    pa_threaded_mainloop_free(loop_);
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  const Options& options() const { return options_; }

  // With the loop locked.
  bool alive() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  // The context keeps one error code, so this has to be read before further calls can replace it.
  std::string last_error() const { return pa_strerror(pa_context_errno(context_)); }

  // With the loop locked and off the loop's thread: waits until `done()` holds or the timeout
  // passes (a timer on our own loop wakes us, so a server that stopped answering cannot hold us).
  template <class Pred>
  bool wait(Pred done) {
    // Sleeping gives up the lock, which lets callbacks change what `done` reads. A signal does not
    // say what it is for, so the condition is checked again after every wake-up.
    if (done()) return true;
    struct Timer {
      pa_threaded_mainloop* loop;
      bool expired = false;
    } timer{loop_};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    // The timer takes an absolute time in microseconds: a timeout of 5000 ms puts it 5,000,000 µs
    // after now.
    pa_time_event* event = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(options_.timeout.count()) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
          auto* t = static_cast<Timer*>(data);
          t->expired = true;
          pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    // Without a timer nothing would end the sleep if the server stayed silent, so this does not
    // wait at all.
    if (event == nullptr) return done();
    while (!done() && !timer.expired) pa_threaded_mainloop_wait(loop_);
    // The event points at `timer` on this stack frame, so it is freed before returning, whether it
    // fired or not.
    api->time_free(event);
    // Asked once more, so an answer that arrives together with the time-out still counts.
    return done();
  }

  // With the loop locked.
  std::expected<std::vector<SourceInfo>, std::string> sources() {
    struct Collect {
      pa_threaded_mainloop* loop;
      std::vector<SourceInfo> list;
      bool done = false;
      bool failed = false;
    } collect{loop_};
    pa_operation* op = pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
          auto* c = static_cast<Collect*>(data);
          // The callback runs once per source with eol 0 and a last time with a non-zero eol,
          // negative on an error. Only that last call sets `done`, so a partial list is not taken
          // for a complete one.
          if (eol != 0) {
            c->done = true;
            c->failed = eol < 0;
            pa_threaded_mainloop_signal(c->loop, 0);
            return;
          }
          c->list.push_back(SourceInfo{info->name ? info->name : "", info->description ? info->description : "",
                                       info->sample_spec.channels, info->monitor_of_sink != PA_INVALID_INDEX});
        },
        &collect);
    if (auto finished = finish(
            op, [&] { return collect.done; }, "list the sources");
        !finished)
      return std::unexpected(finished.error());
    // An error also sets `done`, so finish() succeeds and the failure has to be checked here.
    if (collect.failed) return std::unexpected(last_error());
    return std::move(collect.list);
  }

  // With the loop locked. Absent when the server names no default source.
  std::expected<std::optional<std::string>, std::string> default_source_name() {
    struct Answer {
      pa_threaded_mainloop* loop;
      std::optional<std::string> name;
      bool done = false;
    } answer{loop_};
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* a = static_cast<Answer*>(data);
          if (info != nullptr && info->default_source_name != nullptr) a->name = info->default_source_name;
          // Set even when no name came, so a server without a default source gives an empty
          // optional instead of a time-out.
          a->done = true;
          pa_threaded_mainloop_signal(a->loop, 0);
        },
        &answer);
    if (auto finished = finish(
            op, [&] { return answer.done; }, "answer");
        !finished)
      return std::unexpected(finished.error());
    return answer.name;
  }

  // With the loop locked: waits for an operation whose callback sets what `done` reads. On a
  // time-out the operation is cancelled, so its callback never touches the caller's frame.
  template <class Pred>
  std::expected<void, std::string> finish(pa_operation* op, Pred done, std::string_view what) {
    // Libpulse returns a null operation when the request could not be made.
    if (op == nullptr) return std::unexpected(last_error());
    // A lost connection ends the wait too, as its answer would never come. Three outcomes follow:
    // done() holds on an answer, `finished` is false on a time-out, and `finished` without done()
    // means the connection is gone and the context has the error.
    const bool finished = wait([&] { return done() || !alive(); });
    if (!done()) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
      if (!finished) return std::unexpected("Timed out waiting for the PulseAudio server to " + std::string(what));
      return std::unexpected(last_error());
    }
    pa_operation_unref(op);
    return {};
  }

 private:
  explicit Connection(Options options) : options_(std::move(options)) {}

  // Everything up to pa_threaded_mainloop_start() runs without the lock, because no other thread
  // uses the loop yet.
  std::expected<void, std::string> connect() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return std::unexpected(std::string("Failed to create the PulseAudio event loop"));
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "VoxQuill");
    if (context_ == nullptr) return std::unexpected(std::string("Failed to create the PulseAudio context"));
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    // A null server name makes libpulse choose the server by its own defaults.
    const char* server = options_.server ? options_.server->c_str() : nullptr;
    if (pa_context_connect(context_, server, PA_CONTEXT_NOFLAGS, nullptr) < 0) return std::unexpected(last_error());
    if (pa_threaded_mainloop_start(loop_) < 0)
      return std::unexpected(std::string("Failed to start the PulseAudio event loop"));
    // Tells the destructor that there is a thread to lock against and to stop.
    started_ = true;
    LoopLock lock(loop_);
    // The wait ends at READY and also at a failed or terminated state; alive() below tells them
    // apart.
    const bool settled = wait([&] {
      auto state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) return std::unexpected(std::string("Timed out connecting to the PulseAudio server"));
    if (!alive()) return std::unexpected(last_error());
    return {};
  }

  Options options_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
};

namespace {

using Connection = PulseAudioHost::Connection;

// A record stream used from two threads. The owner's calls take LoopLock, and on_state() and
// on_read() run on the loop's thread with the lock already held, so that one lock guards the
// fields. play() and position() wait for the loop and therefore must not be called from the data
// or error callback.
class PulseStream : public InputStream {
 public:
  static std::expected<std::unique_ptr<InputStream>, std::string> build(std::shared_ptr<Connection> connection,
                                                                        const std::string& source,
                                                                        const StreamConfig& config, SampleFormat format,
                                                                        InputDataCallback on_data,
                                                                        StreamErrorCallback on_error) {
    pa_sample_format_t pa_format;
    switch (format) {
      case SampleFormat::F32:
        pa_format = PA_SAMPLE_FLOAT32NE;
        break;
      case SampleFormat::I16:
        pa_format = PA_SAMPLE_S16NE;
        break;
      // U16 ends up here as well; PulseDevice offers only F32 and I16.
      default:
        return std::unexpected("The PulseAudio server does not capture " + std::string(sample_format_name(format)) +
                               " samples");
    }
    pa_sample_spec spec{pa_format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    // The channel count is checked before its narrowing to 8 bits can mislead: 257 channels would
    // become 1 in `spec` and pass pa_sample_spec_valid().
    if (config.channels == 0 || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
      return std::unexpected(std::string("Invalid sample specification"));

    LoopLock lock(connection->loop());
    if (!connection->alive()) return std::unexpected(connection->last_error());
    // The connection is copied, not moved: the parameter outlives `lock`, so on an early return
    // the loop still exists when it is unlocked.
    auto self = std::unique_ptr<PulseStream>(
        new PulseStream(connection, format, config.channels, std::move(on_data), std::move(on_error)));
    pa_channel_map map;
    // The extending variant also yields a map for channel counts that have no default layout.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    self->stream_ = pa_stream_new(connection->context(), "VoxQuill recording", &spec, &map);
    if (self->stream_ == nullptr) return std::unexpected(connection->last_error());
    // The callbacks get the object's heap address, which stays the same when the unique_ptr is
    // moved out to the caller.
    pa_stream_set_state_callback(self->stream_, &PulseStream::on_state, self.get());
    pa_stream_set_read_callback(self->stream_, &PulseStream::on_read, self.get());

    // Small fragments so buffers arrive as soon as the source hands them over. Not with
    // PA_STREAM_ADJUST_LATENCY: the server then sizes the fragments to the source's own latency,
    // and a source of fixed latency (2 s for some) held everything back for that long and lost
    // what it still held when the stream ended.
    pa_buffer_attr attr;
    // The value -1 leaves a size to the server. Only maxlength and fragsize matter for recording;
    // the three fields set below concern playback.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // The size is in bytes: a 10 ms fragment of mono F32 at 16 kHz is 160 frames, or 640 bytes.
    attr.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(connection->options().fragment.count()) * PA_USEC_PER_MSEC, &spec));
    // Pinned to its source: a vanished device must reach the error callback, not be replaced.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(self->stream_, source.c_str(), &attr, flags) < 0) {
      // The error is copied before the release, whose library calls could change it.
      // release_locked() also clears stream_, so the destructor of `self` finds nothing left to
      // do.
      std::string error = connection->last_error();
      self->release_locked();
      return std::unexpected(error);
    }
    const bool settled = connection->wait([&] {
      auto state = pa_stream_get_state(self->stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    // `settled` only means that the state stopped changing, possibly in failure, so READY is
    // checked separately.
    if (!settled || pa_stream_get_state(self->stream_) != PA_STREAM_READY) {
      std::string error = settled ? connection->last_error()
                                  : std::string("Timed out waiting for the PulseAudio server to create the stream");
      self->release_locked();
      return std::unexpected(error);
    }
    self->frame_bytes_ = pa_frame_size(&spec);
    self->rate_ = spec.rate;
    // Set last: until then on_state() only wakes the wait above, so a failure while building is
    // returned from build() and not sent to the error callback too.
    self->ready_ = true;
    return std::unique_ptr<InputStream>(std::move(self));
  }

  ~PulseStream() override {
    if (stream_ == nullptr) return;
    // Taking the lock waits for a running callback to finish. It is released at the end of this
    // body, before connection_ is destroyed, so if this was the last reference, ~Connection()
    // finds the loop unlocked.
    LoopLock lock(connection_->loop());
    release_locked();
  }

  std::expected<void, std::string> play() override {
    LoopLock lock(connection_->loop());
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY)
      return std::unexpected(connection_->last_error());
    struct Answer {
      pa_threaded_mainloop* loop;
      bool done = false;
      bool ok = false;
    } answer{connection_->loop()};
    // Uncorks the stream, which starts delivery. The reply carries its own success flag, so an
    // answer that arrived can still be a refusal, checked after finish().
    pa_operation* op = pa_stream_cork(
        stream_, 0,
        [](pa_stream*, int success, void* data) {
          auto* a = static_cast<Answer*>(data);
          a->ok = success != 0;
          a->done = true;
          pa_threaded_mainloop_signal(a->loop, 0);
        },
        &answer);
    if (auto finished = connection_->finish(
            op, [&] { return answer.done; }, "start the stream");
        !finished)
      return std::unexpected(finished.error());
    if (!answer.ok) return std::unexpected(connection_->last_error());
    return {};
  }

  // The server's own account, asked afresh: what it has sent us (every frame of which the read
  // callback has seen once the answer is here, since both travel in order on one connection) plus
  // what the source still holds. The source's configured latency bounds how long it holds a frame.
  // A source of fixed latency hands over its audio in blocks of that length (the test sine source
  // in 2 s blocks), so that is how long the last frames may take to arrive.
  std::expected<StreamPosition, std::string> position() override {
    LoopLock lock(connection_->loop());
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY)
      return std::unexpected(connection_->last_error());
    struct Answer {
      pa_threaded_mainloop* loop;
      bool timing_done = false;
      bool timing_ok = false;
      bool source_done = false;
      std::optional<pa_usec_t> configured_latency;
    } answer{connection_->loop()};
    // Both requests go out before either is waited for, so the replies can arrive during one wait.
    // Each finish() has its own timeout, however, so a silent server can hold this call for two of
    // them.
    pa_operation* source_op = pa_context_get_source_info_by_index(
        connection_->context(), pa_stream_get_device_index(stream_),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
          auto* a = static_cast<Answer*>(data);
          // The source's entry comes first and the end of the list in a second call; only the
          // latter sets source_done.
          if (eol == 0 && info != nullptr) {
            a->configured_latency = info->configured_latency;
            return;
          }
          a->source_done = true;
          pa_threaded_mainloop_signal(a->loop, 0);
        },
        &answer);
    pa_operation* timing_op = pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int success, void* data) {
          auto* a = static_cast<Answer*>(data);
          a->timing_ok = success != 0;
          a->timing_done = true;
          pa_threaded_mainloop_signal(a->loop, 0);
        },
        &answer);
    auto timed = connection_->finish(
        timing_op, [&] { return answer.timing_done; }, "report the stream's timing");
    // Both answers point into this frame: the source's is waited for (or cancelled) either way.
    const auto source_answered = [&] { return answer.source_done; };
    const bool source_known =
        source_op != nullptr && connection_->finish(source_op, source_answered, "describe the source").has_value();
    if (!timed) return std::unexpected(timed.error());
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!answer.timing_ok || timing == nullptr || timing->write_index_corrupt)
      return std::unexpected(std::string("The PulseAudio server gave no timing for the stream"));
    // A negative index counts as nothing sent, as the cast would turn it into a huge number.
    const std::uint64_t sent = timing->write_index > 0 ? static_cast<std::uint64_t>(timing->write_index) : 0;
    // As of the moment the server answered: the answer's time in transit is left out, since a
    // source that delivers as data comes (a pipe) captures nothing in that time.
    const std::uint64_t held_usec = timing->source_usec;
    // Example: 64,000 bytes sent at 4 bytes a frame are 16,000 frames; 50,000 µs held at 16,000 Hz
    // add 800, so the position is 16,800.
    StreamPosition where;
    where.frame = sent / frame_bytes_ + held_usec * rate_ / PA_USEC_PER_SEC;
    // A failed source query costs precision but not the position. An error reply also sets
    // source_done, so the latency is checked as well. The result is at least the time held right
    // now: 20 ms configured with 50 ms held gives 50 ms.
    const pa_usec_t delay = source_known && answer.configured_latency ? *answer.configured_latency : kUnknownDelay;
    where.delivery_delay = std::chrono::microseconds(std::max<pa_usec_t>(delay, held_usec));
    return where;
  }

 private:
  // The largest latency PulseAudio's own sources run with, for a source that would not say.
  static constexpr pa_usec_t kUnknownDelay = 2 * PA_USEC_PER_SEC;

  PulseStream(std::shared_ptr<Connection> connection, SampleFormat format, std::uint16_t channels,
              InputDataCallback on_data, StreamErrorCallback on_error)
      : connection_(std::move(connection)),
        format_(format),
        channels_(channels),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}

  // With the loop locked: after this neither callback can run again.
  void release_locked() {
    // The callbacks go first, because the disconnect changes the state and would otherwise call
    // on_state() on an object being destroyed.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    // A stream that never connected, or that has failed or ended, has nothing to disconnect.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  static void on_state(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    // Wakes build(), which waits for the state to settle.
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
    // Reported at most once, and only for a failure after build() succeeded. The error callback
    // runs with the loop locked.
    if (self->ready_ && pa_stream_get_state(stream) == PA_STREAM_FAILED && !self->failure_reported_) {
      self->failure_reported_ = true;
      if (self->on_error_) self->on_error_(self->connection_->last_error());
    }
  }

  static void on_read(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    // Fragments can pile up before a callback runs, so this reads until the buffer is empty.
    while (pa_stream_readable_size(stream) > 0) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      // Size 0 means that the buffer is empty; there is no fragment to drop in that case.
      if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) break;
      if (bytes == nullptr) {
        self->skip_hole(size);  // a hole in the record buffer: nothing to deliver, but time passed
      } else if (self->format_ == SampleFormat::F32) {
        self->deliver<float>(static_cast<const std::uint8_t*>(bytes), size, self->f32_);
      } else {
        self->deliver<std::int16_t>(static_cast<const std::uint8_t*>(bytes), size, self->i16_);
      }
      // Holes have to be dropped too, or the next peek would return the same one again.
      pa_stream_drop(stream);
    }
  }

  // Positions count the hole's frames; a partial frame on either side of it is dropped.
  void skip_hole(std::size_t size) {
    // Example with 4-byte frames: 100 bytes consumed, 2 carried and a hole of 5 end at byte 107.
    // The position is rounded up to 108, frame 27, and skip_ becomes 1, the byte that completes
    // the broken frame.
    const std::uint64_t end = consumed_ + carry_.size() + size;
    carry_.clear();
    consumed_ = (end + frame_bytes_ - 1) / frame_bytes_ * frame_bytes_;
    skip_ = static_cast<std::size_t>(consumed_ - end);
  }

  // Hands whole frames to the callback, straight from the server's memory when it is aligned,
  // otherwise through a reused buffer with any partial frame carried to the next fragment.
  // `consumed_` counts the bytes handed over (always whole frames).
  template <class T>
  void deliver(const std::uint8_t* bytes, std::size_t size, std::vector<T>& scratch) {
    // Drops the rest of a frame whose beginning was lost in a hole, so that delivery resumes on a
    // frame boundary.
    if (skip_ > 0) {
      const std::size_t n = std::min(skip_, size);
      skip_ -= n;
      bytes += n;
      size -= n;
      if (size == 0) return;
    }
    const std::size_t frame = sizeof(T) * channels_;
    // Taken before consumed_ advances. Carried bytes are not in consumed_, so this is also the
    // frame to which they belong.
    const std::uint64_t first_frame = consumed_ / frame;
    if (carry_.empty() && size % frame == 0 && reinterpret_cast<std::uintptr_t>(bytes) % alignof(T) == 0) {
      consumed_ += size;
      if (on_data_)
        on_data_(InputBuffer(std::span<const T>(reinterpret_cast<const T*>(bytes), size / sizeof(T))), first_frame);
      return;
    }
    // Example with 8-byte frames: a fragment of 20 bytes delivers 16 as frames 0 and 1 and carries
    // 4. The next 12 bytes make 16 again, delivered from frame 2.
    carry_.insert(carry_.end(), bytes, bytes + size);
    const std::size_t whole = carry_.size() / frame * frame;
    if (whole == 0) return;
    scratch.resize(whole / sizeof(T));
    // Copying into a vector of T gives the alignment that the byte buffer does not promise.
    std::memcpy(scratch.data(), carry_.data(), whole);
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(whole));
    consumed_ += whole;
    if (on_data_) on_data_(InputBuffer(std::span<const T>(scratch.data(), scratch.size())), first_frame);
  }

  std::shared_ptr<Connection> connection_;
  pa_stream* stream_ = nullptr;
  SampleFormat format_;
  std::uint16_t channels_;
  InputDataCallback on_data_;
  StreamErrorCallback on_error_;
  bool ready_ = false;
  bool failure_reported_ = false;
  // Not zero even before build() sets the real size, since position() and skip_hole() divide by
  // it.
  std::size_t frame_bytes_ = 1;
  std::uint32_t rate_ = 0;
  // Position of the next frame to deliver, in bytes and always on a frame boundary; lost frames
  // are included.
  std::uint64_t consumed_ = 0;
  std::size_t skip_ = 0;
  std::vector<std::uint8_t> carry_;
  // Kept between calls so that the copying path need not allocate each time; a stream uses the one
  // that matches its format.
  std::vector<float> f32_;
  std::vector<std::int16_t> i16_;
};

// One source, described as it was when listed. It keeps the connection alive and opens streams by
// the source's name, so if the source has vanished since, the build fails.
class PulseDevice : public AudioDevice {
 public:
  PulseDevice(std::shared_ptr<Connection> connection, SourceInfo info)
      : connection_(std::move(connection)), info_(std::move(info)) {}

  bool supports_input() const override { return !info_.monitor; }

  std::expected<std::string, std::string> name() const override {
    // The description may be empty, in which case the server's own name is used; this never
    // returns an error.
    return info_.description.empty() ? info_.name : info_.description;
  }

  // The server converts to any format, rate and channel count, so offer mono first (the
  // recorder wants mono 16 kHz F32), then the source's own channel count.
  std::expected<std::vector<SupportedInputConfig>, std::string> supported_input_configs() const override {
    std::vector<SupportedInputConfig> configs;
    // A stereo source gets four entries: mono F32, mono I16, stereo F32, stereo I16. A mono source
    // gets just the first two.
    std::vector<std::uint16_t> counts{1};
    if (info_.channels > 1) counts.push_back(info_.channels);
    for (auto channels : counts)
      for (auto format : {SampleFormat::F32, SampleFormat::I16})
        configs.push_back(SupportedInputConfig{channels, 1, PA_RATE_MAX, std::nullopt, std::nullopt, format});
    return configs;
  }

  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const StreamConfig& config,
                                                                              SampleFormat format,
                                                                              InputDataCallback on_data,
                                                                              StreamErrorCallback on_error) override {
    return PulseStream::build(connection_, info_.name, config, format, std::move(on_data), std::move(on_error));
  }

 private:
  std::shared_ptr<Connection> connection_;
  SourceInfo info_;
};

}  // namespace

PulseAudioHost::PulseAudioHost() : PulseAudioHost(Options{}) {}
// Nothing connects here; the first devices() or default_input_device() call does.
PulseAudioHost::PulseAudioHost(Options options) : options_(std::move(options)) {}
PulseAudioHost::~PulseAudioHost() = default;

std::expected<std::shared_ptr<PulseAudioHost::Connection>, std::string> PulseAudioHost::connection() {
  if (connection_) {
    LoopLock lock(connection_->loop());
    // A dead connection is replaced, not revived. Devices and streams made from it keep their
    // reference and go on reporting its errors.
    if (connection_->alive()) return connection_;
  }
  auto opened = Connection::open(options_);
  if (!opened) return std::unexpected(opened.error());
  // This can destroy the old connection, which stops its loop; the lock taken above is already
  // released by then.
  connection_ = *opened;
  return connection_;
}

std::expected<std::vector<std::shared_ptr<AudioDevice>>, std::string> PulseAudioHost::devices() {
  auto conn = connection();
  if (!conn) return std::unexpected(conn.error());
  std::expected<std::vector<SourceInfo>, std::string> sources;
  {
    // The lock covers just the query, as the devices are built from copied data.
    LoopLock lock((*conn)->loop());
    sources = (*conn)->sources();
  }
  if (!sources) return std::unexpected(sources.error());
  std::vector<std::shared_ptr<AudioDevice>> devices;
  for (auto& source : *sources)
    if (!source.monitor) devices.push_back(std::make_shared<PulseDevice>(*conn, std::move(source)));
  return devices;
}

std::shared_ptr<AudioDevice> PulseAudioHost::default_input_device() {
  auto conn = connection();
  if (!conn) return nullptr;
  LoopLock lock((*conn)->loop());
  auto name = (*conn)->default_source_name();
  // A failed query and a server without a default source both give null.
  if (!name || !*name) return nullptr;
  auto sources = (*conn)->sources();
  if (!sources) return nullptr;
  // Matched by the server's name, not the description. If the default source is a monitor or is
  // missing from the list, the result is null and no other source takes its place.
  for (auto& source : *sources)
    if (source.name == **name && !source.monitor) return std::make_shared<PulseDevice>(*conn, std::move(source));
  return nullptr;
}

std::shared_ptr<AudioHost> default_host() {
  // Every call makes a separate host with a connection of its own.
  return std::make_shared<PulseAudioHost>();
}

}  // namespace platform::audio
