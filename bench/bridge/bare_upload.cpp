// The floor of a page handing bytes to native code: a bare web-view program (the app's window
// settings, nothing else) whose page POSTs the bytes of each given file to a custom scheme that
// reads the body natively with asynchronous reads and answers. The page times each post from the
// call to the answer, `runs` times per file, `gap` ms apart, and the program prints one line per
// file: "<index> <bytes> <median ms>", then exits.
//
//   bare_upload <runs> <gap ms> <file>...
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// State of one POST while its body is read. The struct lives on the heap from on_request until
// on_read sees the stream end, and it holds a reference to both the request and the stream for
// that time. Only one read is in flight at once, so a single block can be reused for each chunk;
// the bytes are counted and then overwritten.
struct Body {
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  std::vector<char> block = std::vector<char>(256 * 1024);
  std::size_t total = 0;
};

// Answers a request from memory. The text is copied to a heap string because WebKit may read the
// stream after this function returns; the GBytes points into that string and deletes it when its
// last reference goes. The local references are dropped at the end, once the response has been
// handed over.
void finish(WebKitURISchemeRequest* request, const std::string& text, const char* type) {
  auto* owned = new std::string(text);
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void read_more(Body* body);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* body = static_cast<Body*>(data);
  gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  // A positive count means more may follow, so the next read starts. Zero is the end of the body
  // and a negative count is a failed read; both end the loop and answer with the bytes counted so
  // far, which the page compares with what it sent.
  if (got > 0) {
    body->total += static_cast<std::size_t>(got);
    read_more(body);
    return;
  }
  finish(body->request, std::to_string(body->total), "text/plain");
  g_object_unref(body->stream);
  g_object_unref(body->request);
  delete body;
}

// Starts one read and returns at once; on_read continues from the main loop. The block must stay
// allocated and keep its size until then, as GLib writes straight into it.
void read_more(Body* body) {
  g_input_stream_read_async(body->stream, body->block.data(), body->block.size(), G_PRIORITY_DEFAULT, nullptr, on_read,
                            body);
}

// bare://localhost/ is the page; bare://localhost/file/<n> the n-th file; a POST anywhere is read
// and answered with its length.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* files = static_cast<std::vector<std::string>*>(data);
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") == 0) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    // A POST without a body gives a null stream. An empty one lets it take the same path: the
    // first read returns 0 and the answer is "0".
    if (!stream) stream = g_memory_input_stream_new();
    // The extra reference keeps the request alive after this handler returns, since the answer
    // comes later from on_read.
    read_more(new Body{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), stream});
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.rfind("/file/", 0) == 0) {
    // The prefix "/file/" is six characters long, so "/file/12" gives index 12.
    std::size_t n = std::stoul(path.substr(6));
    gchar* contents = nullptr;
    gsize length = 0;
    g_file_get_contents(files->at(n).c_str(), &contents, &length, nullptr);
    std::string bytes(contents, length);
    g_free(contents);
    finish(request, bytes, "application/octet-stream");
    return;
  }
  // The wait comes before the clock starts, so the gap is not part of a time. The median takes the
  // lower middle value: with 4 runs it is index 1 of the sorted times. A wrong length or any other
  // exception ends the whole run with a "failed: " message instead of the lines.
  const char* page = R"(<!doctype html><html><body><script>
    const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
    (async () => {
      const [runs, gap, count] = JSON.parse(decodeURIComponent(location.hash.slice(1)));
      const lines = [];
      for (let f = 0; f < count; f++) {
        const bytes = new Uint8Array(await (await fetch('/file/' + f)).arrayBuffer());
        const times = [];
        for (let i = 0; i < runs; i++) {
          await new Promise((r) => setTimeout(r, gap));
          const started = performance.now();
          const answer = await (await fetch('/upload', { method: 'POST', body: bytes })).text();
          times.push(performance.now() - started);
          if (Number(answer) !== bytes.byteLength) throw new Error('short body ' + answer);
        }
        lines.push(`${f} ${bytes.byteLength} ${median(times).toFixed(1)}`);
      }
      window.webkit.messageHandlers.done.postMessage(lines.join('\n'));
    })().catch((e) => window.webkit.messageHandlers.done.postMessage('failed: ' + e));
  </script></body></html>)";
  finish(request, page, "text/html");
}

// Ends the program for both outcomes, as the page posts either its joined lines or its failure
// text to this one handler.
void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  g_autofree char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s\n", text);
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: bare_upload <runs> <gap ms> <file>...\n");
    return 2;
  }
  // Index n on the page is argv[3 + n]; the scheme handler keeps a pointer to this vector.
  static std::vector<std::string> files(argv + 3, argv + argc);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, &files, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "done");
  g_signal_connect(content, "script-message-received::done", G_CALLBACK(on_done), nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", content, nullptr));
  g_object_unref(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 400);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  // The page gets its parameters in the URL fragment, as a JSON array. Arguments 20 and 50 with
  // two files give "[20,50,2]", escaped to "%5B20%2C50%2C2%5D", which the page decodes and parses.
  std::string settings_text = "[" + std::string(argv[1]) + "," + argv[2] + "," + std::to_string(files.size()) + "]";
  g_autofree char* escaped = g_uri_escape_string(settings_text.c_str(), nullptr, FALSE);
  std::string uri = std::string("bare://localhost/#") + escaped;
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_main();
  return 0;
}
