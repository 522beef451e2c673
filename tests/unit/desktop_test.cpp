// vantera-desktop's behaviour: the choice in system.ini and win.ini, the products and
// their titles, the idle watcher's rule over a timeline, the inhibits, the daemon's
// starts, and the chooser window through the fake.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "desktop/chooser.h"
#include "desktop/choice.h"
#include "desktop/idle_daemon.h"
#include "desktop/inhibitors.h"
#include "desktop/products.h"
#include "fake/fake_platform.h"
#include "platform/desktop/posix_desktop.h"

namespace vantera {

void PrintTo(const ProductEntry& p, std::ostream* os) { *os << p.path << " as \"" << p.title << "\""; }

namespace {

// Folders of files for the product list, the starts asked for and the processes that run.
struct FakeDesktop final : DesktopServices {
  std::map<std::string, std::vector<std::string>> folders;  // folder -> paths
  std::map<std::string, std::string> bytes;                  // path -> contents
  std::string systemDir = "/usr/bin";
  std::vector<std::string> started;  // "path arg"
  bool startFails = false;
  std::vector<std::string> running;  // command texts of running products
  std::vector<Running> processes;    // the same with ids, where a test needs them
  std::vector<int> ended;

  std::vector<std::string> ListFiles(const std::string& folder, const std::string&) const override {
    auto it = folders.find(folder);
    return it == folders.end() ? std::vector<std::string>{} : it->second;
  }
  std::optional<std::string> ReadHead(const std::string& path, std::size_t limit) const override {
    auto it = bytes.find(path);
    if (it == bytes.end()) return std::nullopt;
    return it->second.substr(0, limit);
  }
  std::string SystemDirectory() const override { return systemDir; }
  bool StartProgram(const std::string& path, const std::string& argument) override {
    if (startFails) return false;
    started.push_back(path + " " + argument);
    return true;
  }
  std::vector<std::string> RunningProducts() const override {
    std::vector<std::string> all = running;
    for (const auto& p : processes) all.push_back(p.text);
    return all;
  }
  std::vector<Running> RunningProductProcesses() const override { return processes; }
  bool EndProcess(int pid) override {
    ended.push_back(pid);
    std::erase_if(processes, [pid](const Running& p) { return p.pid == pid; });
    return true;
  }

