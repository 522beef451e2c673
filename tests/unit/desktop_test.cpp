// vantera-desktop's behaviour: the choice in system.ini and win.ini, the products and
// their titles, the idle watcher's rule over a timeline, the inhibits, the daemon's
// starts, and the chooser window through the fake.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "desktop/chooser.h"
#include "desktop/choice.h"
#include "desktop/idle_daemon.h"
#include "desktop/inhibitors.h"
#include "desktop/products.h"
#include "fake/fake_platform.h"
#include "platform/desktop/posix_desktop.h"
#include "setup/about.h"
#include "startup/muscle.h"

namespace vantera {

// Tests the screen saver's choice, product list, idle daemon and chooser window, mostly without a
// desktop session. Settings files live in FakePlatform, while products, starts and processes live
// in FakeDesktop; a test fills both, calls the code and reads back what was recorded. The daemon
// tests call Idled, Inhibit and FilesChanged by hand in place of session events, and the chooser
// tests click through a fake window and let its timed work run with Settle. One group uses the
// real services on files in a temporary folder. PrintTo makes failed comparisons of product
// entries readable.
void PrintTo(const ProductEntry& p, std::ostream* os) { *os << p.path << " as \"" << p.title << "\""; }

namespace {

// Folders of files for the product list, the starts asked for and the processes that run.
struct FakeDesktop final : DesktopServices {
  std::map<std::string, std::vector<std::string>> folders;  // folder -> paths
  std::map<std::string, std::string> bytes;                  // path -> contents
  // The paths IsFolder says yes to. An entry in bytes does not make its folder exist, so a test
  // must add the folder here as well.
  std::set<std::string> dataDirs;
  std::string systemDir = "/usr/bin";
  std::vector<std::string> started;  // "path arg"
  bool startFails = false;
  // Mutable because ReadHead is const; the product test uses it to see which files were opened and
  // how much was asked for.
  mutable std::vector<std::string> reads;  // "path limit"
  std::vector<QuickEnd> quickEnds;          // given by the next TakeQuickEnds()
  std::vector<std::string> running;  // command texts of running products
  std::vector<Running> processes;    // the same with ids, where a test needs them
  std::vector<int> ended;

  // The second argument is ignored: the folder's paths come back as they were added, and an
  // unknown folder gives an empty list.
  std::vector<std::string> ListFiles(const std::string& folder, const std::string&) const override {
    auto it = folders.find(folder);
    return it == folders.end() ? std::vector<std::string>{} : it->second;
  }
  std::optional<std::string> ReadHead(const std::string& path, std::size_t limit) const override {
    // Noted before the look-up, so an attempt to read a missing file counts as a read too.
    reads.push_back(path + " " + std::to_string(limit));
    auto it = bytes.find(path);
    if (it == bytes.end()) return std::nullopt;
    return it->second.substr(0, limit);
  }
  bool IsFolder(const std::string& path) const override { return dataDirs.count(path) > 0; }
  std::string SystemDirectory() const override { return systemDir; }
  bool StartProgram(const std::string& path, const std::string& argument) override {
    // A refused start leaves no entry in started, so the tests can count the real starts by its
    // size.
    if (startFails) return false;
    started.push_back(path + " " + argument);
    return true;
  }
  // Hands the queue over and leaves it empty, so an end is reported once.
  std::vector<QuickEnd> TakeQuickEnds() override { return std::exchange(quickEnds, {}); }
  // True only while an end waits to be taken; a single TakeQuickEnds() therefore finishes the
  // watch.
  bool Watching() const override { return !quickEnds.empty(); }
  std::vector<std::string> RunningProducts() const override {
    // Joins both lists, so a process given with an id also counts as a running product. The
    // reverse does not hold: a text in running has no id and cannot be ended.
    std::vector<std::string> all = running;
    for (const auto& p : processes) all.push_back(p.text);
    return all;
  }
  std::vector<Running> RunningProductProcesses() const override { return processes; }
  bool EndProcess(int pid) override {
    ended.push_back(pid);
    // The process leaves the list at once, so a later look no longer finds it.
    std::erase_if(processes, [pid](const Running& p) { return p.pid == pid; });
    return true;
  }

