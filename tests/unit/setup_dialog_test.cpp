// The setup dialog through the fake: what it loads from settings.ini, what OK writes,
// what Cancel does not, the colour button, branding, the About box and help.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "settings/password.h"
#include "setup/about.h"
#include "setup/setup.h"
#include "startup/muscle.h"

namespace vantera {
namespace {

// Opens the setup dialog on the fake platform, works its controls by name and checks what reaches
// the screen, the program and settings.ini. One fake and one program serve all openings within a
// test, so an Open without settings reads what an earlier OK wrote. Windows that wait for the user
// get their answers beforehand, as timed keys or as a callback. This path holds for the fake's
// default program name and Windows directory; tests that change the program name use their own.
constexpr char kSettings[] = "/win/vantera/settings.ini";

// Keys land in the file in the order of the list, which matters where a test compares the whole
// text.
std::string Ini(std::initializer_list<std::pair<const char*, std::string>> keys) {
  std::string s = "[settings]\r\n";
  for (const auto& [k, v] : keys) s += std::string(k) + "=" + v + "\r\n";
  return s;
}

// The order of the members matters: program is built from fake, and destruction runs backwards, so
// the dialog goes first and the platform last.
struct SetupFixture : ::testing::Test {
  fake::FakePlatform fake;
  Program program{fake.platform()};
  std::unique_ptr<FormEvents> dialog;