  void Add(const std::string& folder, const std::string& name, const std::string& contents) {
    folders[folder].push_back(folder + "/" + name);
    bytes[folder + "/" + name] = contents;
  }
};

std::string Described(const std::string& title) {
  std::string d = "MZ\x01\x02 code SCRNSAVE:" + title;
  d.resize(d.size() + (24 - 9 - title.size()), ' ');
  return d + std::string("\0more", 5);
}

// ---------------------------------------------------------------- the choice

TEST(DesktopChoice, ReadsTheKeysWithTheirDefaults) {
  struct Row {
    const char* name;
    const char* system;
    const char* win;
    ScreenSaverChoice expected;
  } rows[] = {
      {"no files", nullptr, nullptr, {"", false, 120}},
      {"chosen", "[boot]\r\nSCRNSAVE.EXE=/win/acme.scr\r\n",
       "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=300\r\n", {"/win/acme.scr", true, 300}},
      {"names in any case", "[BOOT]\r\nscrnsave.exe=/win/a.scr\r\n",
       "[Windows]\r\nscreensaveactive=1\r\nscreensavetimeout=60\r\n", {"/win/a.scr", true, 60}},
      {"switched off", "[boot]\r\nSCRNSAVE.EXE=/win/a.scr\r\n", "[windows]\r\nScreenSaveActive=0\r\n",
       {"/win/a.scr", false, 120}},
      {"a time-out below a second", nullptr, "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=0\r\n",
       {"", true, 120}},
      {"a time-out that is no number", nullptr, "[windows]\r\nScreenSaveTimeOut=soon\r\n", {"", false, 120}},
  };
  for (const auto& row : rows) {
    fake::FakePlatform fake;
    fake.folders.insert("/win");
    if (row.system) fake.AddFile("/win/system.ini", row.system);
    if (row.win) fake.AddFile("/win/win.ini", row.win);
    const ScreenSaverChoice c = ReadChoice(fake, "/win");
    EXPECT_EQ(c, row.expected) << row.name << ": got \"" << c.product << "\" " << c.active << " "
                               << c.timeOutSeconds;
  }
}

TEST(DesktopChoice, WritesOnlyItsOwnLines) {
  fake::FakePlatform fake;
  fake.AddFile("/win/system.ini", "[boot]\r\nshell=progman.exe\r\nSCRNSAVE.EXE=old.scr\r\n[386Enh]\r\nx=1\r\n");
  fake.AddFile("/win/win.ini", "; comment\r\n[windows]\r\nBeep=yes\r\n");
  ASSERT_TRUE(WriteChoice(fake, "/win/", {"/win/acme.scr", true, 90}));
  EXPECT_EQ(*fake.Read("/win/system.ini"),
            "[boot]\r\nshell=progman.exe\r\nSCRNSAVE.EXE=/win/acme.scr\r\n[386Enh]\r\nx=1\r\n");
  EXPECT_EQ(*fake.Read("/win/win.ini"),
            "; comment\r\n[windows]\r\nBeep=yes\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=90\r\n");
  EXPECT_EQ(ReadChoice(fake, "/win"), (ScreenSaverChoice{"/win/acme.scr", true, 90}));

  fake.failWrites = true;
  EXPECT_FALSE(WriteChoice(fake, "/win", {"/win/b.scr", false, 60}));
}

TEST(DesktopChoice, DelayInMinutes) {
  const std::pair<int, int> rows[] = {{1, 1}, {60, 1}, {61, 2}, {120, 2}, {5940, 99}, {100000, 99}, {0, 1}};
  for (auto [seconds, minutes] : rows) EXPECT_EQ(DelayMinutes(seconds), minutes) << seconds << " s";
}

// ---------------------------------------------------------------- products

TEST(DesktopProducts, ModuleTitleFromTheBytes) {
  const std::pair<std::string, std::string> rows[] = {
      {Described("Acme Saver"), "Acme Saver"},
      {std::string("\x0fSCRNSAVE:Starfield\x00\x00", 21), "Starfield"},  // a length-prefixed name
      {"SCRNSAVE:", ""},
      {std::string("SCRNSAVE:\0 then SCRNSAVE:Second", 31), "Second"},  // the first with a title
      {"SCRNSAVE:" + std::string(100, 'x'), std::string(64, 'x')},
      {"no description at all", ""},
  };
  for (const auto& [bytes, title] : rows) EXPECT_EQ(ModuleTitle(bytes), title) << bytes;
}

TEST(DesktopProducts, ListedByTitleEachOnceAndToldApart) {
  FakeDesktop d;
  d.Add("/win", "zeta.scr", Described("Acme"));
  d.Add("/win", "alpha.scr", "no description");
  d.Add("/win", "beta.scr", Described("Vantera"));
  d.Add("/usr/bin", "vantera.scr", Described("Vantera"));
  d.Add("/usr/bin", "beta.scr", Described("Vantera"));
  d.folders["/usr/bin"].push_back("/win/zeta.scr");  // the same file through both folders
  const std::vector<ProductEntry> expected = {
      {"/win/zeta.scr", "Acme"},
      {"/win/alpha.scr", "alpha"},
      {"/usr/bin/beta.scr", "Vantera (/usr/bin/beta.scr)"},
      {"/win/beta.scr", "Vantera (/win/beta.scr)"},
      {"/usr/bin/vantera.scr", "Vantera (vantera.scr)"},
  };
  EXPECT_EQ(FindProducts(d, {"/win", "/usr/bin"}), expected);
}

// ---------------------------------------------------------------- inhibits

TEST(DesktopInhibitors, OnlyTheHolderReleasesAndItsEndReleasesAll) {
  Inhibitors in;
  const auto a = in.Add(":1.5", "player", "video");
  const auto b = in.Add(":1.5", "player", "second video");
  const auto c = in.Add(":1.9", "browser", "video");
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_FALSE(in.Remove(a, ":1.9")) << "released by somebody else";
  EXPECT_FALSE(in.Remove(12345, ":1.5"));
  EXPECT_TRUE(in.Remove(a, ":1.5"));
  EXPECT_FALSE(in.Remove(a, ":1.5")) << "released twice";
  EXPECT_EQ(in.OwnerGone(":1.9"), 1);
  EXPECT_TRUE(in.Held());
  EXPECT_EQ(in.OwnerGone(":1.5"), 1);
  EXPECT_FALSE(in.Held());
}

// ---------------------------------------------------------------- the daemon

struct Clock final : System {
  std::int64_t now = 0;
  std::string CommandText() const override { return "--daemon"; }
  std::string ExeName() const override { return "/usr/bin/vantera-desktop"; }
  std::string WindowsDirectory() const override { return "/win"; }
  bool AnotherInstanceRuns() override { return false; }
  double TimeOfDay() const override { return 0; }
  std::int64_t MonotonicMs() const override { return now; }
  double Random() override { return 0; }
};

// /win/acme.scr, after 2 seconds.
void ChooseAcme(fake::FakePlatform& files) {
  files.AddFile("/win/system.ini", "[boot]\r\nSCRNSAVE.EXE=/win/acme.scr\r\n");
  files.AddFile("/win/win.ini", "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=2\r\n");
}

// The session's idle source as the daemon drives it.
struct FakeSource final : IdleSource {
  std::vector<std::int64_t> armed;
  int resets = 0;
  bool held = false;
  void Arm(std::int64_t ms) override { armed.push_back(ms); }
  void Reset() override { ++resets; }
  void Hold(bool h) override { held = h; }
  std::int64_t IdleMs() override { return 0; }
};

struct DaemonFixture : ::testing::Test {
  fake::FakePlatform files;
  Clock clock;
  FakeDesktop d;
  FakeSource source;
  std::ostringstream log;
  std::unique_ptr<IdleDaemon> daemon;
  void SetUp() override {
    ChooseAcme(files);
    daemon = std::make_unique<IdleDaemon>(files, clock, d, log);
    daemon->Attach(&source);
  }
};

TEST_F(DaemonFixture, ArmsTheSourceAndStartsOncePerIdledUnlessHeldOff) {
  EXPECT_EQ(source.armed, (std::vector<std::int64_t>{2000}));
  d.running = {"/c", "-root"};  // a setup dialog and a hack: no show
  daemon->Idled(false);
  EXPECT_EQ(d.started, (std::vector<std::string>{"/win/acme.scr /s"}));

  // A show that runs holds the next one off, whoever started it.
  d.running = {"/S"};
  daemon->Idled(false);
  EXPECT_EQ(d.started.size(), 1u);
  EXPECT_TRUE(daemon->ShowActive());
  EXPECT_TRUE(daemon->ActivateShow()) << "a show that runs is active";
  EXPECT_EQ(d.started.size(), 1u);
  d.running.clear();
  EXPECT_TRUE(daemon->ActivateShow());
  EXPECT_EQ(d.started.size(), 2u) << "SetActive(true) starts the show now";

  // Switched off by the desktop ("xset s off"): held off, but asked for, it starts.
  daemon->SwitchedOff(true);
  daemon->Idled(false);
  EXPECT_EQ(d.started.size(), 2u) << "started while the desktop's screen saver is off";
  daemon->Idled(true);
  EXPECT_EQ(d.started.size(), 3u) << "xset s activate starts the show";
  daemon->SwitchedOff(false);
  daemon->Idled(false);
  EXPECT_EQ(d.started.size(), 4u);

  // A product that cannot start is said once.
  d.startFails = true;
  daemon->Idled(false);
  daemon->Idled(false);
  const std::string text = log.str();
  EXPECT_EQ(text.find("cannot start"), text.rfind("cannot start")) << text;
  EXPECT_NE(text.find("cannot start /win/acme.scr"), std::string::npos) << text;

  // A new choice is read when the files change, disarms the source and counts as input.
  const int resets = source.resets;
  files.AddFile("/win/win.ini", "[windows]\r\nScreenSaveActive=0\r\n");
  daemon->FilesChanged();
  EXPECT_FALSE(daemon->Choice().Starts());
  EXPECT_EQ(source.armed.back(), 0);
  EXPECT_EQ(source.resets, resets + 1);
  d.startFails = false;
  daemon->Idled(false);
  EXPECT_EQ(d.started.size(), 4u) << "started while switched off";
}

TEST_F(DaemonFixture, InhibitsHoldTheSourceAndTheirEndCountsAsInput) {
  const auto first = daemon->Inhibit(":1.7", "player", "video");
  const auto second = daemon->Inhibit(":1.7", "player", "video");
  daemon->Inhibit(":1.9", "browser", "film");
  EXPECT_TRUE(source.held);
  daemon->Idled(false);  // a source that cannot be held (Wayland) still says so
  EXPECT_TRUE(d.started.empty());
  EXPECT_FALSE(daemon->UnInhibit(first, ":1.8")) << "released by somebody else";
  EXPECT_TRUE(daemon->UnInhibit(first, ":1.7"));
  EXPECT_TRUE(daemon->UnInhibit(second, ":1.7"));
  EXPECT_TRUE(source.held) << ":1.9 still holds it";
  EXPECT_EQ(source.resets, 0);
  daemon->OwnerGone(":1.9");
  EXPECT_FALSE(source.held);
  EXPECT_EQ(source.resets, 1) << "the end of the last inhibit counts as input";
  daemon->SimulateUserActivity();
  EXPECT_EQ(source.resets, 2);
  daemon->Idled(false);
  EXPECT_EQ(d.started.size(), 1u);
}

// One line for each program that holds the screen saver off, not one for each call, and
// no outside text printed whole or with its control characters.
TEST_F(DaemonFixture, TheLogStaysShort) {
  for (int i = 0; i < 1000; ++i) daemon->Inhibit(":1.7", "player", "video");
  daemon->Inhibit(":1.9", std::string(5000, 'a'), "line\nvantera-desktop: forged");
  const std::string text = log.str();
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 3u) << text;  // the choice, then one line for each program
  EXPECT_EQ(text.find("\nvantera-desktop: forged"), std::string::npos) << text;
  EXPECT_LT(text.size(), 600u) << text;

