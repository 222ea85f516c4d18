/*
 * Runs the application's GTK main loop and its WebKit windows. build() settles which process is
 * primary and initialises the plugins; run() enters the loop, where the process's own command line
 * triggers start(), which makes the web context and windows. Page calls pass through
 * on_script_message and dispatch to a handler, and the answer returns on the main thread. Events
 * travel the other way, from emit through the listener table to deliver. Windows belong to the
 * main thread: other threads queue work with run_on_main and read the mutex-guarded label set.
 */
#include "desktop/application.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <gio/gunixinputstream.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "desktop/byte_range.h"
#include "desktop/jsc_json.h"
#include "desktop/mime_type.h"
#include "desktop/web_window.h"
#include "desktop/wire_codec.h"
#include "logging/log.h"

namespace platform::desktop {

namespace {

// The function-local static fetches the logger on first use, not during static initialisation.
auto& logger() {
  static auto log = voxquill::log::get("platform::desktop::application");
  return log;
}

// The same name is written out in bridge_script (messageHandlers) and in the signal detail that
// create_window connects to; all three have to change together.
constexpr const char* message_handler_name = "voxquill";

// Defined in every page before its own scripts run: the page's side of the bridge. Handlers of
// native events live here, so every module of the page shares one table of listeners.
constexpr std::string_view bridge_script = R"JS((function () {
  if (window.__VOXQUILL_IPC__) return;
  const BINARY = '\u0000vqbin';
  const listeners = new Map();
  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const fromBase64 = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  // The transport keeps neither key order nor typed arrays: values travel as JSON text, with
  // each binary value as a placeholder that points into a list of base64 buffers.
  const encode = (value) => {
    const buffers = [];
    const json = JSON.stringify(value, (key, v) => {
      let bytes;
      if (v instanceof ArrayBuffer) bytes = new Uint8Array(v);
      else if (ArrayBuffer.isView(v)) bytes = new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
      else return v;
      buffers.push(toBase64(bytes));
      return { [BINARY]: buffers.length - 1 };
    });
    return { json: json === undefined ? 'null' : json, buffers };
  };
  const decode = (message) => JSON.parse(message.json, (key, v) => {
    if (v && typeof v === 'object' && !Array.isArray(v) && typeof v[BINARY] === 'number' && Object.keys(v).length === 1) {
      return fromBase64(message.buffers[v[BINARY]]);
    }
    return v;
  });
  Object.defineProperty(window, '__VOXQUILL_IPC__', { value: Object.freeze({
    label: %LABEL%,
    async post(message) {
      const reply = await window.webkit.messageHandlers.voxquill.postMessage(encode(message));
      const value = decode(reply);
      return reply.ok ? { ok: true, value } : { ok: false, error: value };
    },
    on(event, id, handler) {
      let byId = listeners.get(event);
      if (!byId) { byId = new Map(); listeners.set(event, byId); }
      byId.set(id, handler);
    },
    off(event, id) {
      const byId = listeners.get(event);
      if (byId) { byId.delete(id); if (byId.size === 0) listeners.delete(event); }
    },
    deliver(event, message) {
      const byId = listeners.get(event);
      if (!byId) return;
      let payload = null;
      try { payload = decode(JSON.parse(message)); } catch (_) {}
      for (const [id, handler] of [...byId]) {
        try { handler({ event, id, payload }); } catch (e) { console.error(e); }
      }
    },
  }) });
})();)JS";

// Runs in the page with the event and its payload as arguments, never as script text.
constexpr std::string_view deliver_function =
    "const bridge = window.__VOXQUILL_IPC__; if (bridge) bridge.deliver(event, message);";

// Deleter that lets a unique_ptr own one GObject reference.
struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

// Tells whether a URI belongs to the application's own pages; on_decide_policy lets a navigation
// through only when this answers true.
bool same_origin(std::string_view uri) {
  if (uri == app_origin) return true;
  if (uri.starts_with(app_origin)) {
    // The index is in range, since the equal case returned above and the URI must be longer here.
    // The next character has to end the origin: a longer host name that merely begins with the
    // same text is another origin.
    char next = uri[app_origin.size()];
    return next == '/' || next == '?' || next == '#';
  }
  // Frames that inherit the page's origin.
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  // A blob URI carries its creator's origin after the five characters "blob:", so
  // blob:<origin>/<id> is judged as <origin>/<id>.
  if (uri.starts_with("blob:")) return same_origin(uri.substr(5));
  return false;
}

