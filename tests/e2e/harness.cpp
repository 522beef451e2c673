/*
 * Gives each end-to-end test a private folder and X server, runs programs in them, and drives and
 * watches those programs through X. SetUp makes the folder and the server and opens the test's own
 * connection, on which the window, screen, pointer and key helpers then work. A program is forked
 * with a filtered environment, its output goes to a log in the folder, and a Process object reaps
 * it and reads that log back. Results are mostly polled for until a deadline, since the programs
 * draw and exit in their own time. TearDown has a fixed order: read logs and take a screenshot
 * while things still run, then end programs, strays and servers, and remove the folder last.
 */
#include "e2e/harness.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace vantera::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Xlib's default handler ends the whole process on a protocol error. Windows of other clients can
// vanish between being listed and being asked about, so errors are dropped here and callers look
// at the return value of each call instead.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// An unset variable and an empty one look the same to the callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// In a forked child: stdin from /dev/null, stdout and stderr into the log file, opened
// with `extraFlags` (O_APPEND or O_TRUNC).
void RedirectStdio(const std::string& log, int extraFlags) {
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | extraFlags, 0644);
  if (in >= 0) ::dup2(in, 0);
  // dup2 clears close-on-exec on the copies, so they survive the exec. If the log cannot be
  // opened, the child keeps the output it inherited.
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
}

// Runs a program to its end with stdin from /dev/null and output into `logPath`
// ("" discards it). Returns its exit code, or -1 when it could not run.
int RunToEnd(const std::vector<std::string>& argv, const std::string& logPath = "") {
  // The pointers lead into the strings of `argv`, which outlive the fork; exec does not write to
  // them, hence the const_cast.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string log = logPath.empty() ? "/dev/null" : logPath;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Appending lets several runs share one log, as the calls of RunTool do.
    RedirectStdio(log, O_APPEND);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A failed exec arrives as exit code 127, as in a shell; -1 means a failed fork or an end by
  // signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes one path component out of any text. Names of parameterized tests hold a slash, so
// "WindowManager/ChildDialogs" becomes "WindowManager_ChildDialogs"; the cut keeps folder and file
// names short.
std::string Sanitize(std::string s, size_t maxLength) {
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
  if (s.size() > maxLength) s.resize(maxLength);
  return s;
}

// The value becomes part of the names of cached clips, so the same text must give the same number
// in each run and process, which std::hash does not promise. Another constant here would orphan
// the clips already made. The multiplication wraps at 64 bits by the rules for unsigned numbers.
std::uint64_t Fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The last `n` bytes; the dots that mark a cut come on top of `n`.
std::string Tail(const std::string& s, size_t n) { return s.size() <= n ? s : "..." + s.substr(s.size() - n); }

// One channel of a pixel value under a visual's mask, scaled to 0..255.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
  // Without this, a mask with no bit set would keep the loop below from finding its end.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long bits = mask >> shift;
  const unsigned long v = (pixel & mask) >> shift;
  // Dividing by the largest value of the channel stretches narrow channels to the full range:
  // under the mask 0xf800 the shift is 11 and `bits` is 31, so 31 gives 255 and 16 gives 131.
  return static_cast<std::uint32_t>(v * 255 / bits);
}

// Takes ownership of `xi` and destroys it. A null `xi` gives an image without pixels, which the
// callers treat as a failed grab; x and y are kept so that places found in the image can be told
// in screen coordinates.
Image ToImage(Display* dpy, XImage* xi, int x, int y) {
  Image img;
  img.x = x;
  img.y = y;
  if (!xi) return img;
  img.width = xi->width;
  img.height = xi->height;
  img.pixels.resize(static_cast<size_t>(img.width) * img.height);
  // The channel masks come from the display's default screen, also when the picture was taken from
  // another screen, so the screens of a display must share one pixel layout.
  Visual* vis = DefaultVisual(dpy, DefaultScreen(dpy));
  for (int py = 0; py < img.height; ++py)
    for (int px = 0; px < img.width; ++px) {
      const unsigned long p = XGetPixel(xi, px, py);
      img.pixels[static_cast<size_t>(py) * img.width + px] =
          Channel(p, vis->red_mask) << 16 | Channel(p, vis->green_mask) << 8 | Channel(p, vis->blue_mask);
    }
  XDestroyImage(xi);
  return img;
}

// The match is exact and a name not in the table passes unchanged, so the X names themselves
// ("Return", "Alt_L") work as well.
std::string KeyNameAlias(const std::string& name) {
  static const std::map<std::string, std::string> aliases = {
      {"shift", "Shift_L"}, {"ctrl", "Control_L"}, {"control", "Control_L"}, {"alt", "Alt_L"},
      {"enter", "Return"},  {"esc", "Escape"},     {"escape", "Escape"},     {" ", "space"},
  };
  auto it = aliases.find(name);
  return it == aliases.end() ? name : it->second;
}

}  // namespace

// ---------------------------------------------------------------- paths and files

std::string BinaryPath() { return VANTERA_BINARY; }
std::string SourceDir() { return VANTERA_SOURCE_DIR; }
// Beside the binary and not in the test's folder, so clips outlive a test and are shared by tests
// running in parallel.
std::string CacheDir() { return fs::path(BinaryPath()).parent_path().string() + "/e2e-cache"; }

// The show and every process below it.
namespace {
std::vector<pid_t> Tree(pid_t root) {
  std::vector<pid_t> tree = {root};
  // The list grows while it is walked, which adds grandchildren too. It goes by index because
  // push_back may move the elements and break an iterator. A process that has ended has no file to
  // open and adds nothing.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    std::ifstream in("/proc/" + std::to_string(tree[i]) + "/task/" + std::to_string(tree[i]) + "/children");
    for (pid_t child; in >> child;) tree.push_back(child);
  }
  return tree;
}
}  // namespace