  // A product file; with a title, also its data directory in /win with that title kept
  // as vantera-brand keeps it ("" : a data directory without settings).
  void Add(const std::string& folder, const std::string& name, std::optional<std::string> title) {
    folders[folder].push_back(folder + "/" + name);
    // The literal is in two parts because E is a hex digit: in one piece the escape would take it
    // in as well.
    bytes[folder + "/" + name] = "\x7f" "ELF program bytes";
    if (!title) return;
    // Cuts the four characters of ".scr" and ignores the folder: /win/beta.scr and
    // /usr/bin/beta.scr share the data directory /win/beta.
    const std::string dataDir = "/win/" + name.substr(0, name.size() - 4);
    dataDirs.insert(dataDir);
    if (!title->empty())
      bytes[dataDir + "/settings.ini"] = "[settings]\r\nmute=no\r\npanelname=" + MhEncipher(*title, kBrandingKey) + "\r\n";
  }
};

// ---------------------------------------------------------------- the choice

TEST(DesktopChoice, ReadsTheKeysWithTheirDefaults) {
  struct Row {
    const char* name;
    // A null pointer here or in the next field leaves that file out altogether, which differs from
    // a file without the key.
    const char* system;
    const char* win;
    // The product, whether it is switched on, and the wait in seconds. With nothing stored these
    // are empty, false and 120; a time-out of 0 or one that is no number also falls back to 120.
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
    // Each row gets a platform of its own, or the files of one row would still be there for the
    // next.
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
  // The trailing slash is deliberate: this must reach the same files as "/win" does in the read
  // below.
  ASSERT_TRUE(WriteChoice(fake, "/win/", {"/win/acme.scr", true, 90}));
  // An existing key is replaced where it stands, here between shell and the next section; keys
  // that are missing are added at the end of their section, as win.ini shows.
  EXPECT_EQ(*fake.Read("/win/system.ini"),
            "[boot]\r\nshell=progman.exe\r\nSCRNSAVE.EXE=/win/acme.scr\r\n[386Enh]\r\nx=1\r\n");
  EXPECT_EQ(*fake.Read("/win/win.ini"),
            "; comment\r\n[windows]\r\nBeep=yes\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=90\r\n");
  EXPECT_EQ(ReadChoice(fake, "/win"), (ScreenSaverChoice{"/win/acme.scr", true, 90}));

  // A write that fails must be reported as false, since the chooser stays open on it.
  fake.failWrites = true;
  EXPECT_FALSE(WriteChoice(fake, "/win", {"/win/b.scr", false, 60}));
}

// Seconds are rounded up to minutes and kept within 1 to 99: 61 gives 2, 5940 is exactly 99,
// 100000 is cut to 99 and 0 is raised to 1.
TEST(DesktopChoice, DelayInMinutes) {
  const std::pair<int, int> rows[] = {{1, 1}, {60, 1}, {61, 2}, {120, 2}, {5940, 99}, {100000, 99}, {0, 1}};
  for (auto [seconds, minutes] : rows) EXPECT_EQ(DelayMinutes(seconds), minutes) << seconds << " s";
}

// ---------------------------------------------------------------- products

TEST(DesktopProducts, TitleFromTheDataDirectoryElseTheName) {
  // Builds a settings file with the title enciphered under panelname, the form in which
  // ProductTitle expects it.
  const auto stored = [](const std::string& title) {
    return "[settings]\r\npanelname=" + MhEncipher(title, kBrandingKey) + "\r\n";
  };
  const struct {
    const char* what;
    // No value stands for a missing settings file. That case, a missing or empty title, one of
    // blanks and one that cannot be deciphered all fall back to the file name without its ending.
    std::optional<std::string> settings;
    std::string title;
  } rows[] = {
      {"the kept title", stored("Zebra Stripes"), "Zebra Stripes"},
      {"no settings file", std::nullopt, "zebra"},
      {"no title kept", std::string("[settings]\r\nmute=yes\r\n"), "zebra"},
      {"an empty title", std::string("[settings]\r\npanelname=\r\n"), "zebra"},
      {"a title of blanks", stored("   "), "zebra"},
      {"a line break inside", stored(" Two\r\nlines "), "Two  lines"},
      {"a long title is cut", stored(std::string(100, 'x')), std::string(kLongestProductTitle, 'x')},
      {"cut at a character, not a byte", stored(std::string(63, 'x') + "\xc3\xa9\xc3\xa9"),
       std::string(63, 'x') + "\xc3\xa9"},
      {"undecipherable bytes", std::string("[settings]\r\npanelname=ZZ\r\n"), "zebra"},
  };
  // Outer blanks are trimmed and each character of a line break becomes one blank, so the CR and
  // LF leave two blanks between "Two" and "lines". In the row with 63 x's and two 2-byte letters,
  // one letter survives whole.
  for (const auto& row : rows)
    EXPECT_EQ(ProductTitle({"/win/zebra.scr", true, row.settings}), row.title) << row.what;
}

// The list is sorted by title without regard to case, so alpha stands before Same. Products that
// share a title get their path added, a path met through two folders appears once, and a stored
// choice that was not found goes last under its own path.
TEST(DesktopProducts, ListedByTitleEachOnceAndToldApart) {
  FakeDesktop d;
  d.Add("/win", "zebra.scr", "Zebra Stripes");  // made by linking, titled by vantera-brand
  d.Add("/win", "alpha.scr", "");                // a data directory without a title
  d.Add("/win", "beta.scr", "Same");
  d.Add("/win", "nodata.scr", std::nullopt);     // no data directory: shows nothing
  d.Add("/usr/bin", "vantera.scr", std::nullopt);  // the bare engine
  d.Add("/usr/bin", "beta.scr", "Same");
  d.folders["/usr/bin"].push_back("/win/zebra.scr");  // the same file through both folders
  // LookAtProducts does the file access and ListProducts arranges what it found, so the look can
  // run on another thread while the list is made by the caller.
  const auto files = LookAtProducts(d, ProductLook({"/win", "/usr/bin"}, "/gone/old.scr", "/win"));
  const std::vector<ProductEntry> expected = {
      {"/win/alpha.scr", "alpha"},
      {"/usr/bin/beta.scr", "Same (/usr/bin/beta.scr)"},
      {"/win/beta.scr", "Same (/win/beta.scr)"},
      {"/win/zebra.scr", "Zebra Stripes"},
      {"/gone/old.scr", "/gone/old.scr"},  // the stored choice stays, so OK keeps it
  };
  EXPECT_EQ(ListProducts(files, "/gone/old.scr"), expected);
  // Only the settings of the products with a data directory are read, and only their
  // head: never a program's own bytes.
  for (const auto& read : d.reads) {
    EXPECT_NE(read.find("/settings.ini "), std::string::npos) << read;
    // An entry of reads is the path, a blank and the limit, so the text after the last blank is
    // the number of bytes asked for.
    EXPECT_EQ(read.substr(read.rfind(' ') + 1), std::to_string(kProductSettingsLimit)) << read;
  }
  EXPECT_EQ(d.reads.size(), 4u);
  // The bare engine is listed once it has the demo's data directory.
  d.dataDirs.insert("/win/vantera");
  // The folder /win/vantera alone makes the difference: it has no settings file, so the title is
  // the file name.
  const auto withDemo = ListProducts(LookAtProducts(d, ProductLook({"/usr/bin"}, "", "/win")), "");
  EXPECT_NE(std::find(withDemo.begin(), withDemo.end(), ProductEntry{"/usr/bin/vantera.scr", "vantera"}),
            withDemo.end());
}

// ---------------------------------------------------------------- inhibits

TEST(DesktopInhibitors, OnlyTheHolderReleasesAndItsEndReleasesAll) {
  Inhibitors in;
  const auto a = in.Add(":1.5", "player", "video");
  // A second request from the same holder gets a number of its own, so that releasing one leaves
  // the other in force.
  const auto b = in.Add(":1.5", "player", "second video");
  const auto c = in.Add(":1.9", "browser", "video");
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_FALSE(in.Remove(a, ":1.9")) << "released by somebody else";
  EXPECT_FALSE(in.Remove(12345, ":1.5"));
  EXPECT_TRUE(in.Remove(a, ":1.5"));
  EXPECT_FALSE(in.Remove(a, ":1.5")) << "released twice";
  // OwnerGone returns how many inhibits it dropped. For :1.5 below that is 1 as well, because the
  // first of its two was released before.
  EXPECT_EQ(in.OwnerGone(":1.9"), 1);
  EXPECT_TRUE(in.Held());
  EXPECT_EQ(in.OwnerGone(":1.5"), 1);
  EXPECT_FALSE(in.Held());
}

// ---------------------------------------------------------------- the daemon

struct Clock final : System {
  // No test moves this clock on; the daemon's time-outs are played by calling Idled directly.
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
  // The waits asked for, in milliseconds and in order; an entry of 0 means the source was
  // disarmed.
  std::vector<std::int64_t> armed;
  // Counts how often the daemon asked for the idle time to begin anew, as if there had been input.
  int resets = 0;
  bool held = false;
  void Arm(std::int64_t ms) override { armed.push_back(ms); }
  void Reset() override { ++resets; }
  void Hold(bool h) override { held = h; }
  std::int64_t IdleMs() override { return 0; }
};

// The daemon works on the other members, so it is declared last and thereby destroyed before them.
// Tests change files and d after it is built and expect it to see the change.
struct DaemonFixture : ::testing::Test {
  fake::FakePlatform files;
  Clock clock;
  FakeDesktop d;
  FakeSource source;
  std::ostringstream log;
  std::unique_ptr<IdleDaemon> daemon;
  void SetUp() override {
    // The choice must be on file before the daemon exists: the first test finds the source armed
    // with 2000 ms, from the 2 seconds stored here, without any further call.
    ChooseAcme(files);
    daemon = std::make_unique<IdleDaemon>(files, clock, d, log);
    daemon->Attach(&source);
  }
};

// Walks one daemon through its states in sequence. The number of starts adds up from step to step,
// so a step inserted in the middle shifts the counts expected after it.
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
  // No Idled call is needed here: ActivateShow starts the product itself once no show is running.
  EXPECT_TRUE(daemon->ActivateShow());
  EXPECT_EQ(d.started.size(), 2u) << "SetActive(true) starts the show now";

  // Switched off by the desktop ("xset s off"): held off, but asked for, it starts.
  daemon->SwitchedOff(true);
  daemon->Idled(false);
  EXPECT_EQ(d.started.size(), 2u) << "started while the desktop's screen saver is off";
  // The argument tells a request from a mere time-out: true starts the show even while the desktop
  // has its screen saver switched off.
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
  // Both searches finding the same place means the text occurs once, although two starts failed.
  EXPECT_EQ(text.find("cannot start"), text.rfind("cannot start")) << text;
  EXPECT_NE(text.find("cannot start /win/acme.scr"), std::string::npos) << text;

  // A new choice is read when the files change, disarms the source and counts as input.
  const int resets = source.resets;
  files.AddFile("/win/win.ini", "[windows]\r\nScreenSaveActive=0\r\n");
  daemon->FilesChanged();
  EXPECT_FALSE(daemon->Choice().Starts());
  EXPECT_EQ(source.armed.back(), 0);
  EXPECT_EQ(source.resets, resets + 1);
  // Starts must work again here, or the unchanged count below would prove nothing about the
  // switched-off choice.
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
  // Releasing two of three inhibits must not restart the wait; that happens when the last one
  // ends.
  EXPECT_EQ(source.resets, 0);
  daemon->OwnerGone(":1.9");
  EXPECT_FALSE(source.held);
  EXPECT_EQ(source.resets, 1) << "the end of the last inhibit counts as input";
  // Activity reported by a program resets the source just as the end of the last inhibit does,
  // hence 2.
  daemon->SimulateUserActivity();
  EXPECT_EQ(source.resets, 2);
  daemon->Idled(false);
  EXPECT_EQ(d.started.size(), 1u);
}

// One line for each program that holds the screen saver off, not one for each call, and
// no outside text printed whole or with its control characters.
TEST_F(DaemonFixture, TheLogStaysShort) {
  for (int i = 0; i < 1000; ++i) daemon->Inhibit(":1.7", "player", "video");
  // A name of 5000 characters, and a reason whose line break would otherwise start a line that
  // looks like the daemon's own.
  daemon->Inhibit(":1.9", std::string(5000, 'a'), "line\nvantera-desktop: forged");
  const std::string text = log.str();
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 3u) << text;  // the choice, then one line for each program
  EXPECT_EQ(text.find("\nvantera-desktop: forged"), std::string::npos) << text;
  // The name alone is 5000 bytes, so this bound fails unless it is shortened for the log.
  EXPECT_LT(text.size(), 600u) << text;

