// SPDX-License-Identifier: GPL-3.0-or-later
// Acts as a user on the X display named by $DISPLAY, for tests of the whole program. Each
// command first waits for a mapped top-level window whose WM_NAME is exactly TITLE, then:
//
//   x_user wait TITLE            does nothing more
//   x_user gone TITLE            then waits until no such window is mapped any more
//   x_user close TITLE           asks it to close, as a window manager's close button does
//                                (WM_PROTOCOLS / WM_DELETE_WINDOW)
//   x_user click TITLE X Y [N [B]]
//                                N clicks (default 1; 2 is a double click) of mouse button B
//                                (default 1, the left; 3 is the right) at X, Y in its client area
//   x_user type TITLE TEXT       gives it the keyboard focus unless it has it, as a click-to-focus
//                                window manager would, and types TEXT; "\n" in TEXT is the
//                                Return key
//   x_user key TITLE KEY...      gives it the keyboard focus unless it has it, and presses each
//                                KEY: a key name (Tab, space, Down, F10, Menu, Escape, Return),
//                                with "shift+" in front for Shift
//                                (Both send their keys only once the server has the focus on
//                                the window.)
//   x_user frame TITLE           prints, on one line, the frame's X Y WIDTH HEIGHT on the screen
//                                (the window manager's window around it, or the window itself
//                                without one), the client area's WIDTH HEIGHT, and the screen's
//                                WIDTH HEIGHT
//
//   x_user shot TITLE FILE       writes what its client area shows to FILE, a binary PPM (P6)
//   x_user origin TITLE          prints the client area's upper-left corner on the screen, X Y
//
//   x_user wm                    waits for a window manager (_NET_SUPPORTING_WM_CHECK on the root)
//   x_user popup                 waits for a mapped pop-up window (override-redirect, as menus
//                                are; tool-tips do not count)
//
// Every wait is for events of the X server (windows made, mapped, unmapped, renamed, focused),
// not for a time; X_USER_WAIT_MS (default 120000) only keeps a window that never comes from
// hanging the test. Exit code 0 when done, 1 when the window did not appear (or go), 2 for a
// usage error.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
Display* display = nullptr;

// Windows come and go while the tree is searched: a request about one that has just gone fails,
// and is answered as if it were not there.
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

long NowMs()
{
    using namespace std::chrono;
    return long(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string WindowName(Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, w, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (format == 8)
            name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

bool Viewable(Window w)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable;
}

// Searched through the whole tree, so it works with and without a window manager's frames.
Window FindIn(Window parent, const std::string& title)
{
    Window root = None, up = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        if (WindowName(children[i]) == title && Viewable(children[i]))
            found = children[i];
        else
            found = FindIn(children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

bool IsToolTip(Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool tip = false;
    const Atom kind = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom toolTip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    if (XGetWindowProperty(display, w, kind, 0, 16, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            tip = tip || atoms[i] == toolTip;
        XFree(data);
    }
    return tip;
}

bool IsPopup(Window w)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable &&
           attributes.override_redirect && attributes.width > 1 && !IsToolTip(w);
}

// A pop-up menu is a top-level window of its own that the window manager leaves alone.
Window FindPopup()
{
    Window root = None, up = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count))
        return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i)
        if (IsPopup(children[i]))
            found = children[i];
    if (children)
        XFree(children);
    return found;
}

long Deadline()
{
    const char* wait = std::getenv("X_USER_WAIT_MS");
    return NowMs() + (wait ? std::atol(wait) : 120000);
}

// Every window's changes of its children, its properties and its focus reach us as events:
// windows made, reparented into a frame, mapped, unmapped, destroyed, renamed or focused,
// wherever in the tree.
void WatchTree(Window w)
{
    XSelectInput(display, w, SubstructureNotifyMask | PropertyChangeMask | FocusChangeMask);
    Window root = None, up = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, w, &root, &up, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i)
        WatchTree(children[i]);
    if (children)
        XFree(children);
}

// Blocks until the server sends an event or the deadline passes; false then. A window made
// meanwhile is watched from now on; the caller looks at the state again either way.
bool NextEvent(long limit)
{
    while (XPending(display) == 0) {
        const long left = limit - NowMs();
        if (left <= 0)
            return false;
        pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left));
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify) {
        WatchTree(event.xcreatewindow.window);
        XSync(display, False);
    }
    return true;
}

