// What the program tells a person on its own streams: --help and --version, a display
// that does not open, a product without its clip, a Wayland session, and sound trouble
// told once however often the show tries again.
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"

namespace vantera::e2e {
namespace {

// How many lines of `text` contain `part`.
int LinesWith(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.substr(start, end - start).find(part) != std::string::npos) ++n;
    start = end + 1;
  }
  return n;
}

// A Standard MIDI File of one short note.
std::string ShortTune() {
  const std::string track("\x00\x90\x3c\x40\x60\x80\x3c\x40\x00\xff\x2f\x00", 12);
  return std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x0c", 22) + track;
}

StartOptions WithEnv(std::map<std::string, std::string> env) {
  StartOptions opts;
  opts.env = std::move(env);
  return opts;
}

class Messages : public E2eTest {
 protected:
  Product ShowProduct(const std::string& name) {
    Product p = MakeProduct(name);
    InstallFile(p, SolidClip(0x00ff00), "~~flogo.avi");
    return p;
  }
};

TEST_F(Messages, HelpAndVersionPrintAndEnd) {
  const Product p = ShowProduct("acme");
  Process& help = Start(p, {"--help"});
  ASSERT_EQ(help.WaitExit(5s), 0) << help.Output();
  for (const char* part : {"usage: acme.scr [/s | /c]", "/c", "WINDIR", "VANTERA_SOUNDFONT", p.dataDir.c_str()})
    EXPECT_NE(help.Output().find(part), std::string::npos) << "no \"" << part << "\" in\n" << help.Output();
  Process& version = Start(p, {"--version"});
  ASSERT_EQ(version.WaitExit(5s), 0) << version.Output();
  EXPECT_EQ(version.Output(), "acme.scr (Vantera) 1.0\n");
  Process& unknown = Start(p, {"--bogus"});
  EXPECT_EQ(unknown.WaitExit(5s), 2) << unknown.Output();
  EXPECT_EQ(unknown.Output(), "acme.scr: unknown option --bogus (--help lists the options)\n");
  EXPECT_TRUE(MappedSinceStart().empty()) << "a window was shown";
}

// Every program speaks in one form, under the name it was invoked as (here a link).
TEST_F(Messages, EveryProgramSpeaksUnderTheNameItWasInvokedAs) {
  const std::string folder = BinaryPath().substr(0, BinaryPath().rfind('/'));
  const std::pair<std::string, std::string> programs[] = {{"vantera.scr", "zebra.scr"},
                                                          {"vantera-desktop", "zebra-desktop"},
                                                          {"vantera-help", "zebra-help"},
                                                          {"vantera-brand", "zebra-brand"}};
  for (const auto& [program, as] : programs) {
    SCOPED_TRACE(program + " as " + as);
    const std::string link = Root() + "/bin/" + as;
    ASSERT_EQ(::symlink((folder + "/" + program).c_str(), link.c_str()), 0);
    Process& version = StartProgram(link, {"--version"});
    EXPECT_EQ(version.WaitExit(5s), 0);
    EXPECT_EQ(version.Output(), as + " (Vantera) 1.0\n");
    Process& usage = StartProgram(link, {"--help"});
    EXPECT_EQ(usage.WaitExit(5s), 0);
    EXPECT_EQ(usage.Output().rfind("usage: " + as + " ", 0), 0u) << usage.Output();
    Process& unknown = StartProgram(link, {"--bogus"});
    EXPECT_EQ(unknown.WaitExit(5s), 2);
    EXPECT_EQ(unknown.Output(), as + ": unknown option --bogus (--help lists the options)\n");
  }
  // The help program on a file it cannot show: one line, status 2, and no window.
  WriteFile(Root() + "/empty.hlp", "");
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{Root() + "/none.hlp"}, "zebra-help: cannot show the help file " + Root() + "/none.hlp: no such file\n"},
      {{Root()}, "zebra-help: cannot show the help file " + Root() + ": not a regular file\n"},
      {{}, "zebra-help: no help file named (--help lists the options)\n"},
      {{Root() + "/empty.hlp", Root() + "/empty.hlp"}, "zebra-help: one help file at a time (--help lists the options)\n"},
  };
  for (const auto& [args, said] : rows) {
    Process& help = StartProgram(Root() + "/bin/zebra-help", args);
    EXPECT_EQ(help.WaitExit(5s), 2);
    EXPECT_EQ(help.Output(), said);
  }
  EXPECT_TRUE(MappedSinceStart().empty()) << "a window was shown";
}

