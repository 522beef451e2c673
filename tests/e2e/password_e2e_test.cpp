// A show with a password, on a real X server: the prompt on exit, the notice after a
// wrong password, the resume, and the input that nobody else receives meanwhile.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/harness.h"

// After the test headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>

namespace vantera::e2e {
namespace {

// "Secret1", as the setup dialog stores it (argon2id, salted).
constexpr char kHashedSecret1[] =
    "$argon2id$v=19$m=65536,t=2,p=1$Uy68P1o4XoYOu0PT7/K6lA$HoTNJ6HM6cjN94Q02/K82w4Vhao8uKwdHFRuJVUxyic";
// Client areas of the prompt and the notice, pixels.
constexpr int kPromptWidth = 265, kPromptHeight = 138;
constexpr int kNoticeWidth = 289, kNoticeHeight = 146;

class PasswordShow : public E2eTest {
 protected:
  Product p_;

  Process& StartShow(const std::string& password = kHashedSecret1, const std::string& clip = {},
                     const std::string& floatSpeed = {}) {
    p_ = MakeProduct("acme");
    InstallFile(p_, clip.empty() ? SolidClip(0x00ff00) : clip, "~~flogo.avi");
    std::vector<std::pair<std::string, std::string>> keys = {{"password", password}, {"backcolor", "800000"}};
    if (!floatSpeed.empty()) keys.emplace_back("floatspeed", floatSpeed);
    WriteSettings(p_, keys);
    Process& show = Start(p_, {"/s"});
    const auto w = WaitForWindow(show, 10s, [&](const WindowInfo& w) {
      return w.width == screen.width && w.height == screen.height;
    });
    EXPECT_TRUE(w) << "no full-screen window:\n" << show.Output();
    EXPECT_TRUE(WaitUntil([&] { return !PointerVisible(); }, 5s)) << "pointer shown over the show";
    // The show runs once the clip plays. Pointer moves that arrive while it is still
    // loading are queued and merged into one, which could never be a jump.
    EXPECT_TRUE(WaitUntil([&] { return GrabScreen().FindColour(0x00ff00, 40).has_value(); }, 10s))
        << "the clip does not play:\n" << show.Output();
    return show;
  }

  static bool IsPrompt(const WindowInfo& w) {
    return w.width == kPromptWidth && w.height == kPromptHeight;
  }
  static bool IsNotice(const WindowInfo& w) {
    return w.width == kNoticeWidth && w.height == kNoticeHeight;
  }
  std::optional<WindowInfo> Find(Process& show, bool (*is)(const WindowInfo&)) {
    for (const auto& w : Windows(&show))
      if (is(w)) return w;
    return std::nullopt;
  }

