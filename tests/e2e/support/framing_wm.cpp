// A small reparenting window manager for the end-to-end suites, doing what the window managers of
// the desktops we run on do with a window's size and place (no package here ships one):
//  - the work area (_NET_WORKAREA) leaves a panel of <panel> pixels at the bottom of the screen;
//  - each decorated top-level window is put in a frame with a title bar (<title> pixels) and a
//    1-pixel border, announced in _NET_FRAME_EXTENTS;
//  - a window's minimum size (WM_NORMAL_HINTS) is enforced on every map and resize, and the frame
//    is kept with its title bar on the screen, so a window whose minimum is too tall runs off the
//    bottom of the screen, as it does for the user;
//  - a withdrawn window leaves its frame (as after Alt+F4 on a window that only hides) and is
//    framed anew when it is mapped again.
//
//   framing_wm <title> <panel>     prints "ready" once it manages the screen of $DISPLAY
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

Display* dpy;
Window root;
int title_height = 25;
constexpr int border = 1;
int screen_width, screen_height, panel;

struct Framed {
  Window frame;
};
std::map<Window, Framed> clients;  // client → its frame

Atom atom(const char* name) {
  return XInternAtom(dpy, name, False);
}

void set_cardinals(Window w, const char* name, std::vector<long> values) {
  XChangeProperty(dpy, w, atom(name), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

bool undecorated(Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool result = false;
  if (XGetWindowProperty(dpy, w, atom("_MOTIF_WM_HINTS"), 0, 5, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data && count >= 3) {
    auto* hints = reinterpret_cast<long*>(data);
    result = (hints[0] & 2) && hints[2] == 0;  // MWM_HINTS_DECORATIONS, none
  }
  if (data) XFree(data);
  return result;
}

// The size the window may have: at least its minimum.
void clamp_to_minimum(Window w, int& width, int& height) {
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(dpy, w, &hints, &supplied) && (hints.flags & PMinSize)) {
    width = std::max(width, hints.min_width);
    height = std::max(height, hints.min_height);
  }
}

// The frame's top-left corner: where asked, moved up and left to fit, but never above or left of
// the screen's edge (the title bar must stay reachable).
void place(int& x, int& y, int outer_width, int outer_height) {
  const int area_height = screen_height - panel;
  x = std::max(0, std::min(x, screen_width - outer_width));
  y = std::max(0, std::min(y, area_height - outer_height));
}

void tell_client(Window client, int x, int y, int width, int height) {
  XConfigureEvent notice{};
  notice.type = ConfigureNotify;
  notice.display = dpy;
  notice.event = client;
  notice.window = client;
  notice.x = x + border;
  notice.y = y + title_height;
  notice.width = width;
  notice.height = height;
  XSendEvent(dpy, client, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&notice));
}

void frame(Window client) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(dpy, client, &attributes)) return;
  int width = attributes.width, height = attributes.height;
  clamp_to_minimum(client, width, height);
  const int outer_width = width + 2 * border, outer_height = height + title_height + border;
  int x = attributes.x, y = attributes.y;
  place(x, y, outer_width, outer_height);
  Window frame = XCreateSimpleWindow(dpy, root, x, y, outer_width, outer_height, 0, 0, 0x404040);
  XSelectInput(dpy, frame, SubstructureRedirectMask | SubstructureNotifyMask);
  XAddToSaveSet(dpy, client);
  XResizeWindow(dpy, client, width, height);
  XReparentWindow(dpy, client, frame, border, title_height);
  set_cardinals(client, "_NET_FRAME_EXTENTS", {border, border, title_height, border});
  XMapWindow(dpy, client);
  XMapWindow(dpy, frame);
  clients[client] = {frame};
  tell_client(client, x, y, width, height);
}