  // A megabyte SCRNSAVE.EXE value, then a start that cannot be made: each said in one
  // short line.
  files.AddFile("/win/system.ini", "[boot]\r\nSCRNSAVE.EXE=/win/" + std::string(1 << 20, 'z') + ".scr\r\n");
  daemon->OwnerGone(":1.7");
  daemon->OwnerGone(":1.9");
  daemon->FilesChanged();
  d.startFails = true;
  daemon->Idled(false);
  const std::string later = log.str().substr(text.size());
  EXPECT_LT(later.size(), 800u) << later.substr(0, 800);
  EXPECT_NE(later.find("cannot start /win/zzz"), std::string::npos) << later.substr(0, 800);

  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  const Case cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"eleven long", 10, "elev...ong"},
      {"tab\there", 20, "tab?here"},
      {"caf\xC3\xA9\xC3\xA9\xC3\xA9", 8, "caf...\xC3\xA9"},
      {"caf\xC3\xA9\xC3\xA9\xC3\xA9", 7, "ca...\xC3\xA9"},  // never half a character
  };
  for (const auto& c : cases) EXPECT_EQ(ForLog(c.in, c.limit), c.out) << c.in;
}

TEST_F(DaemonFixture, SetActiveFalseEndsOnlyTheShowsWithoutAPassword) {
  files.AddFile("/win/locked/settings.ini", "[settings]\r\npassword=$argon2id$v=19$m=1,t=1,p=1$x$y\r\n");
  files.AddFile("/win/acme/settings.ini", "[settings]\r\nfloatspeed=3\r\n");
  d.processes = {{41, "/win/acme.scr", "/s"}, {42, "/win/locked.scr", "/s"}, {43, "/win/acme.scr", "/c"}};
  EXPECT_FALSE(daemon->DeactivateShow()) << "a show with a password stays";
  EXPECT_EQ(d.ended, (std::vector<int>{41}));
  d.processes = {{44, "/usr/bin/zebra.scr", "/S"}};
  EXPECT_TRUE(daemon->DeactivateShow());
  EXPECT_EQ(d.ended, (std::vector<int>{41, 44}));
}