  // Quick pointer jumps end the show: the first move after a start or a resume only
  // records, each later one of more than 2 pixels jumps. Moves are made one at a time,
  // far enough apart that none is merged with the next even on a busy machine.
  std::optional<WindowInfo> OpenPrompt(Process& show) {
    for (int i = 0; i < 12; ++i) {
      MoveTo(i % 2 ? 300 : 360, 300 + 4 * i);
      if (auto prompt = WaitForWindow(show, 250ms, IsPrompt)) return prompt;
    }
    return std::nullopt;
  }
};

// The clip plays on behind the prompt, with its new frames on the screen, also after a
// float fast enough that its presentations read the frames themselves (nothing moves
// while the prompt is open, so none follows).
TEST_F(PasswordShow, TheClipPlaysOnBehindThePrompt) {
  // Green and magenta (a colour the prompt has none of) take turns every 0.4 s.
  const std::string blink = MakeClip(
      "blink-160x120.avi", {"-f", "lavfi", "-i",
                            "color=c=0x00ff00:s=160x120:r=15:d=0.4[a];color=c=0xff00ff:s=160x120:r=15:d=0.4[b];"
                            "[a][b]concat=n=2[out0]",
                            "-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"});
  Process& show = StartShow(kHashedSecret1, blink, "1");
  ASSERT_TRUE(OpenPrompt(show)) << "no prompt:\n" << show.Output();
  Sleep(300ms);
  int changes = 0;
  std::optional<bool> magenta;
  for (const auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
    const bool now = GrabScreen().FindColour(0xff00ff, 60).has_value();
    if (magenta && *magenta != now) ++changes;
    magenta = now;
    Sleep(50ms);
  }
  EXPECT_GE(changes, 3) << "the clip stood still behind the prompt:\n" << show.Output();
}

// Only the right password ends the show; until then the prompt takes what is typed.
TEST_F(PasswordShow, EndsOnlyAfterTheRightPassword) {
  Process& show = StartShow();
  const auto prompt = OpenPrompt(show);
  ASSERT_TRUE(prompt) << "no prompt after a pointer jump:\n" << show.Output();
  EXPECT_TRUE(prompt->overrideRedirect);
  EXPECT_TRUE(WaitUntil([&] { return PointerVisible(); }, 2s)) << "the pointer is hidden at the prompt";
  // Near the middle (exactly centred is the whole frame with its title line: see below).
  EXPECT_NEAR(prompt->x + prompt->width / 2, screen.width / 2, 12);
  EXPECT_NEAR(prompt->y + prompt->height / 2, screen.height / 2, 12);
  // The title line drawn above the client area, navy with the caption.
  // It is painted just after the prompt maps: on a busy machine that takes a moment.
  WaitUntil([&] { return ColourDistance(Pixel(prompt->x + 2, prompt->y - 10), 0x000080) <= 8; }, 3s);
  EXPECT_COLOUR_NEAR(Pixel(prompt->x + 2, prompt->y - 10), 0x000080, 8);

  Type("secret1");  // wrong case is wrong
  Key("Return");
  const auto notice = WaitForWindow(show, 5s, IsNotice);
  ASSERT_TRUE(notice) << "no notice after a wrong password:\n" << show.Output();
  Key("Return");  // OK has the focus
  EXPECT_TRUE(WaitUntil([&] { return !Find(show, IsNotice); }, 3s)) << "OK did not close the notice";
  EXPECT_TRUE(show.Running());

  ASSERT_TRUE(OpenPrompt(show)) << "no prompt the second time:\n" << show.Output();
  Type("Secret1");
  Key("Return");
  EXPECT_EQ(show.WaitExit(10s), 0) << show.Output();
  EXPECT_TRUE(PointerVisible()) << "the pointer stays hidden after the end";
}

// A wrong password brings the notice, which closes by itself after 15 s; the show then
// resumes with the pointer hidden, and a key asks again.
TEST_F(PasswordShow, NoticeClosesAfterFifteenSecondsAndTheShowResumes) {
  Process& show = StartShow();
  ASSERT_TRUE(OpenPrompt(show)) << show.Output();
  Type("nope");
  Key("Return");
  const auto notice = WaitForWindow(show, 5s, IsNotice);
  ASSERT_TRUE(notice) << show.Output();
  const auto shownAt = std::chrono::steady_clock::now();
  EXPECT_FALSE(Find(show, IsPrompt)) << "the prompt stays after a wrong password";
  EXPECT_NEAR(notice->x + notice->width / 2, screen.width / 2, 12);
  Type("abc");  // typing does not keep the notice open
  ASSERT_TRUE(WaitUntil([&] { return !Find(show, IsNotice); }, 20s, 100ms)) << show.Output();
  const auto open = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - shownAt);
  EXPECT_GE(open.count(), 14000);
  EXPECT_LE(open.count(), 17000);
  EXPECT_TRUE(WaitUntil([&] { return !PointerVisible(); }, 3s)) << "the pointer shows after the resume";
  EXPECT_TRUE(show.Running());
  Key("a");
  EXPECT_TRUE(WaitForWindow(show, 5s, IsPrompt)) << "no prompt after the resume:\n" << show.Output();
  Key("Escape");
  EXPECT_TRUE(WaitUntil([&] { return !Find(show, IsPrompt); }, 3s));
}

// While the prompt is open, a rival program that takes the focus receives none of the
// keys, and a window it maps later does not cover the prompt.
TEST_F(PasswordShow, AnotherClientReceivesNoneOfTheTypedKeys) {
  Process& show = StartShow();
  const auto prompt = OpenPrompt(show);
  ASSERT_TRUE(prompt) << show.Output();
  auto probe = OpenProbe(prompt->x + 200, prompt->y + 80, 60, 60);
  Sleep(200ms);
  probe->TakeFocus();
  Type("Secret1");
  Sleep(200ms);
  EXPECT_TRUE(probe->KeysReceived().empty()) << "the rival received " << probe->KeysReceived().size() << " keys";
  // The rival's white window stays under the prompt's light grey surface.
  EXPECT_COLOUR_NEAR(Pixel(prompt->x + 250, prompt->y + 100), 0xc0c0c0, 8);
  Key("Return");
  EXPECT_EQ(show.WaitExit(10s), 0) << "the typed password did not reach the prompt:\n" << show.Output();
  EXPECT_TRUE(probe->KeysReceived().empty());
}

// After a cancel the first small move only records; a quick one brings the prompt back.
TEST_F(PasswordShow, AfterCancelSmallMoveRecordsQuickMovePrompts) {
  Process& show = StartShow();
  ASSERT_TRUE(OpenPrompt(show)) << show.Output();
  Key("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !Find(show, IsPrompt); }, 3s)) << show.Output();
  EXPECT_TRUE(WaitUntil([&] { return !PointerVisible(); }, 3s)) << "the pointer shows after a cancel";
  MoveBy(1, 1);
  Sleep(500ms);
  EXPECT_FALSE(Find(show, IsPrompt)) << "a small move asked for the password";
  MoveBy(40, 0);
  EXPECT_TRUE(WaitForWindow(show, 5s, IsPrompt)) << "no prompt after a quick move:\n" << show.Output();
  Key("Escape");
}

// A key, then the password typed at once and Return: every key after the first reaches
// the prompt's text box in order, however soon after the first it comes, and the typed
// Return submits. Many trials, each a show of its own; VANTERA_TYPEAHEAD_TRIALS sets how
// many (the default keeps the suite quick).
TEST_F(PasswordShow, KeysTypedAheadReachThePromptInOrder) {
  const char* asked = std::getenv("VANTERA_TYPEAHEAD_TRIALS");
  const int trials = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 30;
  p_ = MakeProduct("acme");
  InstallFile(p_, SolidClip(0x00ff00), "~~flogo.avi");
  WriteSettings(p_, {{"password", kHashedSecret1}, {"backcolor", "800000"}});
  int ended = 0;
  std::string failures;
  for (int i = 0; i < trials; ++i) {
    Process& show = Start(p_, {"/s"});
    // The show takes the keys once it holds the keyboard.
    if (!WaitUntil([&] { return !show.Running() || Grabbed(); }, 10s, 5ms) || !show.Running()) {
      failures += "trial " + std::to_string(i) + ": the show never held the keyboard\n" + show.Output();
      show.Kill();
      continue;
    }
    Key("a");
    Type("Secret1", 12ms);
    Key("Return");
    const auto code = show.WaitExit(8s);
    if (code == 0) {
      ++ended;
    } else {
      failures += "trial " + std::to_string(i) + ": the show " +
                  (code ? "ended with " + std::to_string(*code) : std::string("went on")) + "\n";
      show.Kill();
    }
    // The next show starts on a screen whose keys are nobody's.
    WaitUntil([&] { return !Grabbed(); }, 3s, 5ms);
  }
  std::printf("type-ahead: %d of %d trials ended the show\n", ended, trials);
  RecordProperty("typeahead_trials", std::to_string(trials));
  RecordProperty("typeahead_ended", std::to_string(ended));
  EXPECT_EQ(ended, trials) << failures;
}

// The grab moves from the saver to the prompt and back without a gap: a second client
// that tries to take the keyboard and the pointer all the time never gets either.
TEST_F(PasswordShow, GrabMovesWithoutAGapThroughOpenAndCloseCycles) {
  Process& show = StartShow();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t stealer = ::fork();
  ASSERT_GE(stealer, 0);
  if (stealer == 0) {
    ::close(fds[0]);
    Display* d = XOpenDisplay(DisplayName().c_str());
    if (!d) ::_exit(2);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 4, 4, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(d, w);
    XSync(d, False);
    // Counting starts once the show holds the input: before it is pinned, anyone may
    // take it.
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < 5s;) {
      const bool keyboardFree =
          XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
      if (keyboardFree) XUngrabKeyboard(d, CurrentTime);
      const bool pointerFree = XGrabPointer(d, w, False, 0, GrabModeAsync, GrabModeAsync, None,
                                            None, CurrentTime) == GrabSuccess;
      if (pointerFree) XUngrabPointer(d, CurrentTime);
      if (!keyboardFree && !pointerFree) break;
      XSync(d, False);
      ::usleep(1000);
    }
    long attempts = 0, keyboard = 0, pointer = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    static volatile sig_atomic_t stop = 0;
    ::signal(SIGTERM, [](int) { stop = 1; });
    while (!stop && std::chrono::steady_clock::now() < until) {
      ++attempts;
      if (XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
        ++keyboard;
        XUngrabKeyboard(d, CurrentTime);
      }
      if (XGrabPointer(d, w, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) ==
          GrabSuccess) {
        ++pointer;
        XUngrabPointer(d, CurrentTime);
      }
      XSync(d, False);
    }
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%ld %ld %ld\n", attempts, keyboard, pointer);
    if (::write(fds[1], line, static_cast<size_t>(n)) != n) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);

  constexpr int kCycles = 5;
  int opened = 0, cancelsResent = 0;
  for (int i = 0; i < kCycles; ++i) {
    if (!OpenPrompt(show)) break;
    ++opened;
    if (i % 2 == 0) Key("x");
    // What this counts is the grab, not the keys: a cancel that did not arrive is
    // given again (the keys have a test of their own).
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
      if (attempt > 0) ++cancelsResent;
      Key("Escape");
      closed = WaitUntil([&] { return !Find(show, IsPrompt); }, 1s);
    }
    if (!closed) break;
    Sleep(100ms);
  }
  ::kill(stealer, SIGTERM);
  char buf[96] = {};
  const ssize_t got = ::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(stealer, &status, 0);
  long attempts = 0, keyboard = -1, pointer = -1;
  ASSERT_GT(got, 0) << "the stealer reported nothing";
  ASSERT_EQ(std::sscanf(buf, "%ld %ld %ld", &attempts, &keyboard, &pointer), 3);
  RecordProperty("steal_attempts", std::to_string(attempts));
  RecordProperty("keyboard_steals", std::to_string(keyboard));
  RecordProperty("pointer_steals", std::to_string(pointer));
  std::printf("grab transfer: %d open/close cycles, %ld steal attempts, %ld keyboard and %ld "
              "pointer grabs taken by the other client; %d cancels given again\n",
              opened, attempts, keyboard, pointer, cancelsResent);
  EXPECT_EQ(opened, kCycles) << show.Output();
  EXPECT_GT(attempts, 1000);
  EXPECT_EQ(keyboard, 0);
  EXPECT_EQ(pointer, 0);
  EXPECT_TRUE(show.Running());
}

