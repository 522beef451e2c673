// The help program ends with its window, however the window closes, and within a second.
#include <functional>
#include <string>

#include "e2e/harness.h"

#include <X11/Xlib.h>

namespace vantera::e2e {
namespace {

std::string HelpProgram() { return BinaryPath().substr(0, BinaryPath().rfind('/')) + "/vantera-help"; }

class HelpProgramEnd : public E2eTest {
 protected:
  // What a window manager's close button sends: WM_DELETE_WINDOW.
  void AskToClose(unsigned long window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(X(), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(X(), "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(X(), window, False, NoEventMask, &e);
    XFlush(X());
  }
};

TEST_F(HelpProgramEnd, TheProgramEndsWithItsWindowWhicheverWayItCloses) {
  const std::string file = Root() + "/help.txt";
  WriteFile(file, "Plain help.\n");
  struct Way {
    const char* what;
    std::function<void(Process& help, unsigned long window)> close;
  } ways[] = {
      {"Escape", [&](Process&, unsigned long) { Key("Escape"); }},
      {"Ctrl+W",
       [&](Process&, unsigned long) {
         KeyDown("ctrl");
         Key("w");
         KeyUp("ctrl");
       }},
      {"File, Exit",
       [&](Process&, unsigned long) {
         KeyDown("alt");
         Key("f");
         KeyUp("alt");
         Sleep(300ms);
         Key("x");
       }},
      {"the frame's close", [&](Process&, unsigned long window) { AskToClose(window); }},
      // Its History window stands beside it and goes with it.
      {"the frame's close, History open",
       [&](Process& help, unsigned long window) {
         KeyDown("alt");
         Key("t");
         KeyUp("alt");
         EXPECT_TRUE(WaitUntil([&] { return Windows(&help).size() == 2; })) << "no History window";
         AskToClose(window);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    Process& help = StartProgram(HelpProgram(), {file});
    const auto w = WaitForWindow(help);
    ASSERT_TRUE(w) << help.Output();
    // No window manager runs: the keyboard is given to the window as one would.
    XSetInputFocus(X(), w->id, RevertToPointerRoot, CurrentTime);
    XFlush(X());
    Sleep(300ms);
    way.close(help, w->id);
    EXPECT_EQ(help.WaitExit(1s), 0) << "the help program outlived its window:\n" << help.Output();
  }
}

}  // namespace
}  // namespace vantera::e2e