// Decodes byte by byte and does not check the encoding of the result, so file names that are not
// UTF-8 come through as they are. "%41b" gives "Ab" (4 * 16 + 1 = 65). A percent sign without two
// hex digits after it stays as text, and a plus sign is not turned into a space.
std::string raw_percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 must still be inside the text: for "%4" it equals the size 2, and the percent sign is
    // copied literally.
    if (text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2])) {
      out.push_back(static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2])));
      // Skips the two digits; the loop's own step skips the percent sign.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Answers a scheme request with a status and no body. The response takes over `headers`, so a
// caller must not use or free them afterwards; null means no extra headers.
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason, SoupMessageHeaders* headers) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, status, reason);
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds its own references by now, so the local ones are dropped.
  g_object_unref(response);
  g_object_unref(empty);
}

}  // namespace

struct Application::Impl {
  // Set by the Application constructor. The static GLib callbacks receive the Impl and reach the
  // public object through this pointer.
  Application* self = nullptr;
  ApplicationOptions options;
  AppContext context;
  PluginRegistry plugins;
  SetupFn setup;
  SecondInstanceFn second_instance;
  InvokeHandler invoke;
  RunEventFn on_run_event;
  EventHub events;
  std::vector<std::string> warnings;

  GtkApplication* gapp = nullptr;
  // Null until start() runs; create_window takes null to mean that the application is not running
  // yet.
  WebKitWebContext* web_context = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows;  // main thread
  // Guards `labels`, a copy of the keys of `windows`. It lets other threads ask whether a window
  // exists without touching the map.
  mutable std::mutex labels_mutex;
  std::set<std::string, std::less<>> labels;  // readable from any thread
  // Set by the first start(), which makes later calls do nothing.
  bool ready = false;
  // Written by exit() on the main thread and read by run() after the loop has ended.
  int exit_code = 0;
  // Holds the instance lock when there is no session bus; -1 when no lock file was opened.
  int lock_fd = -1;

  ~Impl() {
    // Closing the descriptor releases the lock, so it is held for as long as the Impl exists.
    if (lock_fd >= 0) close(lock_fd);
  }