// Waits until found() is true of the screen, looking again after each event of the tree.
template <typename Found> bool WaitUntil(Found found)
{
    WatchTree(DefaultRootWindow(display));
    // From here on every change is told; what was there before is seen by the first look.
    XSync(display, False);
    for (const long limit = Deadline();;) {
        if (found())
            return true;
        if (!NextEvent(limit))
            return found();
    }
}

Window WaitForWindow(const std::string& title)
{
    Window w = None;
    WaitUntil([&] { return (w = FindIn(DefaultRootWindow(display), title)) != None; });
    return w;
}

bool WaitUntilGone(const std::string& title)
{
    return WaitUntil([&] { return FindIn(DefaultRootWindow(display), title) == None; });
}

Window WaitForPopup()
{
    Window w = None;
    WaitUntil([&] { return (w = FindPopup()) != None; });
    return w;
}

bool HasFocus(Window w)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == w;
}

void Send(Window w, XEvent& event)
{
    XSendEvent(display, w, False, NoEventMask, &event);
    XSync(display, False);
}

void Close(Window w)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Send(w, event);
}

// The server's time now: the stamp of a property change of our own.
Time ServerTime()
{
    const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, w, PropertyChangeMask);
    const Atom stamp = XInternAtom(display, "_X_USER_TIME", False);
    XChangeProperty(display, w, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display, w, PropertyChangeMask, &event);
    XDestroyWindow(display, w);
    return event.xproperty.time;
}

void Click(Window w, int x, int y, int count, unsigned int button)
{
    int rootX = 0, rootY = 0;
    Window child = None;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    // Time stamps a little apart, so that two clicks make a double click, and behind the
    // server's clock: the program keeps the latest stamp it has seen for its own requests, and
    // one ahead of the server makes them fail (taking the selection, for one).
    Time time = ServerTime() - Time(40 * count + 100);
    for (int i = 0; i < count; ++i) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent event = {};
            event.xbutton.type = type;
            event.xbutton.window = w;
            event.xbutton.root = DefaultRootWindow(display);
            event.xbutton.time = time += 20;
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.x_root = rootX;
            event.xbutton.y_root = rootY;
            event.xbutton.state = type == ButtonRelease ? (Button1Mask << (button - 1)) : 0;
            event.xbutton.button = button;
            event.xbutton.same_screen = True;
            Send(w, event);
        }
    }
}

// The key that gives c on this server's keyboard map, and whether Shift is needed.
bool KeyFor(char c, KeyCode* code, bool* shift)
{
    KeySym sym = NoSymbol;
    if (c == '\n') {
        sym = XK_Return;
    } else {
        const char name[2] = {c, 0};
        sym = XStringToKeysym(name);
        if (sym == NoSymbol) {
            // Punctuation keysyms have names ("slash"); Latin-1 keysyms equal their code.
            sym = KeySym(static_cast<unsigned char>(c));
        }
    }
    *code = XKeysymToKeycode(display, sym);
    if (*code == 0)
        return false;
    *shift = XkbKeycodeToKeysym(display, *code, 0, 0) != sym;
    return true;
}

// Key events carry the server's time, as a keyboard's do: Qt writes the stamp of a press into
// _NET_WM_USER_TIME, where 0 means "do not activate", and takes a release and a press of one key
// with stamps close together for a key held down. Stamps 20 ms apart and behind the server's
// clock, as for clicks.
Time keyTime = CurrentTime;

void StampKeys(int presses)
{
    keyTime = ServerTime() - Time(40 * presses + 100);
}

void Press(Window w, KeyCode code, bool shift)
{
    for (int type : {KeyPress, KeyRelease}) {
        XEvent event = {};
        event.xkey.type = type;
        event.xkey.window = w;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.time = keyTime += 20;
        event.xkey.state = shift ? ShiftMask : 0;
        event.xkey.keycode = code;
        event.xkey.same_screen = True;
        Send(w, event);
    }
}

// Gives w the keyboard focus unless it has it, as a click-to-focus window manager would, and
// waits until the server has it there: the program sends keys on to the window it holds
// focused, and a window manager may still be passing the focus on after a window came or went.
// (Giving the focus anew would make the window lose and regain it: an activation.)
bool Focus(Window w)
{
    const bool focused = WaitUntil([w] {
        if (HasFocus(w))
            return true;
        XSetInputFocus(display, w, RevertToParent, CurrentTime);
        XSync(display, False);
        return HasFocus(w);
    });
    if (!focused)
        std::fprintf(stderr, "x_user: the window did not take the focus\n");
    return focused;
}