  // The store refuses to write into a missing folder, so without this line OK would fail.
  SetupFixture() { fake.folders.insert("/win/vantera"); }
  // Without an argument the file stays as it is, so a test can reopen what it has just saved. The
  // previous handler object is released only after the new dialog has opened, because the
  // assignment comes last.
  fake::FakeForm& Open(std::optional<std::string> settings = std::nullopt) {
    if (settings) fake.AddFile(kSettings, *settings);
    dialog = OpenSetup(program);
    return fake.Open("frmSetup");
  }
  fake::FakeControl& at(const char* name) { return fake.Open("frmSetup").Ctl(name); }
  std::optional<std::string> File() const { return fake.Read(kSettings); }
};

// ---------------------------------------------------------------- load

TEST_F(SetupFixture, LoadsEachSettingsTableIntoTheControls) {
  // An absent value and a bad one differ: with no playspeed the slider stands on 10, while abc
  // reads as 0 and is raised to 1. Values past the ends are held within 1 to 401, 1 to 20 and 1 to
  // 21. A playsize of 21 overrules the stored floatspeed, so 30 becomes 401 and the float controls
  // are disabled. Flags compare the exact text, so 01 and Yes count as off.
  struct Row {
    const char* name;
    std::optional<std::string> file;
    bool mmove, cd, mute;
    int floatSpeed, playSpeed, playSize;
    const char *floatLevel, *speedLevel, *sizeLevel;
    Colour swatch;
    bool floatEnabled;
  } rows[] = {
      {"no file", std::nullopt, false, false, false, 1, 10, 10, "Fastest", "Normal", "Actual",
       colours::kBlack, true},
      {"every key",
       Ini({{"mousemove", "1"}, {"cdaudio", "yes"}, {"mute", "yes"}, {"floatspeed", "200"},
            {"playspeed", "15"}, {"playsize", "5"}, {"backcolor", "FF0000"},
            {"password", "x"}}),
       true, true, true, 200, 15, 5, "Medium", "Faster", "Smaller", Rgb(0, 0, 255), true},
      {"capitals do not count",
       Ini({{"mousemove", "01"}, {"cdaudio", "Yes"}, {"mute", "YES"}, {"floatspeed", "401"}}),
       false, false, false, 401, 10, 10, "Don't Float", "Normal", "Actual", colours::kBlack,
       true},
      {"designed positions", Ini({{"floatspeed", "10"}, {"playspeed", "2"}, {"playsize", "2"}}),
       false, false, false, 10, 2, 2, "Fastest", "Slowest", "Smallest", colours::kBlack, true},
      {"leading numbers",
       Ini({{"floatspeed", " 90x"}, {"playspeed", "abc"}, {"playsize", "+13"}}), false,
       false, false, 90, 1, 13, "Faster", "Slowest", "Larger", colours::kBlack, true},
      {"out of range low", Ini({{"floatspeed", "-5"}, {"playspeed", "0"}, {"playsize", "-5"}}),
       false, false, false, 1, 1, 1, "Fastest", "Slowest", "Smallest", colours::kBlack, true},
      {"out of range high",
       Ini({{"floatspeed", "99999"}, {"playspeed", "99999"}, {"playsize", "99999"}}), false,
       false, false, 401, 20, 21, "Don't Float", "Fastest", "Full Screen", colours::kBlack,
       false},
      {"full screen stops floating", Ini({{"floatspeed", "30"}, {"playsize", "21"}}), false,
       false, false, 401, 10, 21, "Don't Float", "Normal", "Full Screen", colours::kBlack,
       false},
      {"black is a colour, not the default", Ini({{"backcolor", "0"}}), false, false, false, 1,
       10, 10, "Fastest", "Normal", "Actual", colours::kBlack, true},
      {"colour that is not hexadecimal", Ini({{"backcolor", "zz"}}), false, false, false, 1, 10,
       10, "Fastest", "Normal", "Actual", colours::kBlack, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The fake outlives the row, so the previous row's file has to go, or the row without a file
    // would read it.
    fake.files.clear();
    fake::FakeForm& f = Open(row.file);
    EXPECT_EQ(f.Ctl("chkMMove").Checked(), row.mmove);
    EXPECT_EQ(f.Ctl("SSCheck1").Checked(), row.cd);
    EXPECT_EQ(f.Ctl("SSCheck2").Checked(), row.mute);
    EXPECT_EQ(f.Ctl("hsbSpeed").Value(), row.floatSpeed);
    EXPECT_EQ(f.Ctl("VSlider1").Value(), row.playSpeed);
    EXPECT_EQ(f.Ctl("VSlider2").Value(), row.playSize);
    EXPECT_EQ(f.Ctl("Label2").Text(), row.floatLevel);
    EXPECT_EQ(f.Ctl("Label6").Text(), row.speedLevel);
    EXPECT_EQ(f.Ctl("Label7").Text(), row.sizeLevel);
    EXPECT_EQ(f.Ctl("SSPanel6").BackColour(), row.swatch);
    for (const char* c : {"hsbSpeed", "Label1", "Label2"})
      EXPECT_EQ(f.Ctl(c).Enabled(), row.floatEnabled) << c;
    EXPECT_TRUE(f.Ctl("cmdOK").HasFocus());
    f.Close();
    // Opening reads and never writes.
    EXPECT_EQ(File(), row.file);
  }
}

TEST_F(SetupFixture, LoadSequenceOrderPlacementAndProgramTexts) {
  // The program object exists already, but its directory and product code follow the name set
  // here, since they are worked out when the dialog opens. Show.scr loses its last four
  // characters, which gives Show, and SHOW in capitals.
  fake.exeName = "/opt/x/Show.scr";
  fake.folders.insert("/win/Show");
  fake.AddFile("/win/Show/settings.ini", Ini({{"password", "$argon2id$damaged"}}));
  Open();
  EXPECT_EQ(program.dataDir, "/win/Show");
  EXPECT_EQ(program.productCode, "SHOW");
  EXPECT_EQ(program.passwordValue, "$argon2id$damaged");
  // 9600 x 7200 twips screen, 4815 x 6525 twips frame: centred vertically (337.5) and
  // 1000 twips right of the centre (2392.5 + 1000).
  EXPECT_EQ(fake.Calls({"Busy", "MoveTo", "SetHelpFile", "Show", "SetWindowPos"}),
            (std::vector<std::string>{"Busy(1)", "MoveTo(frmSetup,3393,338)",
                                      "SetHelpFile(/win/Show/sshelp.hlp)", "Busy(0)",
                                      "Show(frmSetup)"}));
  EXPECT_EQ(fake.sysModal, nullptr);
}

// ---------------------------------------------------------------- save

TEST_F(SetupFixture, OkWithNoFileCreatesTheEightKeys) {
  // With no file the float slider stands on its lowest position, 1, and OK writes what the sliders
  // show, hence floatspeed=1.
  Open();
  fake.Click("frmSetup", "cmdOK");
  EXPECT_EQ(File(), "[settings]\r\nmousemove=0\r\ncdaudio=no\r\nmute=no\r\nfloatspeed=1\r\n"
                    "playspeed=10\r\nplaysize=10\r\nbackcolor=0\r\npassword=\r\n");
  EXPECT_FALSE(fake.FindForm("frmSetup"));
  EXPECT_TRUE(fake.busy);  // until the program has ended
}

TEST_F(SetupFixture, OkReplacesOnlyTheEightLinesAndAppliesTheDetent) {
  // Lines the dialog does not own must come through in place. Here playspeed and mute are
  // rewritten where they stand, the six missing keys are added at the end of [settings], and the
  // mute in [other] is left alone.
  const std::string before =
      "; product file\r\n[settings]\r\npanelname=" + MhEncipher("Acme", kBrandingKey) +
      "\r\nplayspeed=3\r\nmute=yes\r\nslidertopcolor=FF\r\nborder=no\r\n[other]\r\nmute=keep\r\n";
  // Near the middle the speed and size sliders snap to 10 when saved: 8, 9 and 12 become 10, while
  // 7 and 13 are kept.
  struct Row {
    int speed, size;
    const char *speedOut, *sizeOut;
  } rows[] = {{9, 12, "10", "10"}, {7, 13, "7", "13"}, {8, 7, "10", "7"}, {13, 8, "13", "10"}};
  for (const auto& row : rows) {
    fake::FakeForm& f = Open(before);
    fake.DragSlider("frmSetup", "VSlider1", row.speed);
    fake.DragSlider("frmSetup", "VSlider2", row.size);
    fake.DragSlider("frmSetup", "hsbSpeed", 250);
    fake.Click("frmSetup", "chkMMove");
    fake.Click("frmSetup", "SSCheck2");  // mute off
    // OK reads the colour back from the swatch. Red is the lowest byte, so 12, 34, 56 is stored as
    // 563412.
    f.Ctl("SSPanel6").SetBackColour(Rgb(0x12, 0x34, 0x56));
    const int replacementsBefore = fake.replacements;
    fake.Click("frmSetup", "cmdOK");
    // One replacement of the file: a crash leaves the old settings or the new, no mix.
    EXPECT_EQ(fake.replacements - replacementsBefore, 1);
    EXPECT_EQ(File(), "; product file\r\n[settings]\r\npanelname=" +
                          MhEncipher("Acme", kBrandingKey) + "\r\nplayspeed=" + row.speedOut +
                          "\r\nmute=no\r\nslidertopcolor=FF\r\nborder=no\r\nmousemove=1\r\n"
                          "cdaudio=no\r\nfloatspeed=250\r\nplaysize=" + row.sizeOut +
                          "\r\nbackcolor=563412\r\npassword=\r\n[other]\r\nmute=keep\r\n")
        << "speed " << row.speed << " size " << row.size;
  }
  // Reopened, a detent value stands on 10.
  fake.AddFile(kSettings, Ini({{"playspeed", "10"}}));
  fake::FakeForm& again = Open();
  EXPECT_EQ(again.Ctl("VSlider1").Value(), 10);
  EXPECT_EQ(again.Ctl("Label6").Text(), "Normal");
}

TEST_F(SetupFixture, PlainPasswordIsStoredHashedAndHashedOneKept) {
  Open(Ini({{"password", "Old Pw"}}));
  fake.Click("frmSetup", "cmdOK");
  const std::string stored = SettingsStore(fake, kSettings).ReadText("password", "");
  EXPECT_TRUE(IsHashedPasswordValue(stored)) << stored;
  EXPECT_TRUE(PasswordMatches("Old Pw", stored));
  EXPECT_FALSE(PasswordMatches("old pw", stored));

  // A second OK must leave the value alone: hashing the hash would give a value that the user's
  // password no longer matches.
  Open();
  fake.Click("frmSetup", "cmdOK");
  EXPECT_EQ(SettingsStore(fake, kSettings).ReadText("password", ""), stored);
}

TEST_F(SetupFixture, OkWritesAPasswordChangedInTheDialog) {
  Open();
  // The password dialog runs inside the Click below, so its keys have to be scheduled first. No
  // password is set yet, so the new one is typed straight away.
  fake.At(fake.Now() + 3, [this] {
    fake.Type("n3w");
    fake.PressKey(0x0D, 13);
  });
  fake.Click("frmSetup", "cmdPassword");
  fake.Click("frmSetup", "cmdOK");
  EXPECT_TRUE(PasswordMatches("n3w", SettingsStore(fake, kSettings).ReadText("password", "")));
}

// A write that fails is never taken for success: the dialog stays open with the user's
// choices (a new password included), says why in a message box, keeps the old file, and
// the program's status says so until an OK succeeds.
TEST_F(SetupFixture, FailedWriteKeepsTheDialogOpenAndSaysWhy) {
  const std::string before = Ini({{"password", "Secret"}, {"mute", "yes"}});
  std::vector<std::string> boxes;
  fake.onMessageBox = [&](std::string_view text, int style, std::string_view title) {
    boxes.push_back(std::string(text) + "|" + std::to_string(style) + "|" + std::string(title));
    return 1;
  };
  Open(before);
  // The message box takes its title from the dialog's caption, and a distinct caption makes that
  // visible.
  fake.Open("frmSetup").SetCaption("Acme Setup");
  // With a password in force the old one is asked for first. The new one is typed 37 ms later,
  // once that step has passed.
  fake.At(fake.Now() + 3, [this] {
    fake.Type("Secret");
    fake.PressKey(0x0D, 13);
  });
  fake.At(fake.Now() + 40, [this] {
    fake.Type("n3w");
    fake.PressKey(0x0D, 13);
  });
  fake.Click("frmSetup", "cmdPassword");
  fake.Click("frmSetup", "SSCheck1");
  fake.failWrites = true;
  fake.Click("frmSetup", "cmdOK");
  ASSERT_TRUE(fake.FindForm("frmSetup")) << "the dialog closed after a failed write";
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "The settings could not be saved in /win/vantera/settings.ini: No space left on device.|16|"
                       "Acme Setup"}));
  EXPECT_EQ(File(), before);
  EXPECT_EQ(program.exitStatus, 1);
  EXPECT_TRUE(at("cmdOK").HasFocus());
  EXPECT_TRUE(at("SSCheck1").Checked());
  EXPECT_FALSE(fake.busy);