// Sums over the process and its descendants that live now. The numbers are totals since each of
// them began, so the use over a span is the difference of two calls, and a child that ends in
// between takes its share out of the second.
Usage UsageOf(pid_t root) {
  Usage u;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const pid_t pid : Tree(root)) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream stat(dir + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the command name in parentheses, which may itself hold spaces and
    // parentheses; only what follows the last one can be split at blanks.
    const auto end = line.rfind(')');
    if (end == std::string::npos) continue;
    // Skips ") ", so the first word read is field 3, which is why the loop counts from 3 up to the
    // user and system times in fields 14 and 15.
    std::istringstream fields(line.substr(end + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoll(f);
      if (i == 15) stime = std::stoll(f);
    }
    // The times are in clock ticks: at 100 ticks a second, 150 user and 50 system ticks add 2
    // seconds.
    u.cpuSeconds += static_cast<double>(utime + stime) / tick;
    DIR* tasks = opendir((dir + "/task").c_str());
    if (!tasks) continue;
    // Switches are counted per thread, so each thread's own status file is read; the one of the
    // process covers its main thread alone.
    while (dirent* t = readdir(tasks)) {
      // "." and ".." turn into 0 here and are passed over.
      if (std::atoi(t->d_name) <= 0) continue;
      std::ifstream status(dir + "/task/" + t->d_name + "/status");
      for (std::string l; std::getline(status, l);)
        if (l.rfind("voluntary_ctxt_switches:", 0) == 0 || l.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
          u.switches += std::stoll(l.substr(l.find(':') + 1));
    }
    closedir(tasks);
  }
  return u;
}

std::string ReadFile(const std::string& path) {
  // Read by the handle, not a stream: a stream throws when a read fails (the /proc files
  // of a process that ends while they are read), and a file that vanished reads as "".
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[65536];
  // Reads until the end instead of asking for the size first, because /proc files report a size of
  // 0. An error ends the loop as the end does and leaves what was read so far.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

// Replaces the whole file. A failure is recorded without ending the test, so the caller goes on.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.good()) ADD_FAILURE() << "cannot write " << path;
}

// stat follows links: a link to nothing counts as missing, and a folder counts as existing.
bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- colours and images

int ColourDistance(std::uint32_t a, std::uint32_t b) {
  // The largest difference of the three channels, not their sum: 0x102030 and 0x12202c differ by
  // 2, 0 and 4, which gives 4. The top byte is ignored.
  int worst = 0;
  for (int shift : {0, 8, 16}) {
    const int d = std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
    worst = std::max(worst, d);
  }
  return worst;
}

// Swaps the red and blue bytes and keeps green: 0x800000 becomes 0x000080, a dark blue. The top
// byte is dropped.
std::uint32_t RgbFromColorRef(std::uint32_t bgr) {
  return (bgr & 0xff) << 16 | (bgr & 0xff00) | (bgr >> 16 & 0xff);
}

// Masking keeps the text at six digits; the value Pixel returns for a failed read therefore prints
// as "#ffffff".
std::string HexRgb(std::uint32_t rgb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xffffff);
  return buf;
}

bool Image::AllNear(std::uint32_t rgb, int tolerance) const {
  for (auto p : pixels)
    if (ColourDistance(p, rgb) > tolerance) return false;
  // An image without pixels is near no colour, so a failed grab cannot pass as a match.
  return !pixels.empty();
}

// One box around every matching pixel, whether they touch or not, in screen coordinates. Right and
// bottom lie one past the last match: in an image grabbed at x = 100, matches in columns 3 and 7
// give left 103 and right 108.
std::optional<Image::Box> Image::FindColour(std::uint32_t rgb, int tolerance) const {
  std::optional<Box> box;
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px) {
      if (ColourDistance(at(px, py), rgb) > tolerance) continue;
      const int sx = x + px, sy = y + py;
      if (!box) {
        box = Box{sx, sy, sx + 1, sy + 1};
      } else {
        box->left = std::min(box->left, sx);
        box->top = std::min(box->top, sy);
        box->right = std::max(box->right, sx + 1);
        box->bottom = std::max(box->bottom, sy + 1);
      }
    }
  return box;
}

bool Image::Save(const std::string& path) const {
  const std::string ppm = path + ".ppm";
  {
    // The inner block closes the stream, so the bytes are in the file before the converter opens
    // it.
    std::ofstream out(ppm, std::ios::binary | std::ios::trunc);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (auto p : pixels) {
      const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
      out.write(rgb, 3);
    }
    if (!out.good()) return false;
  }
  // `convert` picks the format from the extension of `path`. When it fails, the .ppm stays in
  // place and still shows the picture.
  if (RunToEnd({"convert", ppm, path}) == 0) {
    ::unlink(ppm.c_str());
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- processes

Process::~Process() { Kill(); }

// Collects the exit status at most once and keeps it in `result_`. After that the system may hand
// the number to another process, so it must not be waited for again. Returns whether the process
// has ended; without `block`, a waitpid result of 0 means it still runs.
bool Process::Reap(bool block) {
  if (result_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    // An exit code stays positive and a signal becomes its negative number: exit(2) gives 2, an
    // end by SIGTERM gives -15.
    result_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -255;
    return true;
  }
  if (r < 0) {  // not our child any more: nothing to wait for
    result_ = -255;
    return true;
  }
  return false;
}

// Asking also reaps: the first call after the end stores the result, and later calls answer from
// it.
bool Process::Running() { return !Reap(false); }

// Looks before it checks the time, so a timeout of 0 still notices a process that has ended. On
// nullopt the process goes on running; nothing is sent to it.
std::optional<int> Process::WaitExit(Ms timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!Reap(false)) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  return result_;
}

void Process::Signal(int sig) {
  // Once reaped, the number may belong to another process, so nothing is sent any more.
  if (!result_) ::kill(pid_, sig);
}

void Process::Kill() {
  // The whole group: whatever the program started goes too.
  ::kill(-pid_, SIGKILL);
  // The leader may have ended long before its group, which is why the group is signalled in either
  // case and only the leader's own end depends on `result_`. The blocking wait is short, as
  // SIGKILL cannot be caught.
  if (!result_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
}

// Reads the log anew at each call, so a caller can poll it for a line while the program runs and
// still read it after the end.
std::string Process::Output() const { return ReadFile(logPath_); }

// ---------------------------------------------------------------- a second X client

ProbeClient::ProbeClient(const std::string& display, int x, int y, int width, int height) {
  // A connection of its own makes this a separate client to the server: its grabs compete with
  // those of the program under test, and its window goes when it disconnects.
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) {
    ADD_FAILURE() << "probe: cannot open display " << display;
    return;
  }
  const int scr = DefaultScreen(dpy_);
  window_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, scr), x, y, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, BlackPixel(dpy_, scr), WhitePixel(dpy_, scr));
  // Chosen before the window is mapped, so no event from its first appearance is missed;
  // KeysReceived depends on the key presses.
  XSelectInput(dpy_, window_, KeyPressMask | FocusChangeMask | StructureNotifyMask);
  XStoreName(dpy_, window_, "probe");
  XMapWindow(dpy_, window_);
  XSync(dpy_, False);
}