// ---------------------------------------------------------------- the platform's pieces

TEST(DesktopProcesses, ProductCommandText) {
  using V = std::vector<std::string>;
  const std::pair<V, std::optional<std::string>> rows[] = {
      {{"/win/acme.scr", "/s"}, "/s"},
      {{"acme.SCR", "/p", "123"}, "/p 123"},
      {{"/bin/sh", "/win/marker.scr", "/s"}, "/s"},
      {{"/usr/bin/vantera-desktop", "--daemon"}, std::nullopt},
      {{"/bin/sh", "-c", "x.scr /s"}, std::nullopt},
      {{"/opt/scr", "/s"}, std::nullopt},
  };
  for (const auto& [argv, text] : rows) EXPECT_EQ(desktop::ProductCommandText(argv), text) << argv[0];
  EXPECT_EQ(desktop::SameDisplayKey(":0.0"), ":0");
  EXPECT_EQ(desktop::SameDisplayKey("host:10.1"), "host:10");
  // Sessions: two compositors of the same socket name in different runtime folders are
  // two sessions; the X display counts only where no compositor is named.
  using Env = std::vector<std::string>;
  EXPECT_EQ(desktop::SessionKey({"DISPLAY=:0.0"}), desktop::SessionKey({"DISPLAY=:0", "HOME=/h"}));
  EXPECT_NE(desktop::SessionKey({"DISPLAY=:0"}), desktop::SessionKey({"DISPLAY=:1"}));
  EXPECT_NE(desktop::SessionKey(Env{}), desktop::SessionKey({"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/r"}));
  EXPECT_NE(desktop::SessionKey({"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/a"}),
            desktop::SessionKey({"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/b"}));
  EXPECT_EQ(desktop::SessionKey({"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/r", "DISPLAY=:0"}),
            desktop::SessionKey({"XDG_RUNTIME_DIR=/r", "WAYLAND_DISPLAY=wayland-1", "DISPLAY=:5"}));
  EXPECT_EQ(desktop::SessionKey({"WAYLAND_DISPLAY=/r/wayland-1"}),
            desktop::SessionKey({"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/r"}));
}