  // Does not return: the fatal hook, if set, hears the message first, then it goes to stderr and
  // the process aborts. start() counts on this and has no error path of its own.
  void fail(const std::string& message) {
    if (options.fatal) options.fatal(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
  }

  // May be called from any thread. The answer can be out of date at once, so callers look the
  // window up again on the main thread.
  bool has_window(std::string_view label) const {
    std::lock_guard lock(labels_mutex);
    return labels.contains(label);
  }

  // --- single instance -------------------------------------------------------------------

  // Without a session bus GApplication cannot tell a second process from the first, so the
  // first one holds a lock in the per-user runtime folder (never a shared, world-writable one).
  std::expected<bool, std::string> claim_lock_file() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    // The folder counts as private when it is an absolute path to an existing directory, owned by
    // this user and not writable by others. If any of this fails, the process goes on as primary
    // with a warning instead of refusing to start.
    if (!runtime || runtime[0] != '/' || stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != getuid() || (info.st_mode & S_IWOTH)) {
      warnings.push_back(
          "No session bus and no private XDG_RUNTIME_DIR: a second instance cannot be detected");
      return true;
    }
    std::string path = std::string(runtime) + "/" + options.identifier + ".lock";
    // O_NOFOLLOW refuses a symbolic link at the lock's path, and O_CLOEXEC keeps started programs
    // from inheriting the descriptor and with it the lock. The file is left in place on exit; a
    // leftover one blocks nobody, because the lock goes with the descriptor.
    lock_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return std::unexpected(fmt::format("cannot open the instance lock {}: {}", path, std::strerror(errno)));
    // LOCK_NB makes the call return at once. EWOULDBLOCK means another process holds the lock,
    // which is an answer (false); other failures are errors.
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return false;
      return std::unexpected(fmt::format("cannot lock {}: {}", path, std::strerror(errno)));
    }
    warnings.push_back(fmt::format("No session bus: single instance kept with the lock file {}", path));
    return true;
  }

  // Runs in the primary instance for its own command line and for those that later launches
  // forward. The local one is the signal to start up; a remote one goes to the second-instance
  // handler.
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!g_application_command_line_get_is_remote(command_line)) {
      impl->start();
      return 0;
    }
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    // Copied into strings before the array from GLib is freed.
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    if (impl->second_instance) impl->second_instance(*impl->self, std::move(args), cwd ? cwd : "");
    return 0;
  }

  // --- start-up ----------------------------------------------------------------------------

  void start() {
    // A second local command line must not create the windows again.
    if (ready) return;
    ready = true;
    create_web_context();
    // Needs the web context from the line above, as create_window refuses to work without it. One
    // failed window ends the process.
    for (const auto& config : context.windows) {
      if (auto created = self->create_window(config); !created) fail("Failed to setup app: " + created.error());
    }
    // The set-up routine comes after the windows, so it can look them up by label, and before
    // Ready, so a Ready handler can count on its work being done.
    if (setup) {
      if (auto done = setup(*self); !done) fail("Failed to setup app: " + done.error());
    }
    if (on_run_event) on_run_event(*self, RunEvent::Ready);
  }

  // Builds the one context that all windows share, and with it their storage and the two URI
  // schemes. It has to be complete before the first view exists, since that view loads its page
  // through the application scheme.
  void create_web_context() {
    // The null ends the property list. The context keeps its own reference to the manager, so the
    // unique_ptr may drop this one at the end of the function.
    std::unique_ptr<WebKitWebsiteDataManager, GObjectUnref> data(webkit_website_data_manager_new(
        "base-data-directory", options.web_data_dir.c_str(), "base-cache-directory", options.web_cache_dir.c_str(),
        nullptr));
    web_context = webkit_web_context_new_with_website_data_manager(data.get());
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // The handlers get `this` as a plain pointer with no destroy notice, so the Impl must stay
    // alive while the context serves requests.
    webkit_web_context_register_uri_scheme(web_context, std::string(app_scheme).c_str(), on_app_scheme, this, nullptr);
    webkit_web_context_register_uri_scheme(web_context, std::string(file_scheme).c_str(), on_file_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Secure keeps WebKit from treating these schemes as insecure content. CORS-enabled lets a
    // page fetch across origins, as when a page of the application scheme reads from the file
    // scheme.
    for (auto scheme : {app_scheme, file_scheme}) {
      std::string name(scheme);
      webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }

    // The signal is connected here, before a driver can open a session.
    if (options.automation) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
  }

  // Names the application to the driver and hooks up the question of which view the session gets.
  // The session keeps its own reference to the info object.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->context.identity.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
    logger()->info("Automation session started");
  }

  // A session drives the main window; the others are reachable as further window handles.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // Hands out an existing view and never makes a new one. Without a window labelled "main" it
    // takes the first in label order, and null when there is none.
    if (auto it = impl->windows.find("main"); it != impl->windows.end()) return it->second->view();
    return impl->windows.empty() ? nullptr : impl->windows.begin()->second->view();
  }

  // --- embedded assets and local files ----------------------------------------------------

  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    // Serves one embedded asset: find the entry, decompress it, wrap the bytes in a stream, answer
    // with type and length. An unknown path gives 404, and an asset that fails to decompress is
    // logged and gives 500.
    auto* impl = static_cast<Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const AssetEntry* entry = impl->context.assets.resolve(path ? path : "/");
    if (!entry) {
      finish_with_status(request, 404, "Not Found", nullptr);
      return;
    }
    auto bytes = impl->context.assets.decompress(*entry);
    if (!bytes) {
      logger()->error("{}", bytes.error());
      finish_with_status(request, 500, "Internal Server Error", nullptr);
      return;
    }
    // WebKit may read the stream after this function has returned, so the bytes live in a heap
    // string owned by the GBytes, whose free function deletes it with the last reference.
    auto* owned = new std::string(std::move(*bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
    std::string mime(entry->mime_type);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // The pages read the type from the header too (fetch), not only the loader.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(owned->size()).c_str());
    // The response takes over the headers, which is why they are not freed below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    // Released last: `owned` is still read for the header above and lives only as long as the
    // GBytes does.
    g_bytes_unref(gbytes);
  }

  // Any file the process can read, by its absolute path; audio and video seek with Range.
  static void on_file_scheme(WebKitURISchemeRequest* request, gpointer) {
    // 8u << 20 is 8388608 bytes, the most that one ranged answer holds in memory.
    constexpr guint64 max_chunk = 8u << 20;
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_percent_decode(raw ? raw : "");
    // These headers go with every answer of this handler, errors included. Each way out hands them
    // over exactly once, to finish_with_status or to the response.
    SoupMessageHeaders* base = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(base, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(base, "Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
    soup_message_headers_append(base, "Accept-Ranges", "bytes");

    // A path that is not absolute is never opened and falls through to the 404 below.
    int fd = path.starts_with('/') ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info {};
    // fstat looks at the opened descriptor, so the check and the later read concern the same file
    // even if the path is replaced in between. Directories and devices get a 404 as well.
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      if (fd >= 0) close(fd);
      finish_with_status(request, 404, "Not Found", base);
      return;
    }
    auto size = static_cast<std::uint64_t>(info.st_size);
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_header = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    // A missing Range header is passed as nullopt. The resulting kind picks one of three answers:
    // 416, the whole file, or a part of it.
    auto range = parse_range(range_header ? std::optional<std::string_view>(range_header) : std::nullopt, size);

    if (range.kind == RangeRequest::Kind::Unsatisfiable) {
      close(fd);
      soup_message_headers_append(base, "Content-Range", fmt::format("bytes */{}", size).c_str());
      finish_with_status(request, 416, "Range Not Satisfiable", base);
      return;
    }
    GInputStream* stream = nullptr;
    gint64 length = 0;
    int status = 200;
    if (range.kind == RangeRequest::Kind::Whole) {
      // The whole file is streamed from disk and not loaded first. TRUE passes the descriptor to
      // the stream, which closes it; the ranged branch closes it by hand.
      stream = g_unix_input_stream_new(fd, TRUE);
      length = static_cast<gint64>(size);
    } else {
      // A long open-ended range is answered in part; the element asks again for the rest.
      auto count = std::min<std::uint64_t>(range.range.length(), max_chunk);
      // A request for all of a 20971520-byte file as a range gets count = 8388608, the cap, and
      // not the full length.
      std::string* chunk = new std::string(count, '\0');
      ssize_t got = pread(fd, chunk->data(), count, static_cast<off_t>(range.range.first));
      close(fd);
      if (got < 0) {
        // No GBytes owns the string yet, so it is deleted by hand.
        delete chunk;
        finish_with_status(request, 500, "Internal Server Error", base);
        return;
      }
      // A read may return less than asked, if the file shrank for example. The body, its length
      // and Content-Range all follow what was really read.
      chunk->resize(static_cast<std::size_t>(got));
      GBytes* bytes = g_bytes_new_with_free_func(chunk->data(), chunk->size(),
                                                 [](gpointer p) { delete static_cast<std::string*>(p); }, chunk);
      stream = g_memory_input_stream_new_from_bytes(bytes);
      // The stream holds its own reference, which keeps the chunk alive until it has been read.
      g_bytes_unref(bytes);
      length = got;
      status = 206;
      // Both ends are inclusive, hence the - 1. The capped example above reads "bytes
      // 0-8388607/20971520", and the player asks next from 8388608.
      soup_message_headers_append(
          base, "Content-Range",
          fmt::format("bytes {}-{}/{}", range.range.first, range.range.first + got - 1, size).c_str());
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, status, status == 206 ? "Partial Content" : "OK");
    std::string mime(mime_type_for(path));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    soup_message_headers_append(base, "Content-Type", mime.c_str());
    soup_message_headers_append(base, "Content-Length", std::to_string(length).c_str());
    // Gives `base` away, so every header has to be appended before this line.
    webkit_uri_scheme_response_set_http_headers(response, base);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // --- calls from the pages ------------------------------------------------------------------

  struct Binding {
    // Tells a signal handler which window it serves. The pointer is not owned; each connection has
    // a Binding of its own, freed with that connection.
    Impl* impl;
    // A copy, because the window outlives the WindowConfig it was made from. It is the key into
    // `windows`, `labels` and the event listeners.
    std::string label;
  };

  // Holds what answering one page call needs until a worker's answer comes back to the main
  // thread.
  struct PendingReply {
    // The signal only lends its arguments for the length of the call, so both are referenced here
    // and released in the destructor.
    PendingReply(JSCContext* c, WebKitScriptMessageReply* r)
        : context(JSC_CONTEXT(g_object_ref(c))), reply(webkit_script_message_reply_ref(r)) {}
    // A copy would release the same references twice. The answering callbacks share one object
    // through a shared_ptr instead.
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    JSCContext* context;
    WebKitScriptMessageReply* reply;
    ~PendingReply() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };

  // Turns one page message into a command and its arguments, and builds the Reply that resolves
  // the page's promise. Returning TRUE tells WebKit that the answer is taken care of, even when it
  // comes later. A message that cannot be decoded, or that has no command, is rejected through the
  // same Reply, so the page gets an error text.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    Impl* impl = binding->impl;
    auto pending = std::make_shared<PendingReply>(jsc_value_get_context(value), reply);

    auto decoded = decode_wire(json_from_jsc(value));
    // A failed decode leaves a null value, so the command stays empty; the error itself is
    // reported once the Reply exists.
    Json message = decoded ? std::move(*decoded) : Json();
    std::string command;
    Json args = Json::object();
    if (message.is_object()) {
      if (auto it = message.find("cmd"); it != message.end() && it->is_string()) command = it->get<std::string>();
      // Arguments that are missing or not an object become an empty object, so handlers receive an
      // object in every case.
      if (auto it = message.find("args"); it != message.end() && it->is_object()) args = std::move(*it);
    }
    // The callback may be called on a worker thread, while JavaScript values belong to the main
    // thread, so building and sending the answer is queued there. Capturing `pending` keeps the
    // context and the reply alive until then.
    Reply answer(command, [impl, pending](ReplyValue result) {
      impl->self->run_on_main([pending, result = std::move(result)] {
        Json message = encode_wire(result.has_value() ? *result : result.error());
        // The page's post() reads this flag to choose between { ok: true, value } and { ok: false,
        // error }.
        message["ok"] = result.has_value();
        std::unique_ptr<JSCValue, GObjectUnref> reply(jsc_from_json(pending->context, message));
        webkit_script_message_reply_return_value(pending->reply, reply.get());
      });
    });
    if (!decoded) {
      answer.reject(decoded.error());
      return TRUE;
    }
    if (command.empty()) {
      answer.reject("a call needs a command name");
      return TRUE;
    }
    // The label comes from the connection and not from the message, so a page is judged by its own
    // window's permissions whatever it sends.
    impl->dispatch(binding->label, std::move(command), std::move(args), std::move(answer));
    return TRUE;
  }

  // Sends a call to its handler. A plugin command passes three checks in turn: a well-formed
  // address, permission for this window, and a registered handler. The rest goes to the
  // application's invoke handler. Each refusal rejects the reply with a reason.
  void dispatch(const std::string& label, std::string command, Json args, Reply reply) {
    if (is_plugin_command(command)) {
      auto address = parse_plugin_command(command);
      if (!address) {
        reply.reject(address.error());
        return;
      }
      // Permission comes before the lookup, so a window without it gets the same refusal whether
      // or not the operation exists.
      if (!context.permissions.allowed(label, address->plugin, address->operation)) {
        reply.reject(PermissionTable::refusal(label, address->plugin, address->operation));
        return;
      }
      const PluginHandler* handler = plugins.find(address->plugin, address->operation);
      if (!handler) {
        reply.reject(fmt::format("Command {} not found", command));
        return;
      }
      PluginCall call{std::string(address->plugin), std::string(address->operation), std::move(args), label, self};
      try {
        (*handler)(call, std::move(reply));
      } catch (const std::exception& e) {
        // The Reply was given to the handler, so an exception can only be logged here. Catching it
        // also keeps it from unwinding through the GLib and WebKit frames that called us.
        logger()->error("{} failed: {}", command, e.what());
      }
      return;
    }
    // The reply is passed without a move because it is still needed when the handler answers false
    // for a command it does not know. With no handler set, the call is rejected the same way.
    if (!invoke || !invoke(command, std::move(args), label, reply)) {
      reply.reject(fmt::format("Command {} not found", command));
    }
  }

  // --- navigation ----------------------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // Other decisions, such as those on a response, are left to WebKit; FALSE means not handled
    // here.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A request for a new window is refused whatever its target, and a navigation is refused
    // unless it stays on the application's origin. After ignoring the decision, TRUE stops WebKit
    // from applying its default.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !same_origin(uri)) {
      logger()->warn("Blocked navigation to {}", uri ? uri : "(none)");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // The started event comes before the new document is committed, so listeners which that document
  // registers from its first script on are not lost.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document starts with no listeners; the old page's ones would never be called.
    if (event == WEBKIT_LOAD_STARTED) {
      auto* binding = static_cast<Binding*>(data);
      binding->impl->events.forget(binding->label);
    }
  }

  // Undoes what create_window registered, when GTK destroys the window. The label goes before the
  // map entry, the reverse of the order in create_window, so `labels` does not list a window that
  // the map lacks.
  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    Impl* impl = binding->impl;
    impl->events.forget(binding->label);
    {
      std::lock_guard lock(impl->labels_mutex);
      impl->labels.erase(binding->label);
    }
    if (auto it = impl->windows.find(binding->label); it != impl->windows.end()) {
      // Moved out before the erase, so the map no longer has the entry when the WebWindow's
      // destructor runs at the end of this block.
      auto owned = std::move(it->second);
      impl->windows.erase(it);
    }
  }

  // `message` is the wire form of the payload (wire_codec.h) as JSON text.
  void deliver(WebWindow& window, std::string_view event, const std::string& message) {
    // The keys "event" and "message" become the names of the variables that deliver_function uses.
    // The dictionary copies both strings, so the temporary is fine here.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "event", "s", std::string(event).c_str());
    g_variant_dict_insert(&arguments, "message", "s", message.c_str());
    // The null world is the page's own, where the bridge script defined its object. There is no
    // completion callback, so the outcome of the script is dropped.
    webkit_web_view_call_async_javascript_function(window.view(), deliver_function.data(),
                                                   static_cast<gssize>(deliver_function.size()),
                                                   g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
  }
};

