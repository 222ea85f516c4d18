/* A minimal clipboard manager for tests, as the freedesktop clipboard-manager convention has it:
 * owns CLIPBOARD_MANAGER; when a client asks it to SAVE_TARGETS it fetches the clipboard's text
 * from the current owner, keeps it, takes the CLIPBOARD selection itself and answers the client.
 * From then on it serves that text, so the text outlives the client. Only UTF-8 text is kept.
 * Prints "READY" once it manages, and "SAVED:<text>" after each save.
 * With the argument "silent" it owns CLIPBOARD_MANAGER but never answers a save, as a hung or
 * slow manager does; it prints "ASKED" for each request instead. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Display* dpy;
static Window win;
static Atom CLIPBOARD, MANAGER, SAVE_TARGETS, TARGETS, UTF8, INCOMING;
static char* kept;
static XSelectionRequestEvent pending; /* the SAVE_TARGETS request being served */
static int saving;

static void answer(const XSelectionRequestEvent* req, Atom property) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xselection.type = SelectionNotify;
  ev.xselection.requestor = req->requestor;
  ev.xselection.selection = req->selection;
  ev.xselection.target = req->target;
  ev.xselection.property = property;
  ev.xselection.time = req->time;
  XSendEvent(dpy, req->requestor, False, NoEventMask, &ev);
  XFlush(dpy);
}

static void serve_clipboard(const XSelectionRequestEvent* req) {
  Atom property = req->property != None ? req->property : req->target;
  if (req->target == TARGETS) {
    Atom offered[] = {TARGETS, UTF8};
    XChangeProperty(dpy, req->requestor, property, XA_ATOM, 32, PropModeReplace, (unsigned char*)offered, 2);
  } else if (kept && (req->target == UTF8 || req->target == XA_STRING)) {
    XChangeProperty(dpy, req->requestor, property, req->target, 8, PropModeReplace, (unsigned char*)kept,
                    (int)strlen(kept));
  } else {
    property = None;
  }
  answer(req, property);
}

int main(int argc, char** argv) {
  const int silent = argc >= 2 && strcmp(argv[1], "silent") == 0;
  dpy = XOpenDisplay(NULL);
  if (!dpy) return 1;
  win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(dpy, win, PropertyChangeMask);
  CLIPBOARD = XInternAtom(dpy, "CLIPBOARD", False);
  MANAGER = XInternAtom(dpy, "CLIPBOARD_MANAGER", False);
  SAVE_TARGETS = XInternAtom(dpy, "SAVE_TARGETS", False);
  TARGETS = XInternAtom(dpy, "TARGETS", False);
  UTF8 = XInternAtom(dpy, "UTF8_STRING", False);
  INCOMING = XInternAtom(dpy, "VOXQUILL_TEST_SAVED", False);
  XSetSelectionOwner(dpy, MANAGER, win, CurrentTime);
  if (XGetSelectionOwner(dpy, MANAGER) != win) return 1;
  printf("READY\n");
  fflush(stdout);

  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == SelectionRequest) {
      XSelectionRequestEvent* req = &ev.xselectionrequest;
      if (req->selection == MANAGER && silent) {
        printf("ASKED\n");
        fflush(stdout);
      } else if (req->selection == MANAGER && req->target == SAVE_TARGETS && !saving) {
        pending = *req;
        saving = 1;
        XConvertSelection(dpy, CLIPBOARD, UTF8, INCOMING, win, req->time);
        XFlush(dpy);
      } else if (req->selection == CLIPBOARD) {
        serve_clipboard(req);
      } else {
        answer(req, None);
      }
    } else if (ev.type == SelectionNotify && saving && ev.xselection.selection == CLIPBOARD) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = NULL;
      if (ev.xselection.property != None &&
          XGetWindowProperty(dpy, win, INCOMING, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
          data) {
        free(kept);
        kept = strndup((const char*)data, count);
        XFree(data);
        XSetSelectionOwner(dpy, CLIPBOARD, win, CurrentTime);
        printf("SAVED:%s\n", kept);
        fflush(stdout);
      }
      saving = 0;
      answer(&pending, pending.property != None ? pending.property : SAVE_TARGETS);
    }
  }
}