ProbeClient::~ProbeClient() {
  // The server then destroys the window and drops the client's grabs, which is how a test makes a
  // host window disappear.
  if (dpy_) XCloseDisplay(dpy_);
}

void ProbeClient::TakeFocus() {
  if (!dpy_) return;
  // The window must be viewable by now. Otherwise the server refuses with an error, which is
  // swallowed, and the focus stays where it was; HasFocus tells the outcome.
  XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
  XSync(dpy_, False);
}

// Both grabs are tried even when the first fails. After a false result one of them may still be
// held, until ReleaseInput or the end of the connection.
bool ProbeClient::GrabInput() {
  if (!dpy_) return false;
  const bool keyboard = XGrabKeyboard(dpy_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  const bool pointer = XGrabPointer(dpy_, window_, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                    CurrentTime) == GrabSuccess;
  XSync(dpy_, False);
  return keyboard && pointer;
}

void ProbeClient::ReleaseInput() {
  if (!dpy_) return;
  XUngrabKeyboard(dpy_, CurrentTime);
  XUngrabPointer(dpy_, CurrentTime);
  XSync(dpy_, False);
}

bool ProbeClient::HasFocus() {
  if (!dpy_) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  return focus == window_;
}

// Returns all key names since the window was opened, not just the new ones. The sync first brings
// over what the server has already sent; other events are thrown away.
std::vector<std::string> ProbeClient::KeysReceived() {
  if (!dpy_) return keys_;
  XSync(dpy_, False);
  while (XPending(dpy_)) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    if (ev.type != KeyPress) continue;
    // Shift selects the second symbol of the key, so Shift with the "a" key reads as "A"; other
    // modifiers do not change the name.
    const KeySym sym = XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(ev.xkey.keycode), 0,
                                          (ev.xkey.state & ShiftMask) ? 1 : 0);
    const char* name = XKeysymToString(sym);
    keys_.push_back(name ? name : "?");
  }
  return keys_;
}

// ---------------------------------------------------------------- the fixture

void E2eTest::SetUp() {
  XSetErrorHandler(IgnoreXErrors);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string tag = Sanitize(std::string(info->test_suite_name()) + "." + info->name(), 40);
  std::string tmp = Env("TMPDIR").empty() ? "/tmp" : Env("TMPDIR");
  std::string tmpl = tmp + "/vantera-e2e-" + tag + "-XXXXXX";
  // mkdtemp writes the unique name over the X's in `tmpl` itself, so the string is the real path
  // afterwards.
  if (!::mkdtemp(tmpl.data())) FAIL() << "cannot make a folder under " << tmp;
  // Set once the folder exists. TearDown and KillStrays take an empty `root_` to mean there is
  // nothing to look for or remove.
  root_ = tmpl;
  home_ = root_ + "/home";
  runtime_ = root_ + "/runtime";
  windir_ = root_ + "/windows";
  bin_ = root_ + "/bin";
  // The runtime folder is made apart from these, as it must be open to its owner alone.
  for (const auto& d : {home_, windir_, bin_, root_ + "/logs"}) fs::create_directories(d);
  ::mkdir(runtime_.c_str(), 0700);
  StartXvfb();
  // A fatal failure here skips the test's body, while TearDown still runs and cleans up.
  if (!dpy_) FAIL() << "Xvfb did not start; see " << root_ << "/xvfb.log:\n" << ReadFile(root_ + "/xvfb.log");
}