// Only stores the options; GTK and the bus are not touched before build().
Application::Application(ApplicationOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->options = std::move(options);
}

Application::~Application() = default;

bool Application::add_plugin(std::unique_ptr<Plugin> plugin) { return impl_->plugins.add(std::move(plugin)); }
void Application::set_setup(SetupFn setup) { impl_->setup = std::move(setup); }
void Application::set_second_instance_handler(SecondInstanceFn handler) { impl_->second_instance = std::move(handler); }
void Application::set_invoke_handler(InvokeHandler handler) { impl_->invoke = std::move(handler); }
// Belongs before build(), because plugins can read context() in their init, and start() takes the
// list of windows from it.
void Application::set_context(AppContext context) { impl_->context = std::move(context); }
const AppContext& Application::context() const { return impl_->context; }
EventHub& Application::events() { return impl_->events; }
const std::vector<std::string>& Application::startup_warnings() const { return impl_->warnings; }

// Order matters: first the bus or the lock file, then the display, then registration, and the
// plugins last. A secondary process returns before any plugin is initialised. An error leaves the
// application unusable, with its reason in the result.
std::expected<Application::Role, std::string> Application::build() {
  auto& impl = *impl_;
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  GError* error = nullptr;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    // The connection was only a probe for a working bus, so its reference is dropped at once.
    g_object_unref(bus);
  } else {
    std::string reason = error ? error->message : "unknown error";
    // Also sets `error` back to null, which the registration below needs.
    g_clear_error(&error);
    impl.warnings.push_back("No session bus (" + reason + ")");
    auto claimed = impl.claim_lock_file();
    if (!claimed) return std::unexpected(claimed.error());
    // Another process holds the lock. Without a bus there is no way to forward the command line,
    // so this one just reports that it is secondary.
    if (!*claimed) return Role::Secondary;
    // Keeps GApplication from trying to find another instance; the lock file has already settled
    // that.
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  }

  // GtkApplication would end the process itself when the display cannot be opened.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  impl.gapp = gtk_application_new(impl.options.identifier.c_str(), flags);
  // Connected before registration, after which other launches can start to send their command
  // lines.
  g_signal_connect(impl.gapp, "command-line", G_CALLBACK(Impl::on_command_line), impl_.get());
  if (!g_application_register(G_APPLICATION(impl.gapp), nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected("cannot register the application: " + message);
  }
  if (g_application_get_is_remote(G_APPLICATION(impl.gapp))) {
    // Hand our command line to the running instance, which focuses its main window.
    std::vector<char*> argv;
    // The pointers lead into options.arguments, which must not change while GLib uses the array.
    // The closing null is not counted in argc.
    for (auto& arg : impl.options.arguments) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // In a remote instance this sends the command line to the primary one and returns without
    // running start() here.
    g_application_run(G_APPLICATION(impl.gapp), static_cast<int>(argv.size() - 1), argv.data());
    return Role::Secondary;
  }

  // In the order they were added; the first failure stops the rest.
  for (const auto& plugin : impl.plugins.plugins()) {
    if (auto ok = plugin->init(*this); !ok) return std::unexpected(fmt::format("plugin {}: {}", plugin->id(), ok.error()));
  }
  return Role::Primary;
}

