// The managed windows as a window manager sees them: the setup dialog's frame offers only
// its close command (as Cancel) and the password question none, an empty "panelname"
// gives an empty title, and after every child dialog the keyboard is back in the setup
// dialog, under openbox and with no window manager at all.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/harness.h"

// After the test framework: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None

namespace vantera::e2e {
namespace {

constexpr char kOpenbox[] = "/usr/bin/openbox";

class Frames : public E2eTest {
 protected:
  // Starts openbox and waits until it manages windows. Its check window comes before
  // the end of its start-up, and a window mapped in between can stay unmanaged and
  // unmapped for good: a window of ours must be framed first, mapped anew until it is.
  bool StartWindowManager() {
    if (!FileExists(kOpenbox)) return false;
    StartProgram(kOpenbox, {"--sm-disable"});
    const Atom check = XInternAtom(X(), "_NET_SUPPORTING_WM_CHECK", False);
    const Window root = DefaultRootWindow(X());
    if (!WaitUntil([&] { return !Cardinals(root, check).empty(); }, 10s)) return false;
    const Window probe = XCreateSimpleWindow(X(), root, 0, 0, 10, 10, 0, 0, 0);
    auto framed = [&] {
      Window r = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (XQueryTree(X(), probe, &r, &parent, &children, &count) && children) XFree(children);
      return parent != 0 && parent != root;
    };
    bool managed = false;
    for (int tries = 0; tries < 50 && !managed; ++tries) {
      XUnmapWindow(X(), probe);
      XMapWindow(X(), probe);
      XFlush(X());
      managed = WaitUntil(framed, 200ms, 20ms);
    }
    XDestroyWindow(X(), probe);
    XSync(X(), False);
    return managed;
  }

  // The property's 32-bit items (atoms, windows, cardinals).
  std::vector<unsigned long> Cardinals(Window w, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(X(), w, property, 0, 64, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 32) {
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + items);
    }
    if (data) XFree(data);
    return out;
  }
  std::vector<unsigned long> Cardinals(Window w, const char* property) {
    return Cardinals(w, XInternAtom(X(), property, False));
  }
  // A text property as stored; nullopt when the window has none.
  std::optional<std::string> Text(Window w, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    if (XGetWindowProperty(X(), w, XInternAtom(X(), property, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        type != 0) {
      out = std::string(reinterpret_cast<char*>(data), items);
    }
    if (data) XFree(data);
    return out;
  }
  std::vector<std::string> AtomNames(Window w, const char* property) {
    std::vector<std::string> names;
    for (unsigned long a : Cardinals(w, property)) {
      char* name = XGetAtomName(X(), static_cast<Atom>(a));
      if (name) {
        names.emplace_back(name);
        XFree(name);
      }
    }
    return names;
  }

  // The program's own viewable top-level windows, wherever a window manager put them
  // (openbox reparents them into its frames): those carrying the process's _NET_WM_PID.
  std::vector<Window> ClientsOf(Process& p) {
    std::vector<Window> found;
    const Atom pidAtom = XInternAtom(X(), "_NET_WM_PID", False);
    std::vector<Window> todo{DefaultRootWindow(X())};
    while (!todo.empty()) {
      const Window w = todo.back();
      todo.pop_back();
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(X(), w, &root, &parent, &children, &count)) continue;
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(X(), children[i], &a) || a.map_state != IsViewable) continue;
        const auto pid = Cardinals(children[i], pidAtom);
        if (!pid.empty() && static_cast<pid_t>(pid[0]) == p.pid()) found.push_back(children[i]);
        else todo.push_back(children[i]);
      }
      if (children) XFree(children);
    }
    return found;
  }
  // Waits for a window of `p` whose _NET_WM_NAME is `title`; 0 when none comes.
  Window WaitForClient(Process& p, const std::string& title, Ms timeout = 10s) {
    Window hit = 0;
    WaitUntil(
        [&] {
          for (Window w : ClientsOf(p))
            if (Text(w, "_NET_WM_NAME").value_or("?") == title) hit = w;
          return hit != 0;
        },
        timeout, 50ms);
    return hit;
  }
  bool WaitGone(Process& p, Window w) {
    return WaitUntil([&] {
      const auto now = ClientsOf(p);
      return std::find(now.begin(), now.end(), w) == now.end();
    });
  }