TEST(DesktopAutostart, ExecQuotesThePath) {
  EXPECT_EQ(desktop::AutostartExec("/usr/bin/vantera-desktop"), "\"/usr/bin/vantera-desktop\" --daemon");
  EXPECT_EQ(desktop::AutostartExec("/home/a b/$x`\"\\%"),
            "\"/home/a b/\\\\$x\\\\`\\\\\"\\\\\\\\%%\" --daemon");
  EXPECT_EQ(desktop::AutostartExec("/tmp/a\nb"), "");
}

// ---------------------------------------------------------------- the chooser

struct ChooserFixture : ::testing::Test {
  fake::FakePlatform fake;
  FakeDesktop d;
  std::unique_ptr<FormEvents> window;
  std::vector<std::string> messages;

  ChooserFixture() {
    fake.folders.insert("/win");
    d.Add("/win", "acme.scr", Described("Acme Saver"));
    d.Add("/usr/bin", "vantera.scr", Described("Vantera"));
    fake.onMessageBox = [this](std::string_view text, int, std::string_view) {
      messages.emplace_back(text);
      return 1;
    };
  }
  fake::FakeForm& Open() {
    window = OpenDesktop(fake.platform(), d);
    return fake.Open("frmDesktop");
  }
  fake::FakeControl& at(const char* name) { return fake.Open("frmDesktop").Ctl(name); }
  std::string File(const char* name) const { return fake.Read(std::string("/win/") + name).value_or("<none>"); }
};

