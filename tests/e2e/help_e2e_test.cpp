// The help program as the setup dialog starts it: hostile help files leave the dialog
// responsive and small, the help program runs under its limits, one window per file.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "e2e/setup_dialog.h"
#include "unit/hostile_help.h"

#include <X11/Xlib.h>

namespace vantera::e2e {
namespace {

// A number field of /proc/PID/status in kB ("VmRSS", "VmPeak"); -1 when unknown.
long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

std::string Limits(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HelpProgram : public SetupDialogTest {
 protected:
  // The help windows on the screen: mapped windows of other processes titled `title`.
  std::vector<WindowInfo> HelpWindows(const Process& dialog, const std::string& title) {
    std::vector<WindowInfo> out;
    for (const auto& w : Windows())
      if (w.pid != dialog.pid() && w.pid != 0 && w.title == title) out.push_back(w);
    return out;
  }
  // F1 in the dialog. The keyboard follows the pointer, as on a fresh screen (the last
  // help window that went away left the focus nowhere: no window manager runs here).
  void PressF1() {
    XSetInputFocus(X(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(X());
    Sleep(100ms);
    Key("F1");
  }
};

TEST_F(HelpProgram, HostileHelpFilesLeaveTheDialogResponsiveAndSmall) {
  struct Row {
    const char* what;
    std::string page;
  };
  std::string colspan = "<html><head><title>Wide</title></head><body><table>";
  for (int i = 0; i < 1000; ++i) colspan += "<tr><td colspan=65535>x</td>";
  std::string nested = "<html><head><title>Deep</title></head><body>";
  for (int i = 0; i < 300; ++i) nested += "<table><tr><td><ul><li><big><font size=7>";
  const Row rows[] = {
      {"a picture of /dev/zero", "<html><head><title>Zero</title></head><body><img src=\"/dev/zero\"></body></html>"},
      {"a picture that is a FIFO", "<html><head><title>Pipe</title></head><body><img src=\"pic.png\"></body></html>"},
      {"a picture outside the folder", "<html><head><title>Outside</title></head><body><img src=\"/etc/hostname\">"
                                       "<img src=\"../secret.png\"></body></html>"},
      {"a thousand cells of colspan 65535", colspan},
      {"tables, lists and sizes nested", nested},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Product p = MakeProduct("acme" + std::to_string(n++));
    std::remove(p.File("pic.png").c_str());
    WriteFile(p.File("sshelp.hlp"), row.page);
    ::mkfifo(p.File("pic.png").c_str(), 0600);
    const std::string title = row.page.substr(row.page.find("<title>") + 7,
                                              row.page.find("</title>") - row.page.find("<title>") - 7);
    Process* dialog = nullptr;
    const auto w = OpenDialog(dialog, p);
    ASSERT_TRUE(w) << dialog->Output();
    PressF1();
    std::optional<WindowInfo> help;
    ASSERT_TRUE(WaitUntil([&] {
      auto found = HelpWindows(*dialog, title);
      if (!found.empty()) help = found.front();
      return help.has_value();
    }, 10s)) << dialog->Output();
    Sleep(500ms);

    // The help program: its own process, under its limits. (A sanitizer build has no
    // address-space limit and far larger processes; the rest holds there as well.)
#if !defined(VANTERA_SANITIZED_BUILD)
    EXPECT_NE(Limits(help->pid).find("Max address space         1073741824"), std::string::npos)
        << Limits(help->pid);
    EXPECT_LT(StatusKb(help->pid, "VmRSS"), 200 * 1024);
    EXPECT_LT(StatusKb(dialog->pid(), "VmRSS"), 100 * 1024);
#endif
    EXPECT_NE(Limits(help->pid).find("Max cpu time              300"), std::string::npos);
    EXPECT_NE(Limits(help->pid).find("Max core file size        0"), std::string::npos);

    // The dialog: small, and it answers at once.
    EXPECT_GT(StatusKb(dialog->pid(), "VmRSS"), 0);
    EXPECT_TRUE(dialog->Running());
    // Asked again through the Help button, the same window comes up: still one. The help
    // window is moved off the dialog first (no window manager runs here).
    XMoveWindow(X(), help->id, 0, 600);
    XFlush(X());
    Sleep(200ms);
    MoveTo(w->x + 156, w->y + 376);  // the Help button
    Click();
    Sleep(1500ms);
    EXPECT_EQ(HelpWindows(*dialog, title).size(), 1u);
    EXPECT_TRUE(help->pid == HelpWindows(*dialog, title).front().pid);

    // Escape closes the help window; the dialog's Cancel ends the dialog.
    XMoveWindow(X(), help->id, 20, 20);
    XFlush(X());
    Sleep(200ms);
    MoveTo(20 + help->width / 2, 20 + help->height / 2);
    Click();
    Sleep(200ms);
    Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return HelpWindows(*dialog, title).empty(); }, 5s));
    // Its process goes with it: every Help or F1 leaves nothing behind.
    EXPECT_TRUE(WaitUntil([&] {
      const std::string stat = ReadFile("/proc/" + std::to_string(help->pid) + "/stat");
      return stat.empty() || stat.find(") Z") != std::string::npos;
    }, 1s)) << "the help program outlived its window";
    MoveTo(w->x + 64, w->y + 376);  // Cancel
    Click();
    EXPECT_EQ(dialog->WaitExit(10s), 0) << dialog->Output();
  }
}

// The dialog reports nothing of a missing help file: the help program's window says it
// (on the command line the help program would refuse the file instead).
TEST_F(HelpProgram, AMissingHelpFileIsSaidInTheHelpWindow) {
  const Product p = MakeProduct("acme");
  Process* dialog = nullptr;
  const auto w = OpenDialog(dialog, p);
  ASSERT_TRUE(w) << dialog->Output();
  PressF1();
  EXPECT_TRUE(WaitUntil([&] { return !HelpWindows(*dialog, "Help").empty(); }, 10s))
      << "no help window for the missing file:\n" << dialog->Output();
}

// Hostile help files, each at most 16 MB, shown by the help program itself: the page
// is painted (its first heading seen on the screen) within a bound, and the program's
// peak memory stays below its bound. The figures are printed; the bound on time is
// generous here (1 s is the aim on a quiet machine; a sanitizer build is slower).
TEST_F(HelpProgram, HostileFilesShowAtOnceAndStaySmall) {
  using testing::kHostileMarkColour;
  const std::string folder = Root() + "/hostile";
  std::filesystem::create_directories(folder);
  const std::string side = std::to_string(testing::kHostilePictureSide);
  const std::string picture =
      MakeClip("help-picture.png", {"-f", "lavfi", "-i", "color=c=0x008080:s=" + side + "x" + side, "-frames:v", "1"});
  ASSERT_FALSE(picture.empty());
  std::filesystem::copy_file(picture, folder + "/pic.png");
  for (int i = 0; i < 64; ++i) std::filesystem::create_hard_link(folder + "/pic.png", folder + "/p" + std::to_string(i) + ".png");
  const std::string program = std::filesystem::path(BinaryPath()).parent_path().string() + "/vantera-help";
#if defined(VANTERA_SANITIZED_BUILD)
  const Ms bound = 10s;
#else
  const Ms bound = 3s;
#endif
  int n = 0;
  for (const auto& file : testing::HostileHelpFiles()) {
    SCOPED_TRACE(file.what);
    const std::string path = folder + "/help" + std::to_string(n++) + ".hlp";
    WriteFile(path, file.bytes);
    const bool html = file.bytes.rfind("<html>", 0) == 0;
    const auto start = std::chrono::steady_clock::now();
    Process& help = StartProgram(program, {path});
    // The page painted: its heading's colour, or for plain text its dark letters, in the
    // lower part of the window (below the menu and the buttons).
    const bool shown = WaitUntil([&] {
      for (const auto& w : Windows(&help)) {
        if (w.width < 200 || w.height < 200) continue;
        const Image pane = Grab(w.x + 8, w.y + 70, w.width - 30, w.height - 90);
        if (html ? pane.FindColour(kHostileMarkColour, 40).has_value() : pane.FindColour(0x000000, 60).has_value())
          return true;
      }
      return false;
    }, 30s, 10ms);
    const auto took = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    Sleep(300ms);
    const long peakKb = StatusKb(help.pid(), "VmHWM");
    std::printf("help: %s: shown in %lld ms, peak %ld MB\n", file.what, static_cast<long long>(took.count()),
                peakKb / 1024);
    EXPECT_TRUE(shown) << help.Output();
    EXPECT_LT(took, bound);
#if !defined(VANTERA_SANITIZED_BUILD)
    EXPECT_LT(peakKb, 300 * 1024) << "kB at the peak";
#endif
    EXPECT_TRUE(help.Running()) << help.Output();
    help.Kill();
    ::unlink(path.c_str());
  }
}

}  // namespace
}  // namespace vantera::e2e