  // "alt+x" as a user types it; other names as one key.
  void Keys(const std::string& keys) {
    if (keys.rfind("alt+", 0) != 0) return Key(keys);
    KeyDown("Alt_L");
    Key(keys.substr(4));
    KeyUp("Alt_L");
  }

  // Asks the window manager to close a window, as its close button does.
  void CloseThroughManager(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(X(), "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // from a pager or a frame button
    XSendEvent(X(), DefaultRootWindow(X()), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(X());
  }
};

// _MOTIF_WM_HINTS: flags (functions, decorations), functions, decorations.
const std::vector<unsigned long> kCloseOnly = {0x3, 0x4 | 0x20, 0x2 | 0x8 | 0x10, 0, 0};
const std::vector<unsigned long> kNoCommands = {0x3, 0x4, 0x2 | 0x8, 0, 0};

TEST_F(Frames, UnderOpenboxTheSetupDialogOffersOnlyCloseAndTheQuestionNothing) {
  ASSERT_TRUE(StartWindowManager()) << "openbox did not start (scripts/install-deps)";
  const Product p = MakeProduct("acme");
  WriteSettings(p, {{"mute", "yes"}});
  const std::string before = ReadSettings(p);
  Process& run = Start(p, {"/c"});
  // No "panelname": the title is empty, not the program's name nor a stand-in.
  const Window setup = WaitForClient(run, "");
  ASSERT_NE(setup, 0u) << run.Output();
  EXPECT_EQ(Text(setup, "_NET_WM_VISIBLE_NAME").value_or(""), " ");
  EXPECT_EQ(Cardinals(setup, "_MOTIF_WM_HINTS"), kCloseOnly);
  const auto actions = AtomNames(setup, "_NET_WM_ALLOWED_ACTIONS");
  ASSERT_FALSE(actions.empty());
  for (const char* refused : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                              "_NET_WM_ACTION_RESIZE"})
    EXPECT_EQ(std::count(actions.begin(), actions.end(), refused), 0) << refused;
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "_NET_WM_ACTION_CLOSE"), 1);

  // The password question: no command at all.
  Keys("alt+p");
  const Window question = WaitForClient(run, "Password");
  ASSERT_NE(question, 0u) << run.Output();
  EXPECT_EQ(Cardinals(question, "_MOTIF_WM_HINTS"), kNoCommands);
  const auto asked = AtomNames(question, "_NET_WM_ALLOWED_ACTIONS");
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "_NET_WM_ACTION_RESIZE"), 0);
  Key("Escape");
  ASSERT_TRUE(WaitGone(run, question));

  // The frame's close command is Cancel: the program ends and writes nothing.
  CloseThroughManager(setup);
  ASSERT_EQ(run.WaitExit(10s), 0) << run.Output();
  EXPECT_EQ(ReadSettings(p), before);
}

class ChildDialogs : public Frames, public ::testing::WithParamInterface<bool> {};

// Each child dialog is opened and closed by keys alone, and the next key reaches the
// setup dialog: the colour dialog, the About box, the password question, and finally
// Return on OK, which writes the settings. The pointer stays off the dialogs, so no
// window gets the keyboard by lying under it.
TEST_P(ChildDialogs, TheKeyboardIsBackInTheSetupDialogAfterEach) {
  const bool managed = GetParam();
  if (managed) {
    ASSERT_TRUE(StartWindowManager()) << "openbox did not start";
  }
  MoveTo(0, 0);
  const Product p = MakeProduct("acme");
  WriteSettings(p, {{"about1", ""}});
  Process& run = Start(p, {"/c"});
  const Window setup = WaitForClient(run, "");
  ASSERT_NE(setup, 0u) << run.Output();
  Sleep(300ms);
  struct Step {
    const char* open;
    const char* title;
    const char* close;
  } steps[] = {
      {"alt+b", "Color", "Escape"},
      {"alt+a", "About", "Return"},
      {"alt+p", "Password", "Escape"},
      {"alt+b", "Color", "Escape"},
  };
  for (const Step& step : steps) {
    Keys(step.open);
    const Window child = WaitForClient(run, step.title, 5s);
    ASSERT_NE(child, 0u) << step.open << " opened no \"" << step.title << "\" window\n" << run.Output();
    Sleep(200ms);
    Keys(step.close);
    ASSERT_TRUE(WaitGone(run, child)) << step.title << " stayed open";
    Sleep(200ms);
  }
  Key("Return");
  ASSERT_EQ(run.WaitExit(10s), 0) << "the last Return reached nobody\n" << run.Output();
  EXPECT_NE(ReadSettings(p).find("floatspeed="), std::string::npos);
}

