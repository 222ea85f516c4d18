/* A second X client for the paste tests.
 *   paste_helper field [COPY]  a focused text field; prints READY, TEXT:<text> on every change,
 *                              ACTIVATE:<text> on Enter; with COPY it copies COPY to the clipboard
 *                              the moment it is asked to paste.
 *   paste_helper late-field MS as field, but busy for MS milliseconds when Control+V arrives, so
 *                              that it reads the clipboard that much later (a slow application).
 *   paste_helper own TEXT      owns the clipboard with TEXT until killed; prints READY.
 *   paste_helper read          prints CLIPBOARD:<text> or CLIPBOARD-EMPTY and exits. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* copy_text = NULL;
static gboolean ready = FALSE;

static void say(const char* tag, const char* text) {
  printf("%s%s\n", tag, text ? text : "");
  fflush(stdout);
}

static void on_changed(GtkEditable* entry, gpointer data) {
  say("TEXT:", gtk_entry_get_text(GTK_ENTRY(entry)));
}
static void on_activate(GtkEntry* entry, gpointer data) {
  say("ACTIVATE:", gtk_entry_get_text(entry));
}
static void on_paste(GtkEntry* entry, gpointer data) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), copy_text, -1);
  say("COPIED", "");
}
static guint late_ms = 0;
static gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  if ((event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V))
    g_usleep((gulong)late_ms * 1000);
  return FALSE;
}
static gboolean on_focus(GtkWidget* widget, GdkEvent* event, gpointer data) {
  if (!ready) say("READY", "");
  ready = TRUE;
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc >= 2 && strcmp(argv[1], "read") == 0) {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (text)
      say("CLIPBOARD:", text);
    else
      say("CLIPBOARD-EMPTY", "");
    g_free(text);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "own") == 0) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), argv[2], -1);
    say("READY", "");
    gtk_main();
    return 0;
  }
  const gboolean late = argc >= 3 && strcmp(argv[1], "late-field") == 0;
  if (late || (argc >= 2 && strcmp(argv[1], "field") == 0)) {
    if (late)
      late_ms = (guint)atoi(argv[2]);
    else if (argc >= 3)
      copy_text = argv[2];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), NULL);
    g_signal_connect(entry, "activate", G_CALLBACK(on_activate), NULL);
    g_signal_connect(entry, "focus-in-event", G_CALLBACK(on_focus), NULL);
    if (copy_text) g_signal_connect(entry, "paste-clipboard", G_CALLBACK(on_paste), NULL);
    if (late) g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(entry);
    gtk_main();
    return 0;
  }
  fprintf(stderr, "usage: paste_helper field [COPY] | late-field MS | own TEXT | read\n");
  return 2;
}