  // A megabyte SCRNSAVE.EXE value, then a start that cannot be made: each said in one
  // short line.
  files.AddFile("/win/system.ini", "[boot]\r\nSCRNSAVE.EXE=/win/" + std::string(1 << 20, 'z') + ".scr\r\n");
  // Both holders must go first: an inhibit still in force would hold the start off, and there
  // would be no failed start to log.
  daemon->OwnerGone(":1.7");
  daemon->OwnerGone(":1.9");
  daemon->FilesChanged();
  d.startFails = true;
  daemon->Idled(false);
  // Leaves out what was logged before, so the bound covers the messages about the long path alone.
  const std::string later = log.str().substr(text.size());
  EXPECT_LT(later.size(), 800u) << later.substr(0, 800);
  EXPECT_NE(later.find("cannot start /win/zzz"), std::string::npos) << later.substr(0, 800);

  struct Case {
    std::string in;
    // The limit counts bytes and includes the three dots. With 10, seven bytes remain, four from
    // the start and three from the end, so "eleven long" becomes "elev...ong". With 8, "caf" and
    // one whole 2-byte letter fit around the dots.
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

// A product's password is looked up in the data directory named after its program, so
// /win/locked.scr leads to /win/locked/settings.ini.
TEST_F(DaemonFixture, SetActiveFalseEndsOnlyTheShowsWithoutAPassword) {
  files.AddFile("/win/locked/settings.ini", "[settings]\r\npassword=$argon2id$v=19$m=1,t=1,p=1$x$y\r\n");
  files.AddFile("/win/acme/settings.ini", "[settings]\r\nfloatspeed=3\r\n");
  // Process 41 is a show without a password and is ended; 42 has one and stays, which makes the
  // result false; 43 is a setup dialog and is left alone.
  d.processes = {{41, "/win/acme.scr", "/s"}, {42, "/win/locked.scr", "/s"}, {43, "/win/acme.scr", "/c"}};
  EXPECT_FALSE(daemon->DeactivateShow()) << "a show with a password stays";
  EXPECT_EQ(d.ended, (std::vector<int>{41}));
  // No settings file exists for zebra, which counts as having no password, and the upper-case /S
  // is taken as a show too.
  d.processes = {{44, "/usr/bin/zebra.scr", "/S"}};
  EXPECT_TRUE(daemon->DeactivateShow());
  EXPECT_EQ(d.ended, (std::vector<int>{41, 44}));
}

// ---------------------------------------------------------------- the platform's pieces

TEST(DesktopProcesses, ProductCommandText) {
  using V = std::vector<std::string>;
  // The result is the arguments after the .scr file, joined by blanks. The ending may be in any
  // case and the file may follow an interpreter, but text inside a -c command does not count, nor
  // does a program named scr without the dot.
  const std::pair<V, std::optional<std::string>> rows[] = {
      {{"/win/acme.scr", "/s"}, "/s"},
      {{"acme.SCR", "/p", "123"}, "/p 123"},
      {{"/bin/sh", "/win/marker.scr", "/s"}, "/s"},
      {{"/usr/bin/vantera-desktop", "--daemon"}, std::nullopt},
      {{"/bin/sh", "-c", "x.scr /s"}, std::nullopt},
      {{"/opt/scr", "/s"}, std::nullopt},
  };
  for (const auto& [argv, text] : rows) EXPECT_EQ(desktop::ProductCommandText(argv), text) << argv[0];
  // The screen number after the dot is dropped, as screens of one X display belong together; the
  // display number and the host stay.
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
  // With a compositor named, neither the order of the variables nor a different DISPLAY makes
  // another session.
  EXPECT_EQ(desktop::SessionKey({"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/r", "DISPLAY=:0"}),
            desktop::SessionKey({"XDG_RUNTIME_DIR=/r", "WAYLAND_DISPLAY=wayland-1", "DISPLAY=:5"}));
  // A socket given by its full path must equal the same socket given by name and runtime folder.
  EXPECT_EQ(desktop::SessionKey({"WAYLAND_DISPLAY=/r/wayland-1"}),
            desktop::SessionKey({"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/r"}));
}

TEST(DesktopAutostart, ExecQuotesThePath) {
  EXPECT_EQ(desktop::AutostartExec("/usr/bin/vantera-desktop"), "\"/usr/bin/vantera-desktop\" --daemon");
  // In the result, the dollar sign, backtick and quote each have two backslashes before them, a
  // backslash becomes four and the percent sign is doubled. A desktop entry is unescaped twice,
  // first as a string value and then as a quoted argument.
  EXPECT_EQ(desktop::AutostartExec("/home/a b/$x`\"\\%"),
            "\"/home/a b/\\\\$x\\\\`\\\\\"\\\\\\\\%%\" --daemon");
  // A path with a line break gives an empty result instead of an Exec value spread over two lines.
  EXPECT_EQ(desktop::AutostartExec("/tmp/a\nb"), "");
}

// ---------------------------------------------------------------- the real services

// A folder of its own for the real desktop services' files and products.
struct PosixDesktopFixture : ::testing::Test {
  std::string root;
  PosixDesktopFixture() {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
    char name[] = "/tmp/vantera-desktop-test-XXXXXX";
    root = ::mkdtemp(name);
  }
  ~PosixDesktopFixture() override { std::filesystem::remove_all(root); }
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = root + "/" + name;
    // The stream is a temporary, so the script is written out and closed by the end of this
    // statement; Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  // What TakeQuickEnds() gives until nothing is watched any more.
  static std::vector<QuickEnd> Watch(desktop::PosixDesktopServices& services) {
    std::vector<QuickEnd> ends;
    // At most 100 rounds of 50 ms, about five seconds, so that a watch that does not end fails the
    // test instead of hanging it.
    for (int i = 0; i < 100 && services.Watching(); ++i) {
      for (auto& e : services.TakeQuickEnds()) ends.push_back(std::move(e));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ends;
  }
};

TEST_F(PosixDesktopFixture, AWatchedStartTellsTheReasonOfAnEndAtOnce) {
  desktop::PosixDesktopServices services;
  const std::string quick = Script("quick.scr", "echo \"quick.scr: no clip\" >&2; exit 0");
  // Writes one line at once and one after three seconds: it must not be reported as a quick end,
  // yet both lines must be passed on.
  const std::string slow = Script("slow.scr", "echo \"slow.scr: no sound server\" >&2; sleep 3; echo late >&2");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(services.StartWatchedProgram(quick, "/s"));
  ASSERT_TRUE(services.StartWatchedProgram(slow, "/s"));
  EXPECT_TRUE(services.Watching());
  const auto ends = Watch(services);
  EXPECT_FALSE(services.Watching()) << "still watched after the first seconds";
  // Watch returned because nothing was watched any more, so slow.scr was let go without an entry
  // for it.
  ASSERT_EQ(ends.size(), 1u) << "only the one that ended at once";
  EXPECT_EQ(ends[0].path, quick);
  EXPECT_EQ(ends[0].stderrText, "quick.scr: no clip\n");
  // Their standard error goes on to ours, also what comes after the watch.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string relayed = ::testing::internal::GetCapturedStderr();
  // "late" is written after the three-second sleep, so finding it shows that the relay outlives
  // the watch.
  for (const char* line : {"quick.scr: no clip", "slow.scr: no sound server", "late"})
    EXPECT_NE(relayed.find(line), std::string::npos) << line << " not in: " << relayed;

  // A start that cannot run is refused, with nothing left to watch.
  const std::string plain = Script("plain.scr", "exit 0");
  // Takes the execute permission away again, which makes this an existing file that cannot be
  // started.
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(services.StartWatchedProgram(plain, "/s"));
  const std::string badInterpreter = root + "/bad.scr";
  // This file exists and is executable, yet starting it fails because the interpreter on its first
  // line does not exist.
  std::ofstream(badInterpreter) << "#!/nonexistent/interpreter\n";
  std::filesystem::permissions(badInterpreter, std::filesystem::perms::owner_all);
  EXPECT_FALSE(services.StartWatchedProgram(badInterpreter, "/s"));
  EXPECT_FALSE(services.StartWatchedProgram(root + "/missing.scr", "/s"));
  EXPECT_FALSE(services.Watching());
}

TEST_F(PosixDesktopFixture, TheLookReadsNoProgramAndEndsOffTheCallersThread) {
  // Large programs (sparse), one with a data directory and a title.
  for (const char* name : {"big.scr", "titled.scr"}) {
    std::ofstream(root + "/" + name).close();
    std::filesystem::resize_file(root + "/" + name, std::uintmax_t{1} << 30);
  }
  std::filesystem::create_directory(root + "/titled");
  std::ofstream(root + "/titled/settings.ini")
      << "[settings]\r\npanelname=" << MhEncipher("Big Title", kBrandingKey) << "\r\n";
  ::mkfifo((root + "/fifo.scr").c_str(), 0600);
  desktop::PosixDesktopServices services;
  services.StartProductLook(ProductLook({root}, "", root));
  std::optional<std::vector<ProductFile>> files;
  // Polls for up to 200 rounds of 10 ms, about two seconds; the look runs elsewhere and has no
  // answer until it ends.
  for (int i = 0; i < 200 && !files; ++i) {
    files = services.TakeProductLook();
    if (!files) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(files);
  EXPECT_EQ(ListProducts(*files, ""), (std::vector<ProductEntry>{{root + "/titled.scr", "Big Title"}}));
  EXPECT_FALSE(services.TakeProductLook()) << "the answer is given once";
}

// ---------------------------------------------------------------- the chooser

struct ChooserFixture : ::testing::Test {
  fake::FakePlatform fake;
  FakeDesktop d;
  std::unique_ptr<FormEvents> window;
  std::vector<std::string> messages;

  ChooserFixture() {
    fake.folders.insert("/win");
    d.Add("/win", "acme.scr", "Acme Saver");
    // Add puts the data directory in /win even for a program in /usr/bin, which is why the engine
    // is listed here.
    d.Add("/usr/bin", "vantera.scr", "Vantera");
    fake.onMessageBox = [this](std::string_view text, int, std::string_view) {
      messages.emplace_back(text);
      return 1;
    };
  }
  // The window, once its look at the products has ended.
  fake::FakeForm& Open() {
    window = OpenDesktop(fake.platform(), d);
    Settle();
    return fake.Open("frmDesktop");
  }
  // The result of the look and the report of a quick end reach the window while the fake yields,
  // so a test must call this before it checks either.
  void Settle() {
    for (int i = 0; i < 200; ++i) fake.Yield();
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
  // The box shows minutes: 300 stored seconds are 5.
  EXPECT_EQ(at("txtDelay").Text(), "5");
  EXPECT_TRUE(at("cmdTest").Enabled());

  // With no product chosen there is nothing to start, so Test and Setup must both be disabled.
  fake.ChooseItem("frmDesktop", "cboName", "(None)");
  EXPECT_FALSE(at("cmdTest").Enabled());
  EXPECT_FALSE(at("cmdSetup").Enabled());
}

TEST_F(ChooserFixture, SwitchedOffShowsNoneAndAMissingChoiceIsKept) {
  fake.AddFile("/win/system.ini", "[boot]\r\nSCRNSAVE.EXE=/gone/old.scr\r\n");
  fake.AddFile("/win/win.ini", "[windows]\r\nScreenSaveActive=0\r\n");
  Open();
  // ScreenSaveActive=0 selects (None) although a product is stored; the product stays in the list
  // so that it can be chosen again.
  EXPECT_EQ(at("cboName").Text(), "(None)");
  EXPECT_EQ(at("cboName").items.back(), "/gone/old.scr");
  // No time-out is stored, so the default of 120 seconds shows as 2 minutes.
  EXPECT_EQ(at("txtDelay").Text(), "2");
}

// 90 seconds show as 2 minutes. Writing the shown value back would store 120, so an untouched
// delay must keep the stored seconds, while the 10 typed later becomes 600.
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
  // Choosing (None) empties the product's value and writes ScreenSaveActive=0, but the key itself
  // stays in the file.
  EXPECT_EQ(File("system.ini"), "[boot]\r\nSCRNSAVE.EXE=\r\n");
  EXPECT_EQ(File("win.ini"), "[windows]\r\nScreenSaveTimeOut=600\r\nScreenSaveActive=0\r\n");
}

TEST_F(ChooserFixture, ABadDelayOrAFailedWriteKeepsTheWindowOpen) {
  // Below the range, above it, empty, with a letter behind the digit, and negative: each must give
  // one message and write nothing.
  for (const char* typed : {"0", "100", "", "5x", "-3"}) {
    Open();
    at("txtDelay").SetText(typed);
    messages.clear();
    fake.Click("frmDesktop", "cmdOK");
    EXPECT_TRUE(fake.FindForm("frmDesktop")) << "closed with delay \"" << typed << "\"";
    EXPECT_EQ(messages.size(), 1u) << typed;
    EXPECT_EQ(File("win.ini"), "<none>") << typed;
    // Closes the window the refused OK left open, so the next round starts with a fresh one.
    fake.Open("frmDesktop").Close();
  }
  Open();
  // The delay is left as it was opened, so the failed write is what keeps the window open this
  // time.
  fake.failWrites = true;
  messages.clear();
  fake.Click("frmDesktop", "cmdOK");
  EXPECT_TRUE(fake.FindForm("frmDesktop"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("could not be saved"), std::string::npos);
}

TEST_F(ChooserFixture, ShowsTheStoredChoiceAtOnceAndTheListWhenTheLookEnds) {
  fake.AddFile("/win/system.ini", "[boot]\r\nSCRNSAVE.EXE=/win/acme.scr\r\n");
  fake.AddFile("/win/win.ini", "[windows]\r\nScreenSaveActive=1\r\n");
  window = OpenDesktop(fake.platform(), d);
  // Before the look ends the list holds (None) and the stored product, named after its file
  // because its title has not been read yet.
  EXPECT_EQ(at("cboName").items, (std::vector<std::string>{"(None)", "acme"}));
  EXPECT_EQ(at("cboName").Text(), "acme");
  EXPECT_TRUE(at("cmdTest").Enabled());
  Settle();
  EXPECT_EQ(at("cboName").items, (std::vector<std::string>{"(None)", "Acme Saver", "Vantera"}));
  EXPECT_EQ(at("cboName").Text(), "Acme Saver") << "the choice stays chosen";
  // The window's timer must stop once the look is done and no start is being watched.
  EXPECT_FALSE(at("Timer1").Enabled()) << "nothing left to look at";
}

TEST_F(ChooserFixture, AProductThatEndsAtOnceSaysWhyInABox) {
  Open();
  fake.ChooseItem("frmDesktop", "cboName", "Acme Saver");
  fake.Click("frmDesktop", "cmdTest");
  // Added by hand after the first click: the fake does not run anything, and a waiting entry is
  // also what makes Watching() true.
  d.quickEnds.push_back({"/win/acme.scr", "acme.scr: no clip ~~flogo.avi in /win/acme: the show ends\n"});
  fake.Click("frmDesktop", "cmdTest");  // a second start watched while the first is
  Settle();
  // One end gives one box despite the two starts, and the line break at the end of the program's
  // text is gone.
  EXPECT_EQ(messages, (std::vector<std::string>{"acme.scr: no clip ~~flogo.avi in /win/acme: the show ends"}));
  // One that ended at once without a word, or that runs on, shows nothing.
  d.quickEnds.push_back({"/win/acme.scr", "\n"});
  fake.Click("frmDesktop", "cmdTest");
  Settle();
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(ChooserFixture, TestAndSetupStartTheProductCancelKeepsNothing) {
  Open();
  fake.ChooseItem("frmDesktop", "cboName", "Acme Saver");
  fake.Click("frmDesktop", "cmdTest");
  fake.Click("frmDesktop", "cmdSetup");
  // Test starts the product with /s for the show, Setup with /c for its settings.
  EXPECT_EQ(d.started, (std::vector<std::string>{"/win/acme.scr /s", "/win/acme.scr /c"}));
  d.startFails = true;
  fake.Click("frmDesktop", "cmdTest");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Cannot start /win/acme.scr.");
  fake.Click("frmDesktop", "cmdCancel");
  EXPECT_FALSE(fake.FindForm("frmDesktop"));
  // Neither the product chosen nor the starts made from the window may reach the file after
  // Cancel.
  EXPECT_EQ(File("system.ini"), "<none>");
}

}  // namespace
}  // namespace vantera