// A message box that follows a child dialog (the wrong current password, and OK's write
// that fails) gives the keyboard back to the setup dialog too: right after it, Return is
// the setup dialog's OK.
TEST_P(ChildDialogs, TheKeyboardIsBackInTheSetupDialogAfterAMessageBox) {
  const bool managed = GetParam();
  if (managed) {
    ASSERT_TRUE(StartWindowManager()) << "openbox did not start";
  }
  MoveTo(0, 0);
  const Product p = MakeProduct("acme");
  WriteSettings(p, {{"password", "Secret1"}});
  Process& run = Start(p, {"/c"});
  const Window setup = WaitForClient(run, "");
  ASSERT_NE(setup, 0u) << run.Output();
  Sleep(300ms);
  Keys("alt+p");
  const Window question = WaitForClient(run, "Password", 5s);
  ASSERT_NE(question, 0u) << run.Output();
  Sleep(200ms);
  Type("wrong");
  Key("Return");
  ASSERT_TRUE(WaitGone(run, question));
  Window box = 0;
  ASSERT_TRUE(WaitUntil([&] { return (box = WaitForClient(run, "Password", 100ms)) != 0; }, 5s))
      << "no message box\n" << run.Output();
  Sleep(200ms);
  Key("Return");
  ASSERT_TRUE(WaitGone(run, box)) << "the message box stayed open";
  Sleep(200ms);
  // Nothing can be written now: OK says so, the dialog stays, and the keyboard comes
  // back to it after that box as well.
  const std::string kept = p.SettingsPath() + ".kept";
  ASSERT_EQ(::rename(p.SettingsPath().c_str(), kept.c_str()), 0);
  ASSERT_EQ(::mkdir(p.SettingsPath().c_str(), 0700), 0);  // a folder in its place
  Key("Return");
  Window failure = 0;
  ASSERT_TRUE(WaitUntil([&] {
    for (Window w : ClientsOf(run))
      if (w != setup) failure = w;
    return failure != 0;
  }, 5s))
      << "no message box after the failed write\n" << run.Output();
  Sleep(200ms);
  Key("Return");
  ASSERT_TRUE(WaitGone(run, failure));
  Sleep(200ms);
  ASSERT_EQ(::rmdir(p.SettingsPath().c_str()), 0);
  ASSERT_EQ(::rename(kept.c_str(), p.SettingsPath().c_str()), 0);
  Key("Return");
  ASSERT_EQ(run.WaitExit(10s), 0) << "the last Return reached nobody\n" << run.Output();
  EXPECT_NE(ReadSettings(p).find("floatspeed="), std::string::npos);
}

// The desktop's Xft.dpi resource scales the windows by whole numbers only: 1 below 144
// dots per inch, then the nearest whole multiple of 96.
TEST_F(Frames, TheDesktopResolutionScalesTheDialogByAWholeNumber) {
  const struct {
    int dpi;
    int scale;
  } rows[] = {{120, 1}, {143, 1}, {144, 2}, {192, 2}, {240, 3}};
  const Atom resources = XInternAtom(X(), "RESOURCE_MANAGER", False);
  for (const auto& row : rows) {
    const std::string text = "Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(row.dpi) + "\n";
    XChangeProperty(X(), DefaultRootWindow(X()), resources, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(X(), False);
    const Product p = MakeProduct("acme" + std::to_string(row.dpi));
    Process& run = Start(p, {"/c"});
    const auto w = WaitForWindow(run, 10s, [](const WindowInfo& w) { return w.width > 200; });
    ASSERT_TRUE(w) << row.dpi << " dpi\n" << run.Output();
    EXPECT_EQ(w->width, 313 * row.scale) << row.dpi << " dpi";
    EXPECT_EQ(w->height, 409 * row.scale) << row.dpi << " dpi";
    Sleep(300ms);  // it takes the keyboard once shown
    Keys("alt+c");
    EXPECT_EQ(run.WaitExit(10s), 0) << row.dpi << " dpi";
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ChildDialogs, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Openbox") : std::string("None");
                         });

}  // namespace
}  // namespace vantera::e2e