TEST_F(ChooserFixture, ListsTheProductsAndShowsTheChoice) {
  fake.AddFile("/win/system.ini", "[boot]\r\nSCRNSAVE.EXE=/usr/bin/vantera.scr\r\n");
  fake.AddFile("/win/win.ini", "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=300\r\n");
  Open();
  EXPECT_EQ(at("cboName").items, (std::vector<std::string>{"(None)", "Acme Saver", "Vantera"}));
  EXPECT_EQ(at("cboName").Text(), "Vantera");
  EXPECT_EQ(at("txtDelay").Text(), "5");
  EXPECT_TRUE(at("cmdTest").Enabled());

  fake.ChooseItem("frmDesktop", "cboName", "(None)");
  EXPECT_FALSE(at("cmdTest").Enabled());
  EXPECT_FALSE(at("cmdSetup").Enabled());
}

TEST_F(ChooserFixture, SwitchedOffShowsNoneAndAMissingChoiceIsKept) {
  fake.AddFile("/win/system.ini", "[boot]\r\nSCRNSAVE.EXE=/gone/old.scr\r\n");
  fake.AddFile("/win/win.ini", "[windows]\r\nScreenSaveActive=0\r\n");
  Open();
  EXPECT_EQ(at("cboName").Text(), "(None)");
  EXPECT_EQ(at("cboName").items.back(), "/gone/old.scr");
  EXPECT_EQ(at("txtDelay").Text(), "2");
}

TEST_F(ChooserFixture, OkKeepsTheChoiceAndTheStoredSecondsWhenTheDelayStays) {
  fake.AddFile("/win/win.ini", "[windows]\r\nScreenSaveTimeOut=90\r\n");
  Open();
  fake.ChooseItem("frmDesktop", "cboName", "Acme Saver");
  fake.Click("frmDesktop", "cmdOK");
  EXPECT_FALSE(fake.FindForm("frmDesktop"));
  EXPECT_EQ(File("system.ini"), "[boot]\r\nSCRNSAVE.EXE=/win/acme.scr\r\n");
  EXPECT_EQ(File("win.ini"), "[windows]\r\nScreenSaveTimeOut=90\r\nScreenSaveActive=1\r\n");

  Open();
  at("txtDelay").SetText("10");
  fake.ChooseItem("frmDesktop", "cboName", "(None)");
  fake.Click("frmDesktop", "cmdOK");
  EXPECT_EQ(File("system.ini"), "[boot]\r\nSCRNSAVE.EXE=\r\n");
  EXPECT_EQ(File("win.ini"), "[windows]\r\nScreenSaveTimeOut=600\r\nScreenSaveActive=0\r\n");
}

TEST_F(ChooserFixture, ABadDelayOrAFailedWriteKeepsTheWindowOpen) {
  for (const char* typed : {"0", "100", "", "5x", "-3"}) {
    Open();
    at("txtDelay").SetText(typed);
    messages.clear();
    fake.Click("frmDesktop", "cmdOK");
    EXPECT_TRUE(fake.FindForm("frmDesktop")) << "closed with delay \"" << typed << "\"";
    EXPECT_EQ(messages.size(), 1u) << typed;
    EXPECT_EQ(File("win.ini"), "<none>") << typed;
    fake.Open("frmDesktop").Close();
  }
  Open();
  fake.failWrites = true;
  messages.clear();
  fake.Click("frmDesktop", "cmdOK");
  EXPECT_TRUE(fake.FindForm("frmDesktop"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("could not be saved"), std::string::npos);
}

TEST_F(ChooserFixture, TestAndSetupStartTheProductCancelKeepsNothing) {
  Open();
  fake.ChooseItem("frmDesktop", "cboName", "Acme Saver");
  fake.Click("frmDesktop", "cmdTest");
  fake.Click("frmDesktop", "cmdSetup");
  EXPECT_EQ(d.started, (std::vector<std::string>{"/win/acme.scr /s", "/win/acme.scr /c"}));
  d.startFails = true;
  fake.Click("frmDesktop", "cmdTest");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Cannot start /win/acme.scr.");
  fake.Click("frmDesktop", "cmdCancel");
  EXPECT_FALSE(fake.FindForm("frmDesktop"));
  EXPECT_EQ(File("system.ini"), "<none>");
}

}  // namespace
}  // namespace vantera