// Without a display the toolkit would abort; the program says which display in one line.
TEST_F(Messages, NoDisplayIsOneLineAndExitOne) {
  const Product p = ShowProduct("acme");
  struct Row {
    const char* what;
    StartOptions opts;
    std::string expected;
  };
  const auto NoDisplay = [] {
    StartOptions opts;
    opts.unsetEnv = {"DISPLAY"};
    return opts;
  };
  const std::vector<Row> rows = {
      {"a display nobody serves", WithEnv({{"DISPLAY", ":987"}}),
       "acme.scr: cannot open the X display \":987\" (DISPLAY)\n"},
      {"no DISPLAY at all", NoDisplay(), "acme.scr: no X display: DISPLAY is not set\n"},
  };
  for (const Row& row : rows)
    for (const char* mode : {"/s", "/c"}) {
      SCOPED_TRACE(std::string(row.what) + ", " + mode);
      Process& run = Start(p, {mode}, row.opts);
      EXPECT_EQ(run.WaitExit(10s), 1) << run.Output();
      EXPECT_EQ(run.Output(), row.expected);
    }
}

// The show still ends at once without its clip; the line names where it looked. In a
// Wayland session whose compositor does not answer the show says once that it runs
// through Xwayland, where its password is no session lock.
TEST_F(Messages, MissingClipAndWaylandSessionSayOneLineEach) {
  const Product noDir = MakeProduct("nodir", false);
  const Product noClip = MakeProduct("noclip");
  for (const Product* p : {&noDir, &noClip}) {
    SCOPED_TRACE(p->name);
    Process& show = Start(*p, {"/s"}, WithEnv({{"WAYLAND_DISPLAY", "wayland-0"}}));
    EXPECT_EQ(show.WaitExit(10s), 0) << show.Output();
    EXPECT_EQ(LinesWith(show.Output(), p->name + ".scr: no clip ~~flogo.avi in " + p->dataDir), 1) << show.Output();
    EXPECT_EQ(LinesWith(show.Output(), "the show runs through Xwayland, where its password is no session lock"), 1)
        << show.Output();
    EXPECT_EQ(LinesWith(show.Output(), p->name + ".scr:"), 2) << show.Output();
  }
  // The setup dialog grabs nothing: no word about Wayland.
  Process& setup = Start(noClip, {"/c"}, WithEnv({{"WAYLAND_DISPLAY", "wayland-0"}}));
  ASSERT_TRUE(WaitForWindow(setup)) << setup.Output();
  EXPECT_EQ(LinesWith(setup.Output(), "Wayland"), 0) << setup.Output();
}

// The music poll tries every 5 seconds; the trouble is told the first time only. Each
// case runs on a screen of its own: one show at a time holds a screen.
class SoundTrouble : public Messages {
 protected:
  // The output of a show with music (looping) and CD audio, after two more tries.
  std::string OutputOfAShowWith(std::map<std::string, std::string> env) {
    const Product p = ShowProduct("acme");
    WriteFile(p.File("tune.mid"), ShortTune());
    WriteSettings(p, {{"midifile", "tune.mid"}, {"loopmidi", "yes"}, {"cdaudio", "yes"}, {"avisound", "no"}});
    env["PULSE_SERVER"] = "unix:" + Nowhere();
    Process& show = Start(p, {"/s"}, WithEnv(std::move(env)));
    EXPECT_TRUE(WaitForWindow(show)) << show.Output();
    Sleep(11500ms);
    EXPECT_TRUE(show.Running()) << show.Output();
    Key("Escape");
    EXPECT_EQ(show.WaitExit(), 0) << show.Output();
    EXPECT_EQ(LinesWith(show.Output(), "fluidsynth"), 0) << show.Output();
    return show.Output();
  }
  std::string Nowhere() const { return Root() + "/nothing-here"; }
};

TEST_F(SoundTrouble, NoSoundServerAndNoCdDrive) {
  const std::string out = OutputOfAShowWith({{"VANTERA_CDROM", Nowhere()}});
  EXPECT_EQ(LinesWith(out, "no sound server"), 1) << out;
  EXPECT_EQ(LinesWith(out, "no CD drive " + Nowhere()), 1) << out;
}

TEST_F(SoundTrouble, NoSoundfont) {
  const std::string out = OutputOfAShowWith({{"VANTERA_SOUNDFONT", Nowhere()}});
  EXPECT_EQ(LinesWith(out, "no soundfont"), 1) << out;
}

}  // namespace
}  // namespace vantera::e2e