std::string E2eTest::StartServer(const std::vector<std::string>& argvS, const std::string& log,
                                 const std::map<std::string, std::string>& env) {
  int fds[2];
  // The server picks a free display number itself and writes it to descriptor 3, so tests in
  // parallel do not fight over one. Close-on-exec keeps both ends of the pipe out of the other
  // programs started meanwhile.
  if (::pipe2(fds, O_CLOEXEC) != 0) return "";
  std::vector<char*> argv;
  for (const auto& a : argvS) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers a parent that dies from now on. If it died before prctl, the child
    // already has another parent and must leave by itself.
    if (::getppid() != parent) ::_exit(1);
    ::setpgid(0, 0);
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the server
    // would start without its descriptor; the flag is cleared by hand in that case.
    if (fds[1] == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else {
      ::dup2(fds[1], 3);
    }
    RedirectStdio(log, O_TRUNC);
    // Changes the child's environment alone, as this runs after the fork.
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return "";
  }
  // Noted before the wait, so a server that never answers is still stopped at the end.
  servers_.push_back(pid);
  // The server writes its display number once it takes connections.
  std::string number;
  const auto deadline = Clock::now() + 20s;
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd pfd{fds[0], POLLIN, 0};
    // A short poll returns often enough for the deadline to be checked.
    if (::poll(&pfd, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // End of file: the server is gone. It can be seen because the parent closed its own copy of
    // the writing end above.
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // A number counts as complete only with its line end: "12" may arrive as "1" first. With it, the
  // result is ":12".
  if (number.find('\n') == std::string::npos) return "";
  number.resize(number.find('\n'));
  return ":" + number;
}

// Heads are laid out on the host this far apart, room for each to grow.
constexpr int kHeadSlot = 1100;

// With fewer than two heads a single Xvfb is enough. With more, an Xvfb serves as host for a
// nested Xephyr that shows one window per head. On any failure `dpy_` stays null, which SetUp
// reports.
void E2eTest::StartXvfb() {
  const std::string log = root_ + "/xvfb.log";
  if (heads.size() < 2) {
    const std::string size =
        std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x" + std::to_string(screen.depth);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3"};
    for (int i = 0; i < std::max(1, xScreens); ++i) argv.insert(argv.end(), {"-screen", std::to_string(i), size});
    // Without -noreset the server would start afresh when its last client leaves and lose what was
    // set on the root window.
    argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
    displayName_ = StartServer(argv, log, {});
  } else {
    // Two heads give a host of 2200x900.
    const std::string hostSize = std::to_string(kHeadSlot * static_cast<int>(heads.size())) + "x900x24";
    const std::string host =
        StartServer({"Xvfb", "-displayfd", "3", "-screen", "0", hostSize, "-nolisten", "tcp", "-noreset"}, log, {});
    // The connection to the host stays open for GrabHead, which reads the heads' windows there.
    if (host.empty() || !(host_ = XOpenDisplay(host.c_str()))) return;
    std::vector<std::string> argv = {"Xephyr", "-displayfd", "3"};
    // Joins the heads into one X screen; without it each head is an X screen of its own.
    if (!headsAsScreens) argv.push_back("+xinerama");
    for (size_t i = 0; i < heads.size(); ++i) {
      argv.push_back("-screen");
      // The second head at 800x600 reads "800x600+1100+0".
      argv.push_back(std::to_string(heads[i].width) + "x" + std::to_string(heads[i].height) + "+" +
                     std::to_string(kHeadSlot * static_cast<int>(i)) + "+0");
    }
    argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
    displayName_ = StartServer(argv, root_ + "/xephyr.log", {{"DISPLAY", host}});
  }
  if (displayName_.empty()) return;
  dpy_ = XOpenDisplay(displayName_.c_str());
  if (!dpy_) return;
  const Window root = DefaultRootWindow(dpy_);
  // The desktop gets a colour of its own, so a test can tell it from a window's black.
  XColor desk{};
  // X colours have 16 bits a channel, and 257 maps 0xff exactly to 0xffff.
  desk.red = static_cast<unsigned short>((kDesktopColour >> 16 & 0xff) * 257);
  desk.green = static_cast<unsigned short>((kDesktopColour >> 8 & 0xff) * 257);
  desk.blue = static_cast<unsigned short>((kDesktopColour & 0xff) * 257);
  for (int scr = 0; scr < ScreenCount(dpy_); ++scr) {
    XColor c = desk;
    // XAllocColor writes the pixel value and the colour it really got into its argument, so each
    // screen starts from a fresh copy.
    if (XAllocColor(dpy_, DefaultColormap(dpy_, scr), &c)) {
      XSetWindowBackground(dpy_, RootWindow(dpy_, scr), c.pixel);
      // A new background shows only where the window is painted again, hence the clearing.
      XClearWindow(dpy_, RootWindow(dpy_, scr));
    }
  }
  // From here on the server reports windows mapped on this root. It has to come before any program
  // starts, or MappedSinceStart would miss its first windows.
  XSelectInput(dpy_, root, SubstructureNotifyMask);
  XSync(dpy_, False);
}

namespace {
// The first report of a sanitizer in a program's output: a memory fault, a leak or
// undefined behaviour. A deadly signal is left out: the tests send some on purpose (a
// video process killed by SIGSEGV), and a real crash shows in what the test checks.
std::string SanitizerReport(const std::string& out) {
  constexpr std::string_view kAsan = "ERROR: AddressSanitizer: ";
  // Goes on past a deadly signal, since the log may hold a further report after it.
  for (std::size_t at = out.find(kAsan); at != std::string::npos; at = out.find(kAsan, at + 1)) {
    // The word behind the prefix names the kind, as in "heap-use-after-free on address". When the
    // text ends right there, substr cuts the too large count to what is left.
    const std::string what = out.substr(at + kAsan.size(), out.find_first_of(" \n", at + kAsan.size()) - at - kAsan.size());
    if (what != "SEGV" && what != "BUS" && what != "FPE" && what != "ILL" && what != "ABRT")
      return std::string(kAsan) + what;
  }
  for (const char* report : {"ERROR: LeakSanitizer", ": runtime error: "})
    if (out.find(report) != std::string::npos) return report;
  return {};
}
}  // namespace

void E2eTest::TearDown() {
  // In a sanitizer build (scripts/test --sanitize) a fault, a leak or undefined behaviour
  // of a started program fails the test, also when the test never waited for its end.
  for (const auto& p : processes_)
    if (const std::string report = SanitizerReport(p->Output()); !report.empty())
      ADD_FAILURE() << "pid " << p->pid() << " reported \"" << report << "\"";
  // Asked after the sanitizer check, so a report found there also keeps the folder and takes the
  // screenshot.
  const bool failed = HasFailure();
  const bool keep = failed || Env("VANTERA_E2E_KEEP") == "1";
  if (failed && dpy_) {
    // Needs the server and the programs still alive, so it comes before anything is ended.
    const std::string shot = Screenshot("failure");
    std::fprintf(stderr, "e2e: screenshot at failure: %s\n", shot.c_str());
    for (const auto& p : processes_)
      std::fprintf(stderr, "e2e: output of pid %d:\n%s\n", static_cast<int>(p->pid()),
                   Tail(p->Output(), 3000).c_str());
  }
  for (auto& p : processes_) p->Kill();
  processes_.clear();
  // After the known processes and before the servers, so no stray is left when its display goes.
  KillStrays();
  StopServers();
  if (root_.empty()) return;
  if (keep) {
    std::fprintf(stderr, "e2e: kept %s\n", root_.c_str());
  } else {
    // With an error code a file that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

std::string E2eTest::StartBus() {
  // --nofork keeps the bus a child of the test, so it is ended like any other program; the address
  // goes to its standard output and so into the log.
  Process& bus = StartProgram("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
  std::string address;
  WaitUntil([&] {
    const std::string out = bus.Output();
    const auto at = out.find("unix:");
    // Waits for the line end too, so an address written only in part is not taken. If none comes
    // in 5 seconds, the result is empty.
    if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
    address = out.substr(at, out.find('\n', at) - at);
    return true;
  }, 5s);
  return address;
}

// Programs that outlived the test's own processes (a show the idle watcher started, which
// runs detached, a script's children) are found by the test's folder in their command
// line or environment: left running, they would count as shows of the next test that
// gets the same display number.
void E2eTest::KillStrays() {
  // An empty string is found in any text, so without this check every process that can be read
  // would match.
  if (root_.empty()) return;
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(proc)) {
    // Entries that are not processes turn into 0 and are passed over.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || pid == self) continue;
    const std::string folder = std::string("/proc/") + e->d_name;
    // Environment puts the folder into HOME, WINDIR and XDG_RUNTIME_DIR, which children inherit,
    // so even a detached one is recognised. A process whose files cannot be read gives "" and does
    // not match.
    if (ReadFile(folder + "/cmdline").find(root_) != std::string::npos ||
        ReadFile(folder + "/environ").find(root_) != std::string::npos)
      ::kill(pid, SIGKILL);
  }
  ::closedir(proc);
}

void E2eTest::StopServers() {
  // The connections are closed before their servers go: Xlib ends the process when it uses a
  // connection whose server has vanished.
  for (Display** d : {&dpy_, &host_})
    if (*d) {
      XCloseDisplay(*d);
      *d = nullptr;
    }
  // The nested server first, then the one that shows it.
  for (auto it = servers_.rbegin(); it != servers_.rend(); ++it) {
    const pid_t pid = *it;
    ::kill(pid, SIGTERM);
    // SIGTERM lets the server remove its lock and socket; one that does not end within 3 seconds
    // is killed.
    const auto deadline = Clock::now() + 3s;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  servers_.clear();
}

// ---------------------------------------------------------------- products and files

Product E2eTest::MakeProduct(const std::string& name, bool makeDataDir) {
  // A product is a link under its own name to the one program binary, with a data folder of the
  // same name in the test's Windows folder.
  Product p;
  p.name = name;
  p.exe = bin_ + "/" + name + ".scr";
  p.dataDir = windir_ + "/" + name;
  if (makeDataDir) fs::create_directories(p.dataDir);
  std::error_code ec;
  // create_symlink fails on an existing name, so an earlier link goes first and a name can be made
  // twice.
  fs::remove(p.exe, ec);
  fs::create_symlink(BinaryPath(), p.exe, ec);
  if (ec) ADD_FAILURE() << "cannot link " << p.exe << ": " << ec.message();
  return p;
}

void E2eTest::InstallFile(const Product& p, const std::string& source, const std::string& asName) {
  std::error_code ec;
  fs::copy_file(source, p.File(asName), fs::copy_options::overwrite_existing, ec);
  // When MakeClip has failed, `source` is empty and this reports a second failure after ffmpeg's
  // own.
  if (ec) ADD_FAILURE() << "cannot copy " << source << " to " << p.File(asName) << ": " << ec.message();
}

void E2eTest::WriteSettings(const Product& p, const std::vector<std::pair<std::string, std::string>>& keys) {
  // The keys are written in the order given, duplicates included, each line ending in CR LF.
  std::string text = "[settings]\r\n";
  for (const auto& [k, v] : keys) text += k + "=" + v + "\r\n";
  WriteSettingsText(p, text);
}

// Writes the bytes exactly as given; no section or line end is added.
void E2eTest::WriteSettingsText(const Product& p, const std::string& bytes) { WriteFile(p.SettingsPath(), bytes); }

// ---------------------------------------------------------------- clips

std::string E2eTest::MakeClip(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
  // The clip's name carries a hash of the ffmpeg arguments, so changed arguments lead to a new
  // file and equal ones to the cached clip.
  std::string joined;
  // The separator keeps {"a", "bc"} and {"ab", "c"} from joining to the same text.
  for (const auto& a : ffmpegArgs) joined += a + '\x1f';
  const fs::path named(name);
  char hash[20];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(joined)));
  const std::string dir = CacheDir();
  const std::string stem = named.stem().string() + "-" + hash;
  const std::string path = dir + "/" + stem + named.extension().string();
  // Needs no lock: a clip gets this name by a rename after ffmpeg has finished, so what is found
  // here is complete.
  if (FileExists(path)) return path;

  std::error_code ec;
  fs::create_directories(dir, ec);
  // One maker at a time across parallel tests; the others find the file made.
  const int lock = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  std::string result = path;
  // Asked again under the lock, because another test may have made the clip while this one waited.
  if (!FileExists(path)) {
    // The extension stays last, since ffmpeg picks the container from it. The process number keeps
    // two makers apart even when the lock file could not be opened.
    const std::string tmp = dir + "/" + stem + ".tmp" + std::to_string(::getpid()) + named.extension().string();
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    argv.push_back(tmp);
    const std::string log = dir + "/" + stem + ".log";
    if (RunToEnd(argv, log) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0) {
      ::unlink(log.c_str());
    } else {
      ::unlink(tmp.c_str());
      ADD_FAILURE() << "ffmpeg could not make " << name << ":\n" << ReadFile(log);
      result.clear();
    }
  }
  // Closing the descriptor releases the lock.
  if (lock >= 0) ::close(lock);
  return result;
}

std::string E2eTest::SolidClip(std::uint32_t rgb, int width, int height, double seconds, bool withSound) {
  char colour[16];
  std::snprintf(colour, sizeof colour, "0x%06x", rgb & 0xffffff);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string secs = std::to_string(seconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=" + std::string(colour) + ":s=" + size + ":r=15:d=" + secs};
  if (withSound) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=" + secs});
  }
  // The compression is lossy, so the picture is near the colour asked for, not equal to it;
  // compare with a tolerance.
  args.insert(args.end(), {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"});
  if (withSound) args.insert(args.end(), {"-c:a", "pcm_s16le"});
  // `colour + 2` leaves out the "0x". The length is not in the visible name, but it is among the
  // arguments and so in the hash.
  return MakeClip("solid-" + std::string(colour + 2) + "-" + size + (withSound ? "-sound" : "") + ".avi", args);
}

std::string E2eTest::PatternClip(int width, int height, double seconds) {
  // A moving test picture with a tone; unlike SolidClip this one has sound in every case.
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string secs = std::to_string(seconds);
  return MakeClip("pattern-" + size + ".avi",
                  {"-f", "lavfi", "-i", "testsrc=s=" + size + ":r=15:d=" + secs, "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=22050:duration=" + secs, "-c:v", "mjpeg", "-q:v", "3",
                   "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"});
}

// ---------------------------------------------------------------- processes

std::map<std::string, std::string> E2eTest::Environment(const StartOptions& opts) const {
  // Built in layers, later ones winning: the inherited variables that pass the filter, the
  // fixture's own, those of `opts.env`, and last the removals. A name in both `env` and `unsetEnv`
  // ends up unset.
  std::map<std::string, std::string> env;
  static const std::vector<std::string> dropped = {"DISPLAY", "WAYLAND_DISPLAY", "HOME", "WINDIR",
                                                   "QT_QPA_PLATFORM", "SESSION_MANAGER",
                                                   "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"};
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = entry.substr(0, eq);
    // The user's session and the program's own settings never leak into a test.
    if (key.rfind("XDG_", 0) == 0 || key.rfind("VANTERA_", 0) == 0) continue;
    if (std::find(dropped.begin(), dropped.end(), key) != dropped.end()) continue;
    env[key] = entry.substr(eq + 1);
  }
  env["DISPLAY"] = displayName_;
  env["HOME"] = home_;
  env["XDG_RUNTIME_DIR"] = runtime_;
  env["WINDIR"] = windir_;
  env["QT_QPA_PLATFORM"] = "xcb";
  // No session bus: without this the bus library starts one for the test's display,
  // which outlives the test (a test that needs a bus gives its own).
  env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
  for (const auto& [k, v] : opts.env) env[k] = v;
  for (const auto& k : opts.unsetEnv) env.erase(k);
  return env;
}

Process& E2eTest::Start(const Product& p, const std::vector<std::string>& args, const StartOptions& opts) {
  // Runs the product through its link, so the path and, unless replaced, argv[0] carry the
  // product's name and not the binary's.
  return StartProgram(p.exe, args, opts);
}

Process& E2eTest::StartProgram(const std::string& path, const std::vector<std::string>& args,
                               const StartOptions& opts) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> argvS = {opts.argv0.empty() ? path : opts.argv0};
  argvS.insert(argvS.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The arrays point into these strings, so `argvS` and `envS` must not change once the pointers
  // are taken.
  for (auto& a : argvS) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envS;
  for (const auto& [k, v] : Environment(opts)) envS.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envS) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = opts.cwd.empty() ? root_ : opts.cwd;
  char number[16];
  // The running number gives each start its own log, also when the same program is started twice:
  // "01-acme.scr.log", "02-acme.scr.log".
  std::snprintf(number, sizeof number, "%02d", ++started_);
  const std::string log = root_ + "/logs/" + number + "-" + Sanitize(fs::path(path).filename().string(), 40) + ".log";

  int errPipe[2];
  // Tells the parent whether the exec worked. Close-on-exec shuts the pipe on success, so the
  // parent reads nothing; on failure the child writes its errno into it.
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    RedirectStdio(log, O_TRUNC);
    int err = 0;
    // An error here is not ETXTBSY, so the loop below is skipped and the error goes straight to
    // the parent.
    if (::chdir(cwd.c_str()) != 0) err = errno;
    // A program just written may still be open for writing somewhere ("text file
    // busy") for a moment: try again briefly.
    for (int tries = 0; !err || (err == ETXTBSY && tries < 20); ++tries) {
      ::execve(path.c_str(), argv.data(), envp.data());
      err = errno;
      // Up to 20 tries 50 ms apart, about one second in all.
      if (err == ETXTBSY) ::usleep(50000);
    }
    [[maybe_unused]] auto n = ::write(errPipe[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(errPipe[1]);
  if (pid < 0) {
    ::close(errPipe[0]);
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    processes_.push_back(std::make_unique<Process>(-1, log));
    return *processes_.back();
  }
  ::setpgid(pid, pid);
  int err = 0;
  ssize_t n;
  do {
    // Blocks until the exec has happened or failed, so on return the program is in its own process
    // group and can be signalled.
    n = ::read(errPipe[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(errPipe[0]);
  // A failed start still returns a Process; its exit code is 127.
  if (n == static_cast<ssize_t>(sizeof err)) ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(err);
  // Each Process lives in its own allocation, so references handed out earlier stay valid when the
  // list grows.
  processes_.push_back(std::make_unique<Process>(pid, log));
  return *processes_.back();
}

// ---------------------------------------------------------------- windows

std::vector<WindowInfo> E2eTest::Windows(const Process* p) {
  // Looks at the direct children of the root window, from the bottom of the stack to the top.
  // Under a window manager that puts windows into frames these are the frames, not the program's
  // windows.
  std::vector<WindowInfo> found;
  if (!dpy_) return found;
  DrainEvents();
  Window rootReturn = 0, parentReturn = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &rootReturn, &parentReturn, &children, &count)) return found;
  const Atom pidAtom = XInternAtom(dpy_, "_NET_WM_PID", False);
  const Atom nameAtom = XInternAtom(dpy_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    WindowInfo w;
    w.id = children[i];
    w.x = attrs.x;
    w.y = attrs.y;
    // X gives the size without the border, which lies on both sides.
    w.width = attrs.width + 2 * attrs.border_width;
    w.height = attrs.height + 2 * attrs.border_width;
    w.overrideRedirect = attrs.override_redirect;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      // Xlib hands out 32-bit items as unsigned long, whatever the size of that type, so they must
      // be read through it.
      if (items == 1 && format == 32) w.pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    data = nullptr;
    if (XGetWindowProperty(dpy_, children[i], nameAtom, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      w.title.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    } else {
      // No UTF-8 title: the older WM_NAME is used instead.
      char* name = nullptr;
      if (XFetchName(dpy_, children[i], &name) && name) {
        w.title = name;
        XFree(name);
      }
    }
    if (p && w.pid != p->pid()) continue;
    found.push_back(w);
  }
  if (children) XFree(children);
  return found;
}

std::optional<WindowInfo> E2eTest::WaitForWindow(Process& p, Ms timeout,
                                                 const std::function<bool(const WindowInfo&)>& pred) {
  // Empty after a timeout and also when the process ended first. The condition is true in both
  // good and bad endings, so `result` tells them apart, not WaitUntil.
  std::optional<WindowInfo> result;
  WaitUntil(
      [&] {
        for (const auto& w : Windows(&p))
          if (!pred || pred(w)) {
            result = w;
            return true;
          }
        // A process that has ended shows nothing more.
        return !p.Running();
      },
      timeout);
  return result;
}

void E2eTest::DrainEvents() {
  if (!dpy_) return;
  XSync(dpy_, False);
  while (XPending(dpy_)) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    // Keeps the ids of mapped top-level windows and drops other events. A window mapped twice is
    // listed twice.
    if (ev.type == MapNotify && ev.xmap.event == DefaultRootWindow(dpy_)) mapped_.push_back(ev.xmap.window);
  }
}

std::vector<unsigned long> E2eTest::MappedSinceStart() {
  // Also holds windows that are gone by now, so a test can notice one that showed only briefly
  // between two looks at the screen.
  DrainEvents();
  return mapped_;
}

unsigned long E2eTest::ClientOf(unsigned long windowId) const {
  // Every client gets the same mask for its ids; the bits above it name the client.
  const unsigned long mask = dpy_ ? xcb_get_setup(XGetXCBConnection(dpy_))->resource_id_mask : 0x1fffff;
  // With the mask 0x1fffff the window 0x600007 gives 0x600000. Two windows with the same result
  // belong to the same connection.
  return windowId & ~mask;
}

bool E2eTest::WaitUntil(const std::function<bool()>& condition, Ms timeout, Ms poll) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the time is checked, so it runs at least once, and once more after the last
    // pause. A slow condition can stretch the wait past the timeout.
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
}

void E2eTest::Sleep(Ms d) { std::this_thread::sleep_for(d); }

// ---------------------------------------------------------------- screen

std::uint32_t E2eTest::Pixel(int x, int y) {
  const Image img = Grab(x, y, 1, 1);
  // The value for a failed read has its top byte set, which no grabbed pixel has. ColourDistance
  // ignores that byte and would take it for white.
  return img.pixels.empty() ? 0xffffffffu : img.pixels[0];
}

Image E2eTest::Grab(int x, int y, int width, int height) {
  if (!dpy_) return {};
  XSync(dpy_, False);
  // The root window's picture includes the windows lying on it. The rectangle must lie within the
  // screen, or the server refuses and the result has no pixels.
  XImage* xi = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(width),
                         static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!xi) ADD_FAILURE() << "cannot read the screen at " << x << "," << y << " " << width << "x" << height;
  return ToImage(dpy_, xi, x, y);
}

Image E2eTest::GrabScreen() {
  if (!dpy_) return {};
  const int scr = DefaultScreen(dpy_);
  return Grab(0, 0, DisplayWidth(dpy_, scr), DisplayHeight(dpy_, scr));
}

Image E2eTest::GrabXScreen(int number) {
  if (!dpy_ || number < 0 || number >= ScreenCount(dpy_)) {
    ADD_FAILURE() << "GrabXScreen: no X screen " << number;
    return {};
  }
  XSync(dpy_, False);
  XImage* xi = XGetImage(dpy_, RootWindow(dpy_, number), 0, 0, static_cast<unsigned>(DisplayWidth(dpy_, number)),
                         static_cast<unsigned>(DisplayHeight(dpy_, number)), AllPlanes, ZPixmap);
  if (!xi) ADD_FAILURE() << "cannot read X screen " << number;
  // Coordinates count from this screen's own corner, also for screens after the first.
  return ToImage(dpy_, xi, 0, 0);
}

Image E2eTest::GrabHead(int head) {
  if (!host_) {
    ADD_FAILURE() << "GrabHead: this test has no heads";
    return {};
  }
  // The host window of head N is titled "Xephyr on :D.N (...)".
  const std::string tag = "." + std::to_string(head) + " (";
  Window rootReturn = 0, parentReturn = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XSync(host_, False);
  Image img;
  if (!XQueryTree(host_, DefaultRootWindow(host_), &rootReturn, &parentReturn, &children, &count)) return img;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (!XFetchName(host_, children[i], &name) || !name) continue;
    // The dot and the " (" around the number keep head 1 from matching a title with ".11 (".
    const bool match = std::string(name).find(tag) != std::string::npos;
    XFree(name);
    XWindowAttributes attrs;
    if (!match || !XGetWindowAttributes(host_, children[i], &attrs)) continue;
    // Read from the host's window, so the picture starts at 0,0 for each head, wherever it lies on
    // the host.
    img = ToImage(host_, XGetImage(host_, children[i], 0, 0, static_cast<unsigned>(attrs.width),
                                   static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap),
                  0, 0);
    break;
  }
  if (children) XFree(children);
  if (img.pixels.empty()) ADD_FAILURE() << "GrabHead: no picture of head " << head;
  return img;
}

int E2eTest::RunTool(const std::vector<std::string>& argv) {
  // Only DISPLAY is set; otherwise the tool runs in the environment of the test process, not in
  // the filtered one that started programs get.
  std::vector<std::string> withDisplay = {"env", "DISPLAY=" + displayName_};
  withDisplay.insert(withDisplay.end(), argv.begin(), argv.end());
  return RunToEnd(withDisplay, root_ + "/logs/tools.log");
}

std::string E2eTest::Screenshot(const std::string& name) {
  const std::string path = root_ + "/" + Sanitize(name, 60) + ".png";
  // The path is returned even if saving fails; a picture that could not be converted then lies
  // beside it as .ppm.
  GrabScreen().Save(path);
  return path;
}

// ---------------------------------------------------------------- pointer

std::pair<int, int> E2eTest::PointerPosition() {
  if (!dpy_) return {-1, -1};
  Window rootReturn = 0, child = 0;
  int rx = -1, ry = -1, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(dpy_, DefaultRootWindow(dpy_), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
  // Relative to the root of the screen the pointer is on; -1,-1 without a display.
  return {rx, ry};
}

// A program hides the pointer by giving it an empty image, so it counts as visible when any pixel
// of the current cursor has some opacity.
bool E2eTest::PointerVisible() {
  if (!dpy_) return false;
  int event = 0, error = 0;
  if (!XFixesQueryExtension(dpy_, &event, &error)) {
    ADD_FAILURE() << "the X server has no XFIXES";
    return true;
  }
  XFixesCursorImage* cursor = XFixesGetCursorImage(dpy_);
  if (!cursor) return true;
  bool visible = false;
  for (size_t i = 0; i < static_cast<size_t>(cursor->width) * cursor->height && !visible; ++i)
    visible = (cursor->pixels[i] >> 24 & 0xff) != 0;
  XFree(cursor);
  return visible;
}

// Finds out by trying: a grab that succeeds shows that nobody held one and is given back at once.
// Only the two answers that name a grab by another client count; this includes one held by a
// ProbeClient.
bool E2eTest::Grabbed(bool pointer) {
  if (!dpy_) return false;
  const Window root = DefaultRootWindow(dpy_);
  const int status = pointer ? XGrabPointer(dpy_, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime)
                             : XGrabKeyboard(dpy_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) {
    if (pointer) XUngrabPointer(dpy_, CurrentTime);
    else XUngrabKeyboard(dpy_, CurrentTime);
  }
  XSync(dpy_, False);
  return status == AlreadyGrabbed || status == GrabFrozen;
}

// ---------------------------------------------------------------- input

unsigned E2eTest::KeycodeFor(const std::string& keyName) {
  // No key has the code 0, so KeyDown and KeyUp take it as "send nothing".
  if (!dpy_) return 0;
  const std::string name = KeyNameAlias(keyName);
  const KeySym sym = XStringToKeysym(name.c_str());
  if (sym == NoSymbol) {
    ADD_FAILURE() << "no key named " << keyName;
    return 0;
  }
  // The code names the key, not the symbol: "A" and "a" are the same key, and Shift must be
  // pressed separately. Type does this itself.
  const KeyCode code = XKeysymToKeycode(dpy_, sym);
  if (code == 0) ADD_FAILURE() << "no key on the keyboard for " << keyName;
  return code;
}

void E2eTest::KeyDown(const std::string& keyName) {
  if (const unsigned code = KeycodeFor(keyName)) {
    // The key stays down until KeyUp sends its release, which is how a modifier is held across
    // other keys.
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XSync(dpy_, False);
  }
}

void E2eTest::KeyUp(const std::string& keyName) {
  if (const unsigned code = KeycodeFor(keyName)) {
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
  }
}

void E2eTest::Key(const std::string& keyName) {
  KeyDown(keyName);
  KeyUp(keyName);
}

void E2eTest::Type(const std::string& text, Ms delay) {
  if (!dpy_) return;
  bool first = true;
  for (unsigned char c : text) {
    // The pause falls between characters, not before the first.
    if (!first && delay > 0ms) Sleep(delay);
    first = false;
    // For printable ASCII the key symbol has the same number as the character, so 'A' is 0x41 in
    // both.
    KeySym sym = c == '\n' ? XK_Return : c == '\t' ? XK_Tab : static_cast<KeySym>(c);
    if (c != '\n' && c != '\t' && (c < 0x20 || c > 0x7e)) {
      ADD_FAILURE() << "Type: only printable ASCII, not byte " << static_cast<int>(c);
      continue;
    }
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    if (code == 0) {
      ADD_FAILURE() << "Type: no key for '" << c << "'";
      continue;
    }
    // Shift is needed when the symbol is on the key's second level and not on its first: true for
    // 'A', false for 'a'.
    const bool shifted = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy_, code, 0, 1) == sym;
    const KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(dpy_, shift, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(dpy_, shift, False, CurrentTime);
    XSync(dpy_, False);
  }
}

void E2eTest::ButtonDown(int button) {
  if (!dpy_) return;
  XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), True, CurrentTime);
  XSync(dpy_, False);
}

void E2eTest::ButtonUp(int button) {
  if (!dpy_) return;
  XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), False, CurrentTime);
  XSync(dpy_, False);
}

void E2eTest::Click(int button) {
  // Clicks where the pointer is now; move it there first.
  ButtonDown(button);
  ButtonUp(button);
}

void E2eTest::MoveTo(int x, int y) {
  if (!dpy_) return;
  // Absolute coordinates on the display's default screen.
  XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
  XSync(dpy_, False);
}

void E2eTest::MoveBy(int dx, int dy) {
  if (!dpy_) return;
  XTestFakeRelativeMotionEvent(dpy_, dx, dy, CurrentTime);
  XSync(dpy_, False);
}

std::unique_ptr<ProbeClient> E2eTest::OpenProbe(int x, int y, int width, int height) {
  // The caller owns the client; dropping the pointer closes its connection and removes its window.
  return std::make_unique<ProbeClient>(displayName_, x, y, width, height);
}

}  // namespace vantera::e2e