// Blocks until the application quits. GLib turns the arguments into a local command line, which
// reaches on_command_line and so start(); the windows are therefore created inside the loop and
// not before it.
int Application::run(RunEventFn on_run_event) {
  auto& impl = *impl_;
  impl.on_run_event = std::move(on_run_event);
  // The application lives until it is told to exit, not until its last window closes.
  g_application_hold(G_APPLICATION(impl.gapp));
  std::vector<char*> argv;
  for (auto& arg : impl.options.arguments) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(impl.gapp), static_cast<int>(argv.size() - 1), argv.data());
  // The loop has ended by now, so work that a handler queues with run_on_main here is not run by
  // this loop.
  if (impl.on_run_event) impl.on_run_event(*this, RunEvent::Exit);
  // A non-zero code given to exit() wins: exit(3) returns 3, while exit(0) leaves GLib's own
  // status.
  return impl.exit_code != 0 ? impl.exit_code : status;
}

void Application::exit(int code) {
  // Queued, so it can be called from any thread and the caller goes on for a moment. The handler
  // hears ExitRequested while the loop still runs; quitting follows in the same task.
  run_on_main([this, code] {
    impl_->exit_code = code;
    if (impl_->on_run_event) impl_->on_run_event(*this, RunEvent::ExitRequested);
    g_application_quit(G_APPLICATION(impl_->gapp));
  });
}