bool Type(Window w, const std::string& text)
{
    if (!Focus(w))
        return false;
    StampKeys(int(text.size()));
    for (char c : text) {
        KeyCode code = 0;
        bool shift = false;
        if (!KeyFor(c, &code, &shift)) {
            std::fprintf(stderr, "x_user: no key for '%c'\n", c);
            return false;
        }
        Press(w, code, shift);
    }
    return true;
}

bool Keys(Window w, char** keys, int count)
{
    if (!Focus(w))
        return false;
    StampKeys(count);
    for (int i = 0; i < count; ++i) {
        std::string name = keys[i];
        const bool shift = name.rfind("shift+", 0) == 0;
        if (shift)
            name.erase(0, 6);
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) {
            std::fprintf(stderr, "x_user: no key \"%s\"\n", keys[i]);
            return false;
        }
        Press(w, code, shift);
    }
    return true;
}

// The window manager's frame is the ancestor just below the root.
void PrintFrame(Window w)
{
    const Window rootWindow = DefaultRootWindow(display);
    Window frame = w;
    for (;;) {
        Window root = None, up = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, frame, &root, &up, &children, &count))
            break;
        if (children)
            XFree(children);
        if (up == rootWindow || up == None)
            break;
        frame = up;
    }
    XWindowAttributes f, c, r;
    XGetWindowAttributes(display, frame, &f);
    XGetWindowAttributes(display, w, &c);
    XGetWindowAttributes(display, rootWindow, &r);
    std::printf("%d %d %d %d %d %d %d %d\n", f.x, f.y, f.width + 2 * f.border_width,
                f.height + 2 * f.border_width, c.width, c.height, r.width, r.height);
}

bool Shot(Window w, const char* path)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, w, &attributes))
        return false;
    XImage* image = XGetImage(display, w, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    std::FILE* out = std::fopen(path, "wb");
    bool ok = out != nullptr;
    if (ok) {
        std::fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const unsigned char rgb[3] = {
                    static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                    static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                    static_cast<unsigned char>(pixel & image->blue_mask)};
                ok = ok && std::fwrite(rgb, 1, 3, out) == 3;
            }
        }
        ok = std::fclose(out) == 0 && ok;
    }
    XDestroyImage(image);
    return ok;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: x_user wait|gone|close|frame TITLE | click TITLE X Y [N [B]] | "
                 "type TITLE TEXT | key TITLE KEY... | shot TITLE FILE | origin TITLE | popup | "
                 "wm\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 ||
        (argc < 3 && std::strcmp(argv[1], "popup") != 0 && std::strcmp(argv[1], "wm") != 0))
        return Usage();
    const std::string command = argv[1];
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_user: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreError);
    if (command == "wm") {
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        const bool found = WaitUntil([check] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool there = false;
            if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                   XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                data) {
                there = count == 1;
                XFree(data);
            }
            return there;
        });
        XCloseDisplay(display);
        return found ? 0 : 1;
    }
    if (command == "popup") {
        const int rc = WaitForPopup() != None ? 0 : 1;
        if (rc)
            std::fprintf(stderr, "x_user: no pop-up window\n");
        XCloseDisplay(display);
        return rc;
    }
    // The window may already have gone by the time this starts (a slow start, a quick program).
    if (command == "gone") {
        const int rc = WaitUntilGone(argv[2]) ? 0 : 1;
        XCloseDisplay(display);
        return rc;
    }
    const Window w = WaitForWindow(argv[2]);
    if (w == None) {
        std::fprintf(stderr, "x_user: no window \"%s\"\n", argv[2]);
        return 1;
    }
    int rc = 0;
    if (command == "wait") {
    } else if (command == "close") {
        Close(w);
    } else if (command == "click" && argc >= 5) {
        Click(w, std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 ? std::atoi(argv[5]) : 1,
              argc > 6 ? unsigned(std::atoi(argv[6])) : 1u);
    } else if (command == "type" && argc >= 4) {
        rc = Type(w, argv[3]) ? 0 : 2;
    } else if (command == "key" && argc >= 4) {
        rc = Keys(w, argv + 3, argc - 3) ? 0 : 2;
    } else if (command == "frame") {
        PrintFrame(w);
    } else if (command == "origin") {
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        std::printf("%d %d\n", x, y);
    } else if (command == "shot" && argc >= 4) {
        rc = Shot(w, argv[3]) ? 0 : 1;
    } else {
        rc = Usage();
    }
    XCloseDisplay(display);
    return rc;
}