  // Cancel now keeps the failure as the program's status.
  fake.Click("frmSetup", "cmdCancel");
  EXPECT_EQ(program.exitStatus, 1);
  EXPECT_EQ(File(), before);

  // A later OK that succeeds saves everything, the new password too, and clears it.
  fake.failWrites = false;
  // Emptied so that the count of 1 below stands for the second failure alone.
  boxes.clear();
  Open();
  fake.failWrites = true;
  fake.Click("frmSetup", "cmdOK");
  fake.failWrites = false;
  // This change comes after the failed OK, in the same dialog, so the retry has to write the
  // controls as they are now: mute goes from yes to no.
  fake.Click("frmSetup", "SSCheck2");
  fake.Click("frmSetup", "cmdOK");
  EXPECT_FALSE(fake.FindForm("frmSetup"));
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(program.exitStatus, 0);
  EXPECT_EQ(SettingsStore(fake, kSettings).ReadText("mute", ""), "no");
}

// A very long data directory is cut in the message, not quoted whole.
TEST_F(SetupFixture, FailedWriteMessageCutsALongPath) {
  // The folder must match the program name without .scr and must exist, so that the write fails
  // because of failWrites and not for want of a folder. The full path has 5018 characters: 5 for
  // /win/, 5000 for the name and 13 for the file.
  const std::string dir = "/win/" + std::string(5000, 'd');
  fake.windowsDir = "/win";
  fake.exeName = "/opt/" + std::string(5000, 'd') + ".scr";
  fake.folders.insert(dir);
  std::string seen;
  fake.onMessageBox = [&](std::string_view text, int, std::string_view) {
    seen = text;
    return 1;
  };
  fake.failWrites = true;
  Open();
  fake.Click("frmSetup", "cmdOK");
  EXPECT_LT(seen.size(), 300u);
  EXPECT_NE(seen.find("..."), std::string::npos) << seen;
  // The cut falls in the middle of the path, so the file name at its end survives and the reason
  // follows it.
  EXPECT_NE(seen.find("settings.ini: No space left on device."), std::string::npos) << seen;
}