// The prompt and the notice draw their own frame (a border and a title line): the whole
// frame stands in the middle of the screen, to the pixel, not just the client area.
TEST_F(PasswordShow, PromptAndNoticeAreCentredByTheirWholeFrame) {
  Process& show = StartShow();
  const auto framed = [&](int width, int height) {
    std::optional<WindowInfo> frame;
    WaitUntil([&] {
      for (const auto& w : Windows(&show))
        if (w.width == width + 8 && w.height == height + 26) frame = w;
      return frame.has_value();
    }, 3s);
    return frame;
  };
  const auto expectCentred = [&](const char* what, const WindowInfo& client, int width, int height) {
    const auto frame = framed(width, height);
    ASSERT_TRUE(frame) << what << ": no frame window";
    EXPECT_EQ(frame->x, client.x - 4) << what;
    EXPECT_EQ(frame->y, client.y - 22) << what;
    // Left and right margins, top and bottom margins: equal within the odd pixel.
    EXPECT_NEAR(frame->x, screen.width - (frame->x + frame->width), 1) << what;
    EXPECT_NEAR(frame->y, screen.height - (frame->y + frame->height), 1) << what;
    // On the screen: the frame's black outer line at its top, the show just above it.
    WaitUntil([&] { return ColourDistance(Pixel(frame->x + 40, frame->y), 0x000000) <= 8; }, 3s);
    EXPECT_COLOUR_NEAR(Pixel(frame->x + 40, frame->y), 0x000000, 8) << what;
    EXPECT_GT(ColourDistance(Pixel(frame->x + 40, frame->y - 1), 0x000000), 60) << what;
  };
  const auto prompt = OpenPrompt(show);
  ASSERT_TRUE(prompt) << show.Output();
  expectCentred("prompt", *prompt, kPromptWidth, kPromptHeight);
  Type("nope");
  Key("Return");
  const auto notice = WaitForWindow(show, 5s, IsNotice);
  ASSERT_TRUE(notice) << show.Output();
  expectCentred("notice", *notice, kNoticeWidth, kNoticeHeight);
  Key("Return");
}

