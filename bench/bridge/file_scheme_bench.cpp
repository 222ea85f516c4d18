// How fast a page reads a local file through a custom scheme, by the stream the handler gives
// the web view: the file read into memory first (it costs a copy and the file's size in memory),
// as a plain memory stream ("memory", the web view's own 8 KiB blocks) and in blocks that fit one
// inline message to the web process ("block"); a plain unix stream on the descriptor ("unix", read
// on GLib's thread pool, 8 KiB blocks); and the loop stream the file scheme uses ("loop", small
// blocks read in place). One web view, one process; the page alternates the streams in every
// round and checks that each answer has the file's bytes. Prints medians; never fails on speed.
//
//   file_scheme_bench [megabytes] [rounds] [streams, say memory,loop]     (needs a display)
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop/schemes/block_bytes_stream.h"
#include "platform/desktop/schemes/loop_file_stream.h"

namespace {

std::string file_path;
std::string page;

GInputStream* stream_for(const std::string& kind, std::uint64_t size) {
  int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (kind == "memory" || kind == "block") {
    auto* bytes = new std::string(size, '\0');
    ssize_t got = pread(fd, bytes->data(), size, 0);
    close(fd);
    bytes->resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    GBytes* owned = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GInputStream* stream = kind == "block" ? platform::desktop::block_bytes_stream_new(owned)
                                           : g_memory_input_stream_new_from_bytes(owned);
    g_bytes_unref(owned);
    return stream;
  }
  if (kind == "unix") return g_unix_input_stream_new(fd, TRUE);
  return platform::desktop::loop_file_stream_new(fd, 0, size);
}

void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  GInputStream* stream;
  gint64 length;
  const char* type;
  if (path == "/" || path == "/index.html") {
    auto* text = new std::string(page);
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    length = static_cast<gint64>(text->size());
    type = "text/html";
  } else {
    struct stat info {};
    stat(file_path.c_str(), &info);
    length = info.st_size;
    stream = stream_for(path.substr(1), static_cast<std::uint64_t>(length));
    type = "application/octet-stream";
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

int exit_code = 0;

void on_result(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer loop) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::printf("%s\n", text);
  if (std::string(text).find("DIFFERENT") != std::string::npos) exit_code = 1;
  g_free(text);
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 3.84;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  std::string kinds = "'memory','block','unix','loop'";
  if (argc > 3) {
    kinds.clear();
    for (const char* k = argv[3]; *k; ++k) kinds += *k == ',' ? std::string("','") : std::string(1, *k);
    kinds = "'" + kinds + "'";
  }
  gtk_init(&argc, &argv);

  char name[] = "/tmp/file-scheme-bench-XXXXXX";
  int fd = mkstemp(name);
  file_path = name;
  std::vector<unsigned char> data(static_cast<std::size_t>(megabytes * 1e6));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) return 2;
  close(fd);
  unsigned long sum = 0;
  for (auto b : data) sum = (sum * 31 + b) % 1000000007ul;

  page = R"(<!doctype html><script>
const kinds = [)" +
         kinds + R"(];
const checksum = (b) => { let s = 0; for (let i = 0; i < b.length; i++) s = (s * 31 + b[i]) % 1000000007; return s; };
(async () => {
  const times = Object.fromEntries(kinds.map((k) => [k, []]));
  let report = '';
  for (let round = 0; round < )" +
         std::to_string(rounds + 1) + R"(; round++) {
    const order = round % 2 ? [...kinds].reverse() : kinds;
    for (const kind of order) {
      const started = performance.now();
      const bytes = new Uint8Array(await (await fetch('/' + kind)).arrayBuffer());
      const took = performance.now() - started;
      if (round === 0) { if (checksum(bytes) !== )" +
         std::to_string(sum) + R"() report += kind + ' DIFFERENT bytes; '; }
      else times[kind].push(took);
    }
  }
  const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
  report += kinds.map((k) => `${k} ${median(times[k]).toFixed(1)} ms`).join('   ');
  window.webkit.messageHandlers.bench.postMessage(report);
})();
</script>)";

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", on_scheme, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_result), loop);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  std::printf(
      "a page's fetch of %.2f MB from a custom scheme, median of %d alternating rounds, by the handler's stream:\n",
      megabytes, rounds);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  g_main_loop_run(loop);
  unlink(name);
  double load[3] = {};
  if (getloadavg(load, 3) > 0) std::printf("(load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
  return exit_code;
}
