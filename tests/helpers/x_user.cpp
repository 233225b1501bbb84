// Acts as a user on the X display named by $DISPLAY, for tests of the whole program. Each
// command first waits (up to X_USER_WAIT_MS, default 20000) for a mapped top-level window whose
// WM_NAME is exactly TITLE, then:
//
//   x_user wait TITLE            does nothing more
//   x_user gone TITLE            then waits until no such window is mapped any more
//   x_user close TITLE           asks it to close, as a window manager's close button does
//                                (WM_PROTOCOLS / WM_DELETE_WINDOW)
//   x_user click TITLE X Y [N]   N clicks (default 1; 2 is a double click) of the left button
//                                at X, Y in its client area
//   x_user type TITLE TEXT       gives it the keyboard focus, as a click-to-focus window manager
//                                would, and types TEXT; "\n" in TEXT is the Return key
//
// Exit code 0 when done, 1 when the window did not appear (or go) in time, 2 for a usage error.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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

long Deadline()
{
    const char* wait = std::getenv("X_USER_WAIT_MS");
    return NowMs() + (wait ? std::atol(wait) : 20000);
}

Window WaitForWindow(const std::string& title)
{
    for (const long limit = Deadline();;) {
        if (Window w = FindIn(DefaultRootWindow(display), title))
            return w;
        if (NowMs() > limit)
            return None;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool WaitUntilGone(const std::string& title)
{
    for (const long limit = Deadline();;) {
        if (FindIn(DefaultRootWindow(display), title) == None)
            return true;
        if (NowMs() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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

void Click(Window w, int x, int y, int count)
{
    int rootX = 0, rootY = 0;
    Window child = None;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    // Time stamps a little apart, so that two clicks make a double click and later clicks do not.
    static Time time = Time(NowMs());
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
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            event.xbutton.button = Button1;
            event.xbutton.same_screen = True;
            Send(w, event);
        }
    }
    time += 2000;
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

bool Type(Window w, const std::string& text)
{
    XSetInputFocus(display, w, RevertToParent, CurrentTime);
    XSync(display, False);
    for (char c : text) {
        KeyCode code = 0;
        bool shift = false;
        if (!KeyFor(c, &code, &shift)) {
            std::fprintf(stderr, "x_user: no key for '%c'\n", c);
            return false;
        }
        for (int type : {KeyPress, KeyRelease}) {
            XEvent event = {};
            event.xkey.type = type;
            event.xkey.window = w;
            event.xkey.root = DefaultRootWindow(display);
            event.xkey.time = CurrentTime;
            event.xkey.state = shift ? ShiftMask : 0;
            event.xkey.keycode = code;
            event.xkey.same_screen = True;
            Send(w, event);
        }
    }
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: x_user wait|gone|close TITLE | click TITLE X Y [N] | type TITLE "
                         "TEXT\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_user: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreError);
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
        Click(w, std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 ? std::atoi(argv[5]) : 1);
    } else if (command == "type" && argc >= 4) {
        rc = Type(w, argv[3]) ? 0 : 2;
    } else {
        rc = Usage();
    }
    XCloseDisplay(display);
    return rc;
}