// Each way out first changes something, because leaving an untouched dialog would prove little.
// Open puts the file back before each row, so the rows do not depend on each other's files.
TEST_F(SetupFixture, WaysOutThatWriteNothing) {
  const std::string before = Ini({{"password", "Secret"}, {"backcolor", "FF"}, {"mute", "yes"}});
  struct Row {
    const char* name;
    std::function<void()> act;
  } rows[] = {
      {"Cancel after a colour change", [&] {
         fake.onChooseColor = [](Colour& c, std::array<Colour, 16>&) {
           c = Rgb(0, 255, 0);
           return true;
         };
         fake.Click("frmSetup", "vaBtn1");
         EXPECT_EQ(at("SSPanel6").BackColour(), Rgb(0, 255, 0));
         fake.Click("frmSetup", "cmdCancel");
       }},
      {"Cancel after a password change", [&] {
         fake.At(fake.Now() + 3, [this] {
           fake.Type("Secret");
           fake.PressKey(0x0D, 13);
         });
         fake.At(fake.Now() + 40, [this] {
           fake.Type("other");
           fake.PressKey(0x0D, 13);
         });
         fake.Click("frmSetup", "cmdPassword");
         // The program holds the new password as soon as its dialog closes, so the unchanged file
         // below shows that Cancel wrote nothing.
         EXPECT_TRUE(PasswordMatches("other", program.passwordValue));
         fake.Click("frmSetup", "cmdCancel");
       }},
      {"Escape in chkMMove", [&] {
         // The click gives the box the focus, so Escape arrives there and still has to work as
         // Cancel.
         fake.Click("frmSetup", "chkMMove");
         fake.PressKey(0x1B, 27);
       }},
      {"Escape in SSCheck1", [&] {
         fake.Click("frmSetup", "SSCheck1");
         fake.PressKey(0x1B, 27);
       }},
      {"the window's close command", [&] {
         fake.DragSlider("frmSetup", "VSlider1", 3);
         fake.Open("frmSetup").events.CloseCommand();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Open(before);
    row.act();
    EXPECT_FALSE(fake.FindForm("frmSetup"));
    EXPECT_EQ(File(), before);
  }
}

TEST_F(SetupFixture, EnterInACheckBoxSavesAndOtherKeysReachTheBox) {
  Open();
  // The click checks the box and gives it the focus. The space neither closes the dialog nor
  // writes, and the yes found at the end comes from the click.
  fake.Click("frmSetup", "SSCheck2");
  fake.PressKey(' ', ' ');
  EXPECT_TRUE(fake.FindForm("frmSetup"));
  EXPECT_FALSE(File());
  fake.PressKey(0x0D, 13);
  EXPECT_FALSE(fake.FindForm("frmSetup"));
  EXPECT_EQ(SettingsStore(fake, kSettings).ReadText("mute", ""), "yes");
}

// Size 21 forces the float speed to 401 and locks it. Going back to 20 unlocks the slider but does
// not bring back the 100 from the file; it stays on 401 until the user moves it.
TEST_F(SetupFixture, FullScreenRuleBothWays) {
  Open(Ini({{"floatspeed", "100"}}));
  fake.DragSlider("frmSetup", "VSlider2", 21);
  EXPECT_EQ(at("hsbSpeed").Value(), 401);
  EXPECT_EQ(at("Label2").Text(), "Don't Float");
  EXPECT_EQ(at("Label7").Text(), "Full Screen");
  for (const char* c : {"hsbSpeed", "Label1", "Label2"}) EXPECT_FALSE(at(c).Enabled()) << c;
  fake.DragSlider("frmSetup", "VSlider2", 20);
  EXPECT_EQ(at("hsbSpeed").Value(), 401);
  EXPECT_EQ(at("Label2").Text(), "Don't Float");
  EXPECT_EQ(at("Label7").Text(), "Largest");
  for (const char* c : {"hsbSpeed", "Label1", "Label2"}) EXPECT_TRUE(at(c).Enabled()) << c;
  fake.DragSlider("frmSetup", "hsbSpeed", 300);
  EXPECT_EQ(at("Label2").Text(), "Slower");
}

// ---------------------------------------------------------------- colour

TEST_F(SetupFixture, ColourButtonAndSwatchDoubleClick) {
  Open(Ini({{"backcolor", "FF"}}));
  std::vector<Colour> starts;
  Colour answer = Rgb(1, 2, 3);
  bool ok = true;
  // Plays the user in the colour dialog: ok decides between accepting and cancelling. The colour
  // handed in is recorded first, to show that the dialog starts from the swatch, so the second
  // start is the colour just chosen.
  fake.onChooseColor = [&](Colour& c, std::array<Colour, 16>&) {
    starts.push_back(c);
    if (ok) c = answer;
    return ok;
  };
  fake.Click("frmSetup", "vaBtn1");
  EXPECT_EQ(at("SSPanel6").BackColour(), Rgb(1, 2, 3));
  EXPECT_TRUE(at("cmdOK").HasFocus());
  // Moves the focus away from OK, so that the check after the double click shows it being brought
  // back.
  fake.Click("frmSetup", "SSCheck1");
  ok = false;
  fake.DoubleClick("frmSetup", "SSPanel6");
  EXPECT_EQ(at("SSPanel6").BackColour(), Rgb(1, 2, 3));
  EXPECT_TRUE(at("cmdOK").HasFocus());
  EXPECT_EQ(starts, (std::vector<Colour>{Rgb(255, 0, 0), Rgb(1, 2, 3)}));
  EXPECT_EQ(fake.Calls({"ChooseColor"}).front(), "ChooseColor(frmSetup,FF)");
}

// ---------------------------------------------------------------- branding, About, help

TEST_F(SetupFixture, AboutTextFromTheLines) {
  // Each later paragraph that is not empty brings two returns in front of it, even when the first
  // is empty, so the second row opens with two returns. Empty paragraphs leave no gap, and with
  // all four empty the product code stands alone.
  const std::string a = "First.", b = "Second.", c = "Third.", d = "Fourth.";
  struct Row {
    std::array<std::string, 4> lines;
    std::string text;
  } rows[] = {
      {{"", "", "", ""}, "Product Code: SHOW"},
      {{"", b, "", ""}, "\r\rSecond.\r\rProduct Code: SHOW"},
      {{a, b, c, d}, "First.\r\rSecond.\r\rThird.\r\rFourth.\r\rProduct Code: SHOW"},
      {{a, "", "", d}, "First.\r\rFourth.\r\rProduct Code: SHOW"},
  };
  for (const auto& row : rows) EXPECT_EQ(AboutText(row.lines, "show"), row.text);
}

TEST_F(SetupFixture, AboutBoxShowsTheDecipheredParagraphs) {
  Open(Ini({{"about2", MhEncipher("Made by Acme.", kBrandingKey)}, {"about3", ""}}));
  fake.Click("frmSetup", "SSCheck2");
  fake.Click("frmSetup", "cmdAbout");
  EXPECT_EQ(fake.Calls({"MessageBox"}),
            std::vector<std::string>{
                "MessageBox(64,About,\r\rMade by Acme.\r\rProduct Code: VANTERA)"});
  EXPECT_TRUE(at("cmdOK").HasFocus());
}

TEST_F(SetupFixture, BrandingFromTheDataDirectory) {
  fake.AddFile("/win/vantera/~~logo.bmp", "BM\x36\x00");
  fake::FakeForm& f =
      Open(Ini({{"panelname", MhEncipher("Acme Saver", kBrandingKey)},
                {"panelsubtitle", MhEncipher("Moving pictures", kBrandingKey)},
                {"slidertopcolor", "FF"}, {"sliderbottomcolor", "ff00"},
                {"optioncolor", "C0FFFF"}}));
  EXPECT_EQ(f.Caption(), "Acme Saver");
  EXPECT_EQ(f.Ctl("Label5").Text(), "Moving pictures");
  EXPECT_EQ(f.Ctl("Image1").picture, "/win/vantera/~~logo.bmp");
  // Red is the lowest byte here too: FF is pure red, ff00 is pure green in spite of its small
  // letters, and C0FFFF is full red and green with blue at 192.
  for (const char* c : {"Label1", "Label3", "Label4"}) EXPECT_EQ(f.Ctl(c).ForeColour(), Rgb(255, 0, 0)) << c;
  for (const char* c : {"Label2", "Label6", "Label7"}) EXPECT_EQ(f.Ctl(c).ForeColour(), Rgb(0, 255, 0)) << c;
  for (const char* c : {"chkMMove", "SSCheck2", "SSCheck1"})
    EXPECT_EQ(f.Ctl(c).BackColour(), Rgb(255, 255, 192)) << c;
}

TEST_F(SetupFixture, BadBrandingGivesDefinedContent) {
  fake.AddFile("/win/vantera/~~logo.bmp", "GIF89a not a bitmap");
  const std::string huge(1 << 20, 'A');  // 1 MB of hexadecimal digits: not cipher text
  // about3 below: a 1 MB paragraph, properly enciphered, is cut at the limit.
  std::string longPlain(6000, 'x');
  fake::FakeForm& f = Open(Ini({{"panelname", "not cipher text"},
                                {"panelsubtitle", "ABC"},  // odd length
                                {"about1", huge},
                                {"about2", MhEncipher(longPlain, kBrandingKey)},
                                {"about3", MhEncipher(std::string(1 << 20, 'y'), kBrandingKey)},
                                {"about4", MhEncipher("bell\a", kBrandingKey)},
                                {"slidertopcolor", "not hex"},
                                {"sliderbottomcolor", ""}}));
  // Text that does not decipher gives an empty caption, not the raw value, and so does an odd
  // number of digits. A control character such as the bell empties the whole paragraph, while one
  // that is merely too long is cut at the limit.
  EXPECT_EQ(f.Caption(), "");
  EXPECT_EQ(f.Ctl("Label5").Text(), "");
  EXPECT_EQ(f.Ctl("Image1").picture, "");
  EXPECT_EQ(program.aboutLines[0], "");
  EXPECT_EQ(program.aboutLines[1], std::string(kMaxBrandingText, 'x'));
  EXPECT_EQ(program.aboutLines[2], std::string(kMaxBrandingText, 'y'));
  EXPECT_EQ(program.aboutLines[3], "");
  // The two bad colours end differently: a value that is not hexadecimal reads as 0, which is
  // black, while an empty one gives light grey.
  for (const char* c : {"Label1", "Label3", "Label4"}) EXPECT_EQ(f.Ctl(c).ForeColour(), colours::kBlack) << c;
  for (const char* c : {"Label2", "Label6", "Label7"}) EXPECT_EQ(f.Ctl(c).ForeColour(), colours::kLightGrey) << c;
  fake.Click("frmSetup", "cmdCancel");
  EXPECT_EQ(fake.Calls({"error"}), std::vector<std::string>{});
}

TEST_F(SetupFixture, DecipheringKeepsWholeCharacters) {
  // "é" is two bytes; a cut at the limit never splits it.
  const std::string plain = std::string(kMaxBrandingText - 1, 'a') + "\xC3\xA9";
  // The text is one byte over the limit, which falls inside the last character. Both its bytes go,
  // so the result is one byte shorter than the limit.
  EXPECT_EQ(DecipherBranding(MhEncipher(plain, kBrandingKey)), std::string(kMaxBrandingText - 1, 'a'));
  EXPECT_EQ(DecipherBranding(MhEncipher("\xC3\xA9t\xC3\xA9", kBrandingKey)), "\xC3\xA9t\xC3\xA9");
  // C3 announces a second byte that the bracket cannot be, so the whole text is refused. Tab,
  // return and line feed are allowed.
  EXPECT_EQ(DecipherBranding(MhEncipher("\xC3(", kBrandingKey)), "");
  EXPECT_EQ(DecipherBranding(MhEncipher("tab\there\r\n", kBrandingKey)), "tab\there\r\n");
  EXPECT_EQ(DecipherBranding(""), "");
}

TEST_F(SetupFixture, HelpButtonAndHelpKey) {
  Open();
  EXPECT_EQ(fake.helpFile, "/win/vantera/sshelp.hlp");
  fake.Click("frmSetup", "SSCheck1");
  // Emptied so that the comparison covers the help button's calls alone and in full.
  fake.log.clear();
  fake.Click("frmSetup", "vaBtn2");
  EXPECT_EQ(fake.log, (std::vector<std::string>{"Busy(1)", "WinHelp(frmSetup,/win/vantera/sshelp.hlp,3,0)",
                                                "Busy(0)"}));
  EXPECT_TRUE(at("cmdOK").HasFocus());
}

TEST_F(SetupFixture, ShiftClickOnTheLogoKeepsTheCdBoxEnabled) {
  Open();
  // The shift state must be set before the click. The box was unchecked and enabled at the start
  // and has to stay so.
  fake.shiftDown = true;
  fake.Click("frmSetup", "Image1");
  EXPECT_TRUE(at("SSCheck1").Enabled());
  EXPECT_FALSE(at("SSCheck1").Checked());
}

}  // namespace
}  // namespace vantera