void unframe(Window client, bool destroyed) {
  auto it = clients.find(client);
  if (it == clients.end()) return;
  if (!destroyed) {
    XWindowAttributes outer;
    XGetWindowAttributes(dpy, it->second.frame, &outer);
    // Back on the root where it was on screen, as window managers leave a withdrawn window: the
    // move reaches the client as a configure notice of an unmapped window.
    XReparentWindow(dpy, client, root, outer.x, outer.y);
    XMoveWindow(dpy, client, outer.x + border, outer.y + title_height);
    XRemoveFromSaveSet(dpy, client);
    XDeleteProperty(dpy, client, atom("_NET_FRAME_EXTENTS"));
  }
  XDestroyWindow(dpy, it->second.frame);
  clients.erase(it);
}

void configure(const XConfigureRequestEvent& request) {
  auto it = clients.find(request.window);
  if (it == clients.end()) {
    XWindowChanges changes{request.x,     request.y,     request.width, request.height, request.border_width,
                           request.above, request.detail};
    XConfigureWindow(dpy, request.window, request.value_mask, &changes);
    return;
  }
  XWindowAttributes inner, outer;
  XGetWindowAttributes(dpy, request.window, &inner);
  XGetWindowAttributes(dpy, it->second.frame, &outer);
  int width = (request.value_mask & CWWidth) ? request.width : inner.width;
  int height = (request.value_mask & CWHeight) ? request.height : inner.height;
  clamp_to_minimum(request.window, width, height);
  int x = (request.value_mask & CWX) ? request.x - border : outer.x;
  int y = (request.value_mask & CWY) ? request.y - title_height : outer.y;
  const int outer_width = width + 2 * border, outer_height = height + title_height + border;
  place(x, y, outer_width, outer_height);
  XMoveResizeWindow(dpy, it->second.frame, x, y, outer_width, outer_height);
  XResizeWindow(dpy, request.window, width, height);
  tell_client(request.window, x, y, width, height);
}

int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: framing_wm <title height> <panel height>\n");
    return 2;
  }
  title_height = std::atoi(argv[1]);
  panel = std::atoi(argv[2]);
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "framing_wm: cannot open the display\n");
    return 1;
  }
  root = DefaultRootWindow(dpy);
  screen_width = DisplayWidth(dpy, DefaultScreen(dpy));
  screen_height = DisplayHeight(dpy, DefaultScreen(dpy));
  XSelectInput(dpy, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(dpy, False);
  XSetErrorHandler(ignore_errors);  // windows come and go under us

  // What a client checks to trust the hints below (the EWMH "supporting window manager" check).
  Window check = XCreateSimpleWindow(dpy, root, -1, -1, 1, 1, 0, 0, 0);
  XChangeProperty(dpy, root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  XChangeProperty(dpy, check, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  XChangeProperty(dpy, check, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("framing_wm"), 10);
  std::vector<Atom> supported = {atom("_NET_SUPPORTING_WM_CHECK"), atom("_NET_WORKAREA"), atom("_NET_FRAME_EXTENTS"),
                                 atom("_NET_CURRENT_DESKTOP"), atom("_NET_NUMBER_OF_DESKTOPS")};
  XChangeProperty(dpy, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(supported.data()), static_cast<int>(supported.size()));
  set_cardinals(root, "_NET_NUMBER_OF_DESKTOPS", {1});
  set_cardinals(root, "_NET_CURRENT_DESKTOP", {0});
  set_cardinals(root, "_NET_WORKAREA", {0, 0, screen_width, screen_height - panel});
  XSync(dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    XEvent event;
    XNextEvent(dpy, &event);
    switch (event.type) {
      case MapRequest: {
        Window w = event.xmaprequest.window;
        if (clients.count(w) || undecorated(w)) {
          XMapWindow(dpy, w);
        } else {
          frame(w);
        }
        break;
      }
      case ConfigureRequest:
        configure(event.xconfigurerequest);
        break;
      case UnmapNotify:
        // Our own reparenting never unmaps a client (it is framed before it is mapped).
        if (event.xunmap.event != root) unframe(event.xunmap.window, false);
        break;
      case DestroyNotify:
        unframe(event.xdestroywindow.window, true);
        break;
      default:
        break;
    }
    XFlush(dpy);
  }
}