// Guessing is slowed down: the first three wrong passwords are announced at once, the
// fourth after 1 s, the fifth after 2 s; the right one then ends the show at once.
TEST_F(PasswordShow, GuessesSlowDownAndTheRightPasswordIsNotDelayed) {
  Process& show = StartShow();
  std::vector<long> waits;
  for (int guess = 0; guess < 5; ++guess) {
    ASSERT_TRUE(OpenPrompt(show)) << "guess " << guess + 1 << "\n" << show.Output();
    Type("wrong" + std::to_string(guess));
    Key("Return");
    // From the prompt's close (the check is done then, however long the hash takes) to
    // the notice.
    ASSERT_TRUE(WaitUntil([&] { return !Find(show, IsPrompt); }, 5s, 10ms));
    const auto checked = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForWindow(show, 5s, IsNotice)) << "guess " << guess + 1 << "\n" << show.Output();
    waits.push_back(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - checked).count());
    Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return !Find(show, IsNotice); }, 3s));
    ASSERT_TRUE(WaitUntil([&] { return !PointerVisible(); }, 3s));
  }
  const long least[] = {0, 0, 0, 1000, 2000};
  for (int i = 0; i < 5; ++i) {
    // The looks at the screen are some 20 ms apart: either end may be seen that late.
    EXPECT_GE(waits[i], least[i] - 100) << "wrong password " << i + 1;
    EXPECT_LT(waits[i], least[i] + 800) << "wrong password " << i + 1;
  }
  std::printf("e2e: waits before the notice, ms: %ld %ld %ld %ld %ld\n", waits[0], waits[1], waits[2], waits[3],
              waits[4]);
  ASSERT_TRUE(OpenPrompt(show)) << show.Output();
  Type("Secret1");
  Key("Return");
  const auto entered = std::chrono::steady_clock::now();
  EXPECT_EQ(show.WaitExit(10s), 0) << show.Output();
  // A sixth wrong one would wait 4 s; the right one ends the show after its check alone.
  EXPECT_LT(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - entered).count(), 3500)
      << "the right password waited";
}

}  // namespace
}  // namespace vantera::e2e