// Queues `fn` for the main loop from any thread. It never runs inline, not even when called on the
// main thread, so a caller cannot expect the effect on return. Tasks run in the order they were
// queued.
void Application::run_on_main(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  // The default priority is higher than that of GTK's redraws and of ordinary idle work, so a busy
  // page cannot hold these tasks back.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Makes the source run once; removing it calls the notify function, which deletes the
        // task.
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

asio::any_io_executor Application::task_executor() { return impl_->options.tasks; }
asio::any_io_executor Application::blocking_executor() { return impl_->options.blocking; }

// The payload is encoded on the calling thread, once for all windows, because the reference need
// not be valid when the task runs. Who listens is looked up later, on the main thread, so a window
// that has closed in the meantime is skipped.
void Application::emit(std::string_view event, const Json& payload) {
  run_on_main([this, event = std::string(event), text = dump_json(encode_wire(payload))] {
    for (const auto& label : impl_->events.listeners(event)) {
      if (auto* target = window(label)) impl_->deliver(*target, event, text);
    }
  });
}

void Application::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  run_on_main([this, label = std::string(label), event = std::string(event), text = dump_json(encode_wire(payload))] {
    // An event that the window does not listen for is dropped and not kept for later.
    if (!impl_->events.listens(label, event)) return;
    if (auto* target = window(label)) impl_->deliver(*target, event, text);
  });
}

