#include "paste/paste.h"

#include <chrono>
#include <cstdint>
#include <optional>

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include "logging/log.h"

#include "paste/enter_keystroke.h"
#include "paste/paste_queue.h"
#include "platform/desktop/app/app.h"
#include "platform/desktop/ipc/command_args.h"
#include "platform/input/key_synthesizer.h"
#include "platform/input/selection_clipboard.h"

namespace voxquill_lib::paste {

using dispatch::CommandArgs;
using dispatch::CommandCall;
using dispatch::CommandReply;
using dispatch::CommandTable;
using dispatch::Json;
using dispatch::Reply;

namespace {

using namespace std::chrono_literals;
using platform::input::Clipboard;

// How long the focused application may take to fetch the transcript after the keystroke.
constexpr std::chrono::milliseconds kTargetBound = 1500ms;
namespace keysym = platform::input::keysym;

std::shared_ptr<spdlog::logger> logger() {
  static auto log = logging::get("voxquill_lib");
  return log;
}

// Number of Unicode scalar values, which is what the user sees as characters.
std::size_t char_count(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Waits for a callback-style operation without holding a thread: the callback may arrive on
// any thread (the clipboard answers from the main loop); the coroutine resumes on its executor.
// Plain functions returning the awaitable, not coroutines, so that no lambda lives in a
// coroutine frame.
template <class Result, class Start>
asio::awaitable<Result> await_callback(Start start) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
      [](auto handler, Start start) {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        start([shared, executor](Result result) mutable {
          asio::post(executor,
                     [shared, result = std::move(result)]() mutable { std::move (*shared)(std::move(result)); });
        });
      },
      asio::use_awaitable, std::move(start));
}

asio::awaitable<Clipboard::ReadResult> read_clipboard(std::shared_ptr<Clipboard> clipboard) {
  return await_callback<Clipboard::ReadResult>([clipboard](std::move_only_function<void(Clipboard::ReadResult)> done) {
    clipboard->read_text(std::move(done));
  });
}

asio::awaitable<Clipboard::WriteResult> write_clipboard(std::shared_ptr<Clipboard> clipboard, std::string text) {
  return await_callback<Clipboard::WriteResult>([clipboard, text = std::make_shared<std::string>(std::move(text))](
                                                    std::move_only_function<void(Clipboard::WriteResult)> done) {
    clipboard->write_text(*text, std::move(done));
  });
}

asio::awaitable<bool> await_fetch(std::shared_ptr<Clipboard> clipboard, std::uint64_t after,
                                  std::chrono::milliseconds bound) {
  return await_callback<bool>([clipboard, after, bound](std::move_only_function<void(bool)> done) {
    clipboard->await_fetch(after, bound, std::move(done));
  });
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// Parameters by value: they live in the coroutine frame for the whole sequence.
asio::awaitable<CommandReply> clipboard_sandwich(std::shared_ptr<Clipboard> clipboard, KeyboardFactory make_keyboard,
                                                 std::string text) {
  auto log = logger();
  log->info("[Paste] starting clipboard sandwich for {} chars", char_count(text));

  std::optional<std::string> saved;
  if (auto original = co_await read_clipboard(clipboard)) saved = std::move(*original);
  log->info("[Paste] original clipboard saved ({} chars)", saved ? char_count(*saved) : 0);

  if (auto written = co_await write_clipboard(clipboard, text); !written)
    co_return std::unexpected(Json("Failed to write to clipboard: " + written.error()));

  co_await sleep_for(50ms);

  auto keyboard = make_keyboard();
  if (!keyboard) {
    clipboard->hand_to_manager();
    co_return std::unexpected(Json(keyboard.error()));
  }

  // Fetches from here on count as the target's; none that came before the keystroke can be.
  const std::uint64_t fetched_before = clipboard->fetch_count();
  // Each of the four events exactly once, whatever happened to the others, so that no key is
  // left held down in the focused application.
  std::expected<void, std::string> steps[] = {
      (*keyboard)->press(keysym::kControlL),
      (*keyboard)->press(keysym::kLowerV),
      (*keyboard)->release(keysym::kLowerV),
      (*keyboard)->release(keysym::kControlL),
      (*keyboard)->sync(),
  };
  keyboard->reset();
  for (const auto& step : steps) {
    if (step) continue;
    log->warn("[Paste] paste simulation failed: {} \u2014 transcript left on clipboard", step.error());
    clipboard->hand_to_manager();
    co_return Json("paste_failed");
  }

  // The target reads the clipboard when its own main loop gets to the keystroke, which may be
  // long after we sent it; what it reads then must still be the transcript. We own the selection
  // and see its request, so the user's text goes back only once it has been served (or after a
  // bound, for a target that never pastes).
  if (!co_await await_fetch(clipboard, fetched_before, kTargetBound))
    log->info("[Paste] no application fetched the transcript within {} ms", kTargetBound.count());
  log->info("[Paste] paste simulation complete");

  if (!saved) {
    log->info("[Paste] no original clipboard to restore");
    clipboard->hand_to_manager();
    co_return Json("pasted_no_original");
  }

  auto now = co_await read_clipboard(clipboard);
  if (now.value_or(std::string()) != text) {
    log->info("[Paste] clipboard changed after paste \u2014 skipping restore to preserve user's copy");
    co_return Json("pasted_clipboard_changed");
  }

  if (auto restored = co_await write_clipboard(clipboard, std::move(*saved)); !restored)
    co_return std::unexpected(Json("Failed to restore clipboard: " + restored.error()));
  log->info("[Paste] original clipboard restored");
  // We own the user's text now; without a manager holding it, it would die with this process.
  clipboard->hand_to_manager();
  co_return Json("pasted_and_restored");
}

}  // namespace

asio::awaitable<void> answer_with(asio::awaitable<CommandReply> sequence,
                                  std::move_only_function<void(CommandReply)> done) {
  done(co_await std::move(sequence));
}

KeyboardFactory default_keyboard_factory() {
  return []() -> std::expected<std::unique_ptr<platform::input::Keyboard>, std::string> {
    auto synthesizer = platform::input::KeySynthesizer::create();
    if (!synthesizer) return std::unexpected(synthesizer.error());
    return std::unique_ptr<platform::input::Keyboard>(std::move(*synthesizer));
  };
}

void write_text(asio::any_io_executor executor, std::shared_ptr<Clipboard> clipboard, KeyboardFactory keyboard,
                std::string text, std::move_only_function<void(CommandReply)> done) {
  PasteQueue::instance().enqueue(executor, [clipboard = std::move(clipboard), keyboard = std::move(keyboard),
                                            text = std::move(text), done = std::move(done)]() mutable {
    return answer_with(clipboard_sandwich(std::move(clipboard), std::move(keyboard), std::move(text)), std::move(done));
  });
}

void register_paste_commands(CommandTable& table) {
  table.add_async("write_text", [](CommandCall call, Reply responder) {
    CommandArgs args(call.command, call.args);
    auto text = args.string("text");
    if (!text) return responder.answer(std::unexpected(text.error()));
    auto clipboard = std::make_shared<platform::input::SelectionClipboard>(*call.app);
    write_text(call.app->task_executor(), std::move(clipboard), default_keyboard_factory(), std::move(*text),
               [responder = std::move(responder)](CommandReply reply) mutable { responder.answer(std::move(reply)); });
  });
  table.add_async("simulate_enter_keystroke", [](CommandCall call, Reply responder) {
    simulate_enter_keystroke(
        call.app->task_executor(), default_keyboard_factory(),
        [responder = std::move(responder)](CommandReply reply) mutable { responder.answer(std::move(reply)); });
  });
}

}  // namespace voxquill_lib::paste