// True means that the window existed when asked; the focus itself follows on the main thread.
bool Application::focus_window(std::string_view label) {
  if (!impl_->has_window(label)) return false;
  run_on_main([this, label = std::string(label)] {
    // Looked up again, since the window may have closed since the check.
    if (auto* target = window(label)) target->focus();
  });
  return true;
}

bool Application::set_always_on_top(std::string_view label, bool on) {
  // As in focus_window: the label set answers now, and the change is made later on the main
  // thread.
  if (!impl_->has_window(label)) return false;
  run_on_main([this, label = std::string(label), on] {
    if (auto* target = window(label)) target->set_keep_above(on);
  });
  return true;
}

bool Application::set_visible_on_all_workspaces(std::string_view label, bool on) {
  if (!impl_->has_window(label)) return false;
  run_on_main([this, label = std::string(label), on] {
    if (auto* target = window(label)) target->set_sticky(on);
  });
  return true;
}

bool Application::set_effect_material(std::string_view label, int) {
  // X11 has no material behind a window; a compositor blurs nothing on our request. The
  // transparent window keeps its page's own background.
  return impl_->has_window(label);
}

// Main thread only. The map keeps ownership, so the pointer is good until the window is destroyed
// and should not be stored.
WebWindow* Application::window(std::string_view label) {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

std::vector<std::string> Application::window_labels() const {
  // The copy is made while the lock is held, which lets any thread call this. The labels come out
  // sorted.
  std::lock_guard lock(impl_->labels_mutex);
  return {impl_->labels.begin(), impl_->labels.end()};
}

// Builds a window in a fixed order: GTK window, page bridge, web view, signal handlers,
// registration under its label, and then the page load. The checks come first, so a refused call
// leaves nothing behind.
std::expected<void, std::string> Application::create_window(const WindowConfig& config) {
  auto& impl = *impl_;
  if (!impl.web_context) return std::unexpected("the application is not running yet");
  if (config.label.empty()) return std::unexpected("a window needs a label");
  if (impl.windows.contains(config.label)) return std::unexpected(fmt::format("a window labelled {} already exists", config.label));

  GtkWindow* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_application(gtk_window, impl.gapp);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  // A minimum given for one side only leaves the other at 0.
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_deletable(gtk_window, config.closable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_focus_on_map(gtk_window, config.focus);
  // Transparency takes a visual with an alpha channel, a window that GTK does not paint, and the
  // clear page background set further down. The visual has to be chosen before the window is
  // realized. Where the screen offers none, the default visual stays.
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(gtk_window)))) {
      gtk_widget_set_visual(GTK_WIDGET(gtk_window), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(gtk_window), TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // As JSON the label is also a valid JavaScript string: main becomes "main" with its quotes, and
  // special characters are escaped.
  std::string label_json = dump_json(Json(config.label));
  std::string script(bridge_script);
  // 7 is the length of the marker "%LABEL%", which bridge_script must contain.
  script.replace(script.find("%LABEL%"), 7, label_json);
  // Injected at document start, so the bridge exists before the page's own scripts run, and into
  // the top frame only, so embedded frames do not get it.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler_name, nullptr);
  // Makes a new Binding at each call, because every connection deletes its own through
  // free_binding.
  const auto bind = [&] {
    return new Impl::Binding{&impl, config.label};
  };
  const auto free_binding = [](gpointer data, GClosure*) { delete static_cast<Impl::Binding*>(data); };
  g_signal_connect_data(content, "script-message-with-reply-received::voxquill", G_CALLBACK(Impl::on_script_message),
                        bind(), free_binding, GConnectFlags(0));

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // Lets pages start sound and video without a click first.
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // Scripts cannot open windows by themselves, in line with on_decide_policy, which refuses new
  // windows.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Accelerated compositing into an RGBA window draws nothing without a GL-capable compositor
  // (Xvfb, plain X servers); the interface is light enough for the software path.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The context, the content manager and the automation flag can only be set while the view is
  // being constructed, hence g_object_new with properties. Automation needs the flag on the views
  // that on_create_web_view hands out.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web_context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", impl.options.automation ? TRUE : FALSE,
                                            nullptr));
  g_object_unref(settings);
  g_object_unref(content);  // the view holds it
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // GTK sizes a window that cannot be resized by what its content asks for and not by the default
  // size, so the view has to ask for the configured size.
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), config.width, config.height);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));

  // All handlers are connected before the load below, so the first navigation already passes the
  // policy check.
  g_signal_connect(view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), nullptr);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(Impl::on_load_changed), bind(), free_binding, GConnectFlags(0));
  g_signal_connect_data(gtk_window, "destroy", G_CALLBACK(Impl::on_window_destroyed), bind(), free_binding,
                        GConnectFlags(0));

  auto window = std::make_unique<WebWindow>(config, gtk_window, view, content);
  // The reference stays good after the move into the map, which moves the pointer and not the
  // window.
  WebWindow& created = *window;
  impl.windows.emplace(config.label, std::move(window));
  {
    // After the map entry, so that a label other threads can see has its window.
    std::lock_guard lock(impl.labels_mutex);
    impl.labels.insert(config.label);
  }

  // Exactly one slash joins the two parts: "index.html" and "/index.html" give the same address,
  // and an empty url gives the root.
  std::string uri = std::string(app_origin) + (config.url.starts_with('/') ? "" : "/") + config.url;
  webkit_web_view_load_uri(view, uri.c_str());

  gtk_widget_show(GTK_WIDGET(view));
  // A hidden window still gets its X window, so its states are in place before it is shown.
  gtk_widget_realize(GTK_WIDGET(gtk_window));
  created.set_keep_above(config.always_on_top);
  created.set_sticky(config.visible_on_all_workspaces);
  // A window that is not configured as visible still loads its page and waits for show_window or
  // its like to present it.
  if (config.visible) created.show();
  return {};
}

}  // namespace platform::desktop
