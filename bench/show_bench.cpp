// The show as a user sees it, against a plain player and against its design, under a
// private 1920x1080 X server. It looks only at the screen and at /proc, so it measures
// any build of the program (--binary PATH).
//
//   pace     A solid green clip (160x120, 640x480, 1280x720 at its own size) floating on a
//            red screen at "floatspeed" 1, 2, 4, 9, 20 and 99: its position is sampled on the
//            screen every --sample-ms (one row and one column through the clip, grabbed
//            through shared memory). Figures: the pace along each axis between bounces
//            against the designed 1000 / (floatspeed + 1) px/s; the longest stand-still
//            (time between two position changes) and the coefficient of variation of the
//            movement per sample (as a ratio to an ideal mover's, sampled at the same
//            instants), each against those of a reference window moved exactly as designed
//            once per refresh at the same floatspeed.
//   load     A floating show (patterns in a green frame, 320x240 to 1920x1080 at 15 and
//            25 fps, "floatspeed" 2 and 99) against the stand-alone player (its X11 output,
//            and its default output for information) showing the same clip still in a
//            window of the clip's size: CPU seconds per 10 s of the show's process
//            tree (the show and every process below it, with those reaped inside the
//            tree and those orphaned: this program is their subreaper) plus the X
//            server, and context switches per second of all threads of that tree. A
//            still show is measured too, for information.
//   latency  Start to the first video frame on the screen (the clip's colour at the
//            screen's centre) against the player started the same way; a key press to
//            every process of the show gone (the show and all its descendants; those
//            orphaned come to this program, which is their subreaper).
//
//   unseen   The X server's own screen saver on (blanking and pattern mode): CPU and
//            wakeups of the show's tree while nothing is seen, and the time until the
//            picture is back when it goes off.
//   memory   Resident and proportional size of the whole tree against mpv (default and
//            X11 output) on the same clip; the show with MIDI music against the same
//            show without, and the synthesiser's own command-line player.
//   idle     The idle watcher (vantera-desktop --daemon) against xscreensaver's daemon on the
//            same X server, one at a time, both with an hour's time-out: resident and
//            proportional size of its processes after it has settled, time on a processor
//            per 10 s and context switches per second (xscreensaver runs as the user nobody
//            when this program runs as root, as it refuses root).
//   --soak N A floating show for N minutes: growth of its resident size per hour. Alone
//            it runs only the soak; with --only, the parts named first.
//
// Run it pinned (every process it starts inherits the cores): taskset -c 2-7 build/bench/show
//
// The player and the show are interleaved over --rounds rounds (3 by default) and
// medians are reported, as ratios to the baseline measured in the same run, each with
// its target; the last line says which targets were met (exit status 0 when all were,
// 2 when some were not).
//
// Needs Xvfb, ffmpeg and the stand-alone player on PATH (and xscreensaver for the idle
// part's baseline). Options:
//   --only pace,load,latency,unseen,memory,idle  run some parts (cpu and wakeups name load; first and exit
//                             name latency)
//   --quick                   fewer clips, shorter measures (about 2 minutes)
//   --binary PATH             the program to measure (default: the one built beside)
//   --desktop PATH            the idle watcher to measure (default: the one built beside)
//   --rounds N  --seconds N (load measure)  --pace-seconds N  --runs N (latency runs)
//   --sample-ms N (pace sampling interval, default 10)  --speeds 1,2,4,9,20,99 (pace part)
//   --clips 320x240@15,640x480@25 (load part: only these of its clips)
//   --soak MINUTES (not in the default run; alone, the soak only)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080;
// Colours as the X server stores them, 0xRRGGBB.
constexpr std::uint32_t kGreen = 0x00ff00;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}
double SecondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
void SleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The green clip, on red or black: players guess a clip's colour matrix from its size,
// so the same green comes out as 00FF00 at 160x120 and as 4AFB00 at 640x480.
bool IsGreen(std::uint32_t p) {
  return ((p >> 8) & 0xff) >= 160 && (p >> 16) <= 140 && (p & 0xff) <= 140;
}

// ---- processes -------------------------------------------------------------------------

// Process groups started here whose leader has not been reaped yet: killed on the way
// out, however the benchmark ends.
std::set<pid_t> gGroups;
char gRoot[256];  // the run's folder, removed on the way out

void KillGroups(int) {
  for (const pid_t g : gGroups) kill(-g, SIGKILL);
  if (gRoot[0] && fork() == 0) {
    execl("/bin/rm", "rm", "-rf", gRoot, static_cast<char*>(nullptr));
    _exit(127);
  }
  _exit(130);
}

// In a child before it runs its program: it dies with this benchmark, even a killed one.
void DieWithBenchmark(pid_t benchmark) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != benchmark) _exit(1);
}

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& log) {
  const pid_t self = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    DieWithBenchmark(self);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid > 0) {
    setpgid(pid, pid);
    gGroups.insert(pid);
  }
  return pid;
}

bool Run(const std::vector<std::string>& argv) {
  const pid_t pid = Spawn(argv, {}, "/dev/null");
  int status = 0;
  waitpid(pid, &status, 0);
  gGroups.erase(pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One line of /proc/PID/stat: the parent, the state, and CPU seconds of the process
// itself (all its threads) and of its children it has reaped.
struct ProcStat {
  pid_t ppid = 0;
  char state = '?';
  double self = 0, reaped = 0;
};

// A file of /proc, whole; "" when it cannot be read (its process may end meanwhile, which
// a stream would report by throwing).
std::string ReadProcFile(const std::string& path) {
  std::string s;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return s;
}

bool ReadStat(const std::string& path, ProcStat* out) {
  const std::string s = ReadProcFile(path);
  const auto close = s.rfind(')');
  if (close == std::string::npos || close + 2 >= s.size()) return false;
  std::istringstream rest(s.substr(close + 2));
  std::string f[16];
  for (int i = 0; i < 15 && rest >> f[i]; ++i) {
  }
  // Fields from the third on: state ppid pgrp session tty tpgid flags minflt cminflt
  // majflt cmajflt utime stime cutime cstime.
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  out->state = f[0].empty() ? '?' : f[0][0];
  out->ppid = static_cast<pid_t>(std::atol(f[1].c_str()));
  out->self = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / tick;
  out->reaped = (std::atof(f[13].c_str()) + std::atof(f[14].c_str())) / tick;
  return true;
}

std::map<pid_t, ProcStat> AllProcesses() {
  std::map<pid_t, ProcStat> all;
  DIR* d = opendir("/proc");
  if (!d) return all;
  while (const dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    ProcStat st;
    if (pid > 0 && ReadStat(std::string("/proc/") + e->d_name + "/stat", &st)) all[pid] = st;
  }
  closedir(d);
  return all;
}

// The process and every live process below it, the process first.
std::vector<pid_t> Tree(pid_t root, const std::map<pid_t, ProcStat>& all) {
  std::vector<pid_t> tree;
  if (!all.count(root)) return tree;
  tree.push_back(root);
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, st] : all)
      if (st.ppid == tree[i]) tree.push_back(pid);
  return tree;
}

// Context switches (voluntary and not) and time on a processor of every thread of a set
// of processes, counted from the first sample: a thread first seen later was born later
// and counts from 0; a thread that ends keeps the count it had when last seen. The time
// is the scheduler's own (/proc/.../schedstat, nanoseconds), fine enough for a program
// that sleeps nearly all the time, where the clock ticks of /proc/.../stat say 0.
class SwitchCounter {
 public:
  void Sample(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
      const std::string dir = "/proc/" + std::to_string(pid) + "/task";
      DIR* d = opendir(dir.c_str());
      if (!d) continue;
      while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::istringstream in(ReadProcFile(dir + "/" + e->d_name + "/status"));
        long count = 0;
        bool found = false;
        for (std::string line; std::getline(in, line);) {
          if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
              line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            count += std::atol(line.c_str() + line.find(':') + 1);
            found = true;
          }
        }
        if (!found) continue;
        const double ns = std::atof(ReadProcFile(dir + "/" + e->d_name + "/schedstat").c_str());
        const long tid = std::atol(e->d_name);
        auto [it, fresh] = threads_.try_emplace(tid, Range{started_ ? 0 : count, count, started_ ? 0 : ns, ns});
        if (!fresh) it->second.last = count, it->second.lastNs = ns;
      }
      closedir(d);
    }
    started_ = true;
  }
  long Total() const {
    long sum = 0;
    for (const auto& [tid, r] : threads_) sum += r.last - r.first;
    return sum;
  }
  double CpuSeconds() const {
    double sum = 0;
    for (const auto& [tid, r] : threads_) sum += r.lastNs - r.firstNs;
    return sum / 1e9;
  }
  std::size_t Threads() const { return threads_.size(); }

 private:
  struct Range {
    long first, last;
    double firstNs, lastNs;
  };
  std::map<long, Range> threads_;
  bool started_ = false;
};

// ---- the screen ------------------------------------------------------------------------

// Grabs of the root window into shared memory (a plain image request where the server
// has no shared memory): one row, one column, or the whole screen.
class Screen {
 public:
  bool Open(Display* dpy) {
    dpy_ = dpy;
    shm_ = XShmQueryExtension(dpy) == True;
    return (row_ = Make(kWidth, 1)) && (column_ = Make(1, kHeight)) &&
           (full_ = Make(kWidth, kHeight));
  }
  // Before the display closes.
  void Close() {
    for (auto& img : images_) {
      if (!img->image) continue;
      if (shm_) {
        if (img->attached) XShmDetach(dpy_, &img->info);
        if (img->info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(img->info.shmaddr);
        img->image->data = nullptr;  // not the library's to free
      }
      XDestroyImage(img->image);
    }
    images_.clear();
  }
  bool Shared() const { return shm_; }

  const XImage* Row(int y) { return Grab(row_, 0, std::clamp(y, 0, kHeight - 1)); }
  const XImage* Column(int x) { return Grab(column_, std::clamp(x, 0, kWidth - 1), 0); }
  const XImage* Full() { return Grab(full_, 0, 0); }

  std::uint32_t Pixel(int x, int y) {
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(img, 0, 0)) & 0xffffff;
    XDestroyImage(img);
    return p;
  }

  static std::uint32_t At(const XImage* img, int x, int y) {
    if (img->bits_per_pixel == 32)
      return reinterpret_cast<const std::uint32_t*>(img->data + y * img->bytes_per_line)[x] &
             0xffffff;
    return static_cast<std::uint32_t>(XGetPixel(const_cast<XImage*>(img), x, y)) & 0xffffff;
  }

 private:
  struct Grabbed {
    XImage* image = nullptr;
    XShmSegmentInfo info{};
    bool attached = false;
  };

  // The image keeps a pointer to its segment's record, so each record stays in its place.
  XImage* Make(int w, int h) {
    Grabbed& s = *images_.emplace_back(std::make_unique<Grabbed>());
    const int screen = DefaultScreen(dpy_);
    if (shm_) {
      s.image = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen),
                                ZPixmap, nullptr, &s.info, w, h);
      if (!s.image) return nullptr;
      s.info.shmid = shmget(IPC_PRIVATE, s.image->bytes_per_line * h, IPC_CREAT | 0600);
      s.info.shmaddr = s.image->data = static_cast<char*>(shmat(s.info.shmid, nullptr, 0));
      s.info.readOnly = False;
      s.attached = s.info.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(dpy_, &s.info);
      XSync(dpy_, False);
      shmctl(s.info.shmid, IPC_RMID, nullptr);  // gone once both sides detach
      if (!s.attached) return nullptr;
    } else {
      s.image = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, 0, static_cast<unsigned>(w),
                          static_cast<unsigned>(h), AllPlanes, ZPixmap);
      if (!s.image) return nullptr;
    }
    return s.image;
  }

  const XImage* Grab(XImage* img, int x, int y) {
    if (shm_) {
      if (!XShmGetImage(dpy_, DefaultRootWindow(dpy_), img, x, y, AllPlanes)) return nullptr;
      return img;
    }
    return XGetSubImage(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(img->width),
                        static_cast<unsigned>(img->height), AllPlanes, ZPixmap, img, 0, 0)
               ? img
               : nullptr;
  }

  Display* dpy_ = nullptr;
  bool shm_ = false;
  XImage *row_ = nullptr, *column_ = nullptr, *full_ = nullptr;
  std::vector<std::unique_ptr<Grabbed>> images_;
};

// The display's refresh rate as the X server reports it (RandR mode timings, else the
// old rate query); 0 when it reports none.
double ReportedRefreshHz(Display* dpy) {
  double hz = 0;
  const Window root = DefaultRootWindow(dpy);
  if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root)) {
    for (int c = 0; c < res->ncrtc && hz == 0; ++c) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[c]);
      if (!crtc) continue;
      for (int m = 0; m < res->nmode; ++m) {
        const XRRModeInfo& mode = res->modes[m];
        if (mode.id == crtc->mode && mode.hTotal && mode.vTotal)
          hz = static_cast<double>(mode.dotClock) / (mode.hTotal * mode.vTotal);
      }
      XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(res);
  }
  if (hz == 0) {
    if (XRRScreenConfiguration* conf = XRRGetScreenInfo(dpy, root)) {
      hz = XRRConfigCurrentRate(conf);
      XRRFreeScreenConfigInfo(conf);
    }
  }
  return hz;
}

// ---- following the clip on the screen --------------------------------------------------

struct Sample {
  double t;  // seconds since the first sample
  int x, y;  // the clip's left and top
};

// Finds the green clip once in a whole-screen grab, then follows it with one row and one
// column through its last centre: its left edge from the row, its top from the column.
class Tracker {
 public:
  explicit Tracker(Screen& screen) : screen_(screen) {}

  // Waits until a green area of at least min pixels each way is on the screen.
  bool Find(int minSide, int timeoutMs) {
    minSide_ = minSide;
    const auto t0 = Clock::now();
    for (;;) {
      if (const XImage* img = screen_.Full()) {
        int l = kWidth, t = kHeight, r = -1, b = -1;
        for (int y = 0; y < kHeight; y += 2)
          for (int x = 0; x < kWidth; x += 2)
            if (IsGreen(Screen::At(img, x, y))) {
              l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
            }
        if (r - l + 2 >= minSide && b - t + 2 >= minSide) {
          cx_ = (l + r) / 2, cy_ = (t + b) / 2;
          int x, y;
          if (Measure(&x, &y)) return true;
        }
      }
      if (MsSince(t0) >= timeoutMs) return false;
      SleepMs(20);
    }
  }

  int Width() const { return w_; }
  int Height() const { return h_; }

  bool Next(Clock::time_point origin, Sample* s) {
    const auto before = Clock::now();
    int x, y;
    // Lost (painted over for a moment?): looked for again on the whole screen.
    if (!Measure(&x, &y) && !(Find(minSide_, 0) && Measure(&x, &y))) return false;
    const auto after = Clock::now();
    s->t = SecondsBetween(origin, before + (after - before) / 2);
    s->x = x, s->y = y;
    return true;
  }

 private:
  // The green run along a row or column through (cx_, cy_); an edge at the screen's
  // border counts from the far edge, so a clip a pixel past the edge keeps its place.
  static bool Span(const XImage* img, bool row, int* lo, int* hi) {
    const int n = row ? kWidth : kHeight;
    *lo = -1, *hi = -1;
    for (int i = 0; i < n; ++i) {
      if (IsGreen(row ? Screen::At(img, i, 0) : Screen::At(img, 0, i))) {
        if (*lo < 0) *lo = i;
        *hi = i;
      }
    }
    return *lo >= 0;
  }

  bool Measure(int* x, int* y) {
    int l, r, t, b;
    const XImage* rowImg = screen_.Row(cy_);
    if (!rowImg || !Span(rowImg, true, &l, &r)) return false;
    const XImage* colImg = screen_.Column(cx_);
    if (!colImg || !Span(colImg, false, &t, &b)) return false;
    if (w_ == 0) {
      w_ = r - l + 1;
      h_ = b - t + 1;
    }
    *x = l == 0 && r < kWidth - 1 ? r + 1 - w_ : l;
    *y = t == 0 && b < kHeight - 1 ? b + 1 - h_ : t;
    cx_ = (l + r) / 2, cy_ = (t + b) / 2;
    return true;
  }

  Screen& screen_;
  int cx_ = 0, cy_ = 0, w_ = 0, h_ = 0, minSide_ = 1;
};

// Pace along one axis: the series is cut at each turn (the run of samples at an extreme
// position); the sample interval on either side of a turn is left out, since the turn
// falls somewhere inside it. Each piece's least-squares slope, weighted by its length in
// time. Returns pixels and seconds covered.
void AxisPace(const std::vector<Sample>& s, bool xAxis, double* pixels, double* seconds) {
  auto pos = [&](std::size_t i) { return xAxis ? s[i].x : s[i].y; };
  auto piece = [&](std::size_t from, std::size_t to) {
    if (to <= from + 1 || to >= s.size()) return;
    const double n = static_cast<double>(to - from + 1);
    double st = 0, sp = 0, stt = 0, stp = 0;
    for (std::size_t i = from; i <= to; ++i) {
      st += s[i].t, sp += pos(i), stt += s[i].t * s[i].t, stp += s[i].t * pos(i);
    }
    const double var = stt - st * st / n;
    if (var <= 0) return;
    const double slope = (stp - st * sp / n) / var;
    const double span = s[to].t - s[from].t;
    *pixels += std::abs(slope) * span;
    *seconds += span;
  };
  std::size_t start = 0;        // first sample of the current piece
  std::size_t extremeFirst = 0;  // first sample at the latest extreme position
  int direction = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const int d = pos(i) - pos(i - 1);
    if (d == 0) continue;
    const int sign = d > 0 ? 1 : -1;
    if (direction != 0 && sign != direction) {
      // A turn: samples extremeFirst .. i-1 sat at the extreme.
      if (extremeFirst > 0) piece(start, extremeFirst - 1);
      start = i;
    }
    direction = sign;
    extremeFirst = i;
  }
  piece(start, s.size() - 1);
}

struct PaceFigures {
  double pace = NAN;       // px/s along an axis
  double standStill = NAN;  // ms, the longest
  double cv = NAN, idealCv = NAN;
  std::size_t samples = 0;
};

// Coefficient of variation of the movement per sample interval (the larger axis's).
double MovementCv(const std::vector<Sample>& s, const std::vector<double>& px,
                  const std::vector<double>& py) {
  std::vector<double> m;
  for (std::size_t i = 1; i < s.size(); ++i)
    m.push_back(std::max(std::abs(px[i] - px[i - 1]), std::abs(py[i] - py[i - 1])));
  if (m.empty()) return NAN;
  double mean = 0, var = 0;
  for (const double v : m) mean += v;
  mean /= static_cast<double>(m.size());
  for (const double v : m) var += (v - mean) * (v - mean);
  var /= static_cast<double>(m.size());
  return mean > 0 ? std::sqrt(var) / mean : NAN;
}

PaceFigures Analyse(const std::vector<Sample>& s, double designed, double refreshMs) {
  PaceFigures f;
  f.samples = s.size();
  if (s.size() < 3) return f;
  double pixels = 0, seconds = 0;
  AxisPace(s, true, &pixels, &seconds);
  AxisPace(s, false, &pixels, &seconds);
  if (seconds > 0) f.pace = pixels / seconds;

  // A position change happened between two samples: its time is taken as their midpoint.
  std::vector<double> changes;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i].x != s[i - 1].x || s[i].y != s[i - 1].y) changes.push_back((s[i].t + s[i - 1].t) / 2);
  f.standStill = 0;
  for (std::size_t i = 1; i < changes.size(); ++i)
    f.standStill = std::max(f.standStill, (changes[i] - changes[i - 1]) * 1000);
  if (changes.size() < 2) f.standStill = (s.back().t - s.front().t) * 1000;

  std::vector<double> px, py;
  for (const auto& v : s) px.push_back(v.x), py.push_back(v.y);
  f.cv = MovementCv(s, px, py);
  // The ideal: the designed pace on both axes, shown at each refresh, at a few phases.
  std::vector<double> ideal;
  const double period = refreshMs / 1000;
  for (int phase = 0; phase < 4; ++phase) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double shown = std::floor(s[i].t / period + phase / 4.0) * period;
      px[i] = py[i] = std::floor(designed * shown);
    }
    ideal.push_back(MovementCv(s, px, py));
  }
  f.idealCv = Median(ideal);
  return f;
}

// A green window of this program's own, moved as the show moves its clip (one pixel on
// each axis a step, the same bounces) at the designed pace and shown once per refresh:
// what the method reads for a show that is exactly right.
class ReferenceMover {
 public:
  void Start(const std::string& display, int w, int h, int floatSpeed, double refreshMs) {
    running_ = true;
    thread_ = std::thread([=, this] {
      Display* d = XOpenDisplay(display.c_str());
      if (!d) return;
      XSetWindowAttributes a{};
      a.override_redirect = True;
      a.background_pixel = kGreen;
      int left = (kWidth - w) / 2, top = (kHeight - h) / 2, direction = 3;
      const Window win = XCreateWindow(d, DefaultRootWindow(d), left, top,
                                       static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                       CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &a);
      XMapRaised(d, win);
      XFlush(d);
      const auto t0 = Clock::now();
      long steps = 0;
      for (auto next = t0; running_;) {
        const long due = static_cast<long>(MsSince(t0) / (floatSpeed + 1));
        for (; steps < due; ++steps) {
          left += direction == 2 || direction == 3 ? 1 : -1;
          top += direction == 3 || direction == 4 ? 1 : -1;
          const bool atLeft = left <= 0, atRight = left >= kWidth - w;
          const bool atTop = top <= 0, atBottom = top >= kHeight - h;
          if (direction == 1) direction = atLeft ? 2 : atTop ? 4 : 1;
          else if (direction == 2) direction = atRight ? 1 : atTop ? 3 : 2;
          else if (direction == 3) direction = atRight ? 4 : atBottom ? 2 : 3;
          else direction = atLeft ? 3 : atBottom ? 1 : 4;
        }
        XMoveWindow(d, win, left, top);
        XFlush(d);
        next += std::chrono::microseconds(static_cast<long>(refreshMs * 1000));
        std::this_thread::sleep_until(next);
      }
      XDestroyWindow(d, win);
      XCloseDisplay(d);
    });
  }
  ~ReferenceMover() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// ---- the benchmark ---------------------------------------------------------------------

struct Options {
  std::set<std::string> parts{"pace", "load", "latency", "unseen", "memory", "idle"};
  int soakMinutes = 0;
  std::vector<int> speeds{1, 2, 4, 9, 20, 99};  // of the pace part
  std::set<std::string> clips;                  // of the load part ("320x240@15"); empty: all
  bool quick = false;
  std::string binary = VANTERA_BINARY;
  std::string desktop = VANTERA_DESKTOP_BINARY;  // the idle watcher
  int rounds = 3, seconds = 10, paceSeconds = 4, runs = 10;
  double sampleMs = 10;
};

struct Bench {
  Options opt;
  std::string root, display, windir, dataDir;
  pid_t xvfb = -1;
  Display* dpy = nullptr;
  Screen screen;
  double refreshMs = 1000.0 / 60;
  std::map<std::string, std::string> env;
  pid_t bus = -1;
  pid_t sound = -1;  // the sound server of the music's measure
  std::set<pid_t> reaped;  // children of this program (and orphans it took) that ended
  int leftBehind = 0;

  bool StartX() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t self = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      DieWithBenchmark(self);
      if (fds[1] == 3) fcntl(3, F_SETFD, 0);
      else dup2(fds[1], 3);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open("/dev/null", O_WRONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", size.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    xvfb = pid;
    gGroups.insert(pid);
    // The server writes its display number once it takes connections.
    std::string number;
    const auto t0 = Clock::now();
    while (number.find('\n') == std::string::npos && MsSince(t0) < 20000) {
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    display = ":" + number.substr(0, number.find('\n'));
    dpy = XOpenDisplay(display.c_str());
    return dpy && screen.Open(dpy);
  }

  void Setup() {
    char tmpl[] = "/tmp/vantera-bench-XXXXXX";
    root = mkdtemp(tmpl);
    std::snprintf(gRoot, sizeof gRoot, "%s", root.c_str());
    windir = root + "/win";
    dataDir = windir + "/vantera";
    mkdir(windir.c_str(), 0755);
    mkdir(dataDir.c_str(), 0755);
    mkdir((root + "/run").c_str(), 0700);
    mkdir((root + "/bin").c_str(), 0755);
    if (symlink(opt.binary.c_str(), (root + "/bin/vantera.scr").c_str()) != 0) std::perror("symlink");
    env = {{"DISPLAY", display}, {"WINDIR", windir}, {"HOME", root},
           {"XDG_RUNTIME_DIR", root + "/run"}, {"QT_QPA_PLATFORM", "xcb"}};
    // A session bus, as a desktop has: without one a client of the bus would launch a
    // daemon of its own that outlives it.
    const std::string address = "unix:path=" + root + "/run/bus";
    bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address},
                {}, root + "/bus.log");
    const auto t0 = Clock::now();
    struct stat st;
    while (stat((root + "/run/bus").c_str(), &st) != 0 && MsSince(t0) < 5000) SleepMs(10);
    if (stat((root + "/run/bus").c_str(), &st) == 0) env["DBUS_SESSION_BUS_ADDRESS"] = address;
    else std::fprintf(stderr, "show: no session bus (dbus-daemon missing?)\n");
  }

  std::string Clip(const std::string& name, const std::string& source) {
    const std::string path = root + "/" + name;
    if (!Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", source,
              "-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p", path}))
      std::fprintf(stderr, "show: ffmpeg could not make %s\n", name.c_str());
    return path;
  }
  std::string GreenClip(int w, int h) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    return Clip("green-" + size + ".avi", "color=c=0x00ff00:s=" + size + ":r=25:d=10");
  }
  // A moving test pattern inside a 4-pixel green frame, so that it can be followed.
  std::string PatternClip(int w, int h, int fps) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    return Clip("pattern-" + size + "-" + std::to_string(fps) + ".avi",
                "testsrc=s=" + std::to_string(w - 8) + "x" + std::to_string(h - 8) + ":r=" +
                    std::to_string(fps) + ":d=10,pad=" + std::to_string(w) + ":" + std::to_string(h) +
                    ":4:4:color=0x00ff00");
  }

  void Product(const std::string& clip, const std::string& settings) {
    Run({"cp", clip, dataDir + "/~~flogo.avi"});
    std::ofstream(dataDir + "/settings.ini") << "[settings]\r\n" << settings;
  }

  pid_t Started(pid_t pid) {
    reaped.erase(pid);
    return pid;
  }
  pid_t StartShow() {
    return Started(Spawn({root + "/bin/vantera.scr", "/s"}, env, root + "/show.log"));
  }

  // vo: the player's output ("x11"), or "" for its default.
  pid_t StartPlayer(const std::string& clip, int w, int h, bool loop, const std::string& vo = "x11") {
    const std::string geometry = std::to_string(w) + "x" + std::to_string(h) + "+" +
                                 std::to_string((kWidth - w) / 2) + "+" +
                                 std::to_string((kHeight - h) / 2);
    std::vector<std::string> argv{"mpv", "--no-config", "--really-quiet", "--geometry=" + geometry};
    if (!vo.empty()) argv.push_back("--vo=" + vo);
    if (loop) argv.push_back("--loop-file=inf");
    argv.push_back(clip);
    return Started(Spawn(argv, env, root + "/player.log"));
  }

  void Key() {
    const KeyCode code = XKeysymToKeycode(dpy, XK_a);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
  }

  void Reap() {
    int status;
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
      reaped.insert(pid);
      gGroups.erase(pid);
    }
  }

  // Ended: reaped here, or gone from /proc, or a zombie waiting for its parent.
  bool Ended(pid_t pid) {
    if (reaped.count(pid)) return true;
    ProcStat st;
    return !ReadStat("/proc/" + std::to_string(pid) + "/stat", &st) || st.state == 'Z' ||
           st.state == 'X';
  }

  // Orphans of a show come here (this program is their subreaper).
  std::vector<pid_t> Orphans(const std::map<pid_t, ProcStat>& all) {
    std::vector<pid_t> found;
    for (const auto& [pid, st] : all)
      if (st.ppid == getpid() && pid != xvfb && pid != bus && pid != sound && st.state != 'Z')
        found.push_back(pid);
    return found;
  }
  std::vector<pid_t> Orphans() { return Orphans(AllProcesses()); }

  // A program's processes: it and every process below it, and what its orphans left.
  std::vector<pid_t> Processes(pid_t root, const std::map<pid_t, ProcStat>& all) {
    std::vector<pid_t> pids = Tree(root, all);
    for (const pid_t orphan : Orphans(all)) {
      if (orphan == root) continue;
      const auto below = Tree(orphan, all);
      pids.insert(pids.end(), below.begin(), below.end());
    }
    return pids;
  }
  std::vector<pid_t> Processes(pid_t root) { return Processes(root, AllProcesses()); }

  // CPU seconds of a program's processes: what each live one used and what it reaped. A
  // process that ends and is reaped by its parent moves its time to the parent's reaped
  // share, so the sum only grows.
  double CpuSecondsOf(pid_t root) {
    const auto all = AllProcesses();
    double sum = 0;
    for (const pid_t pid : Processes(root, all)) sum += all.at(pid).self + all.at(pid).reaped;
    return sum;
  }

  // Waits until the processes and any orphan of theirs have ended; kills what is left at
  // the timeout. Returns the milliseconds since t0, or -1 at the timeout.
  double WaitAllGone(std::vector<pid_t> pids, Clock::time_point t0, int timeoutMs) {
    while (MsSince(t0) < timeoutMs) {
      Reap();
      bool all = true;
      for (const pid_t pid : pids) all = all && Ended(pid);
      if (all) {
        const auto orphans = Orphans();
        if (orphans.empty()) return MsSince(t0);
        pids.insert(pids.end(), orphans.begin(), orphans.end());
        continue;
      }
      SleepMs(0.5);
    }
    for (const pid_t pid : pids)
      if (!Ended(pid)) {
        ++leftBehind;
        std::istringstream in(ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline"));
        std::string cmd;
        std::getline(in, cmd, '\0');
        std::fprintf(stderr, "show: process %d (%s) still there after %d ms; killed\n", pid,
                     cmd.c_str(), timeoutMs);
        kill(pid, SIGKILL);
      }
    for (const pid_t pid : Orphans()) kill(pid, SIGKILL);
    SleepMs(50);
    Reap();
    return -1;
  }

  // Ends a show by a key; returns the milliseconds to every process of it gone, or -1.
  double KeyToGone(pid_t show) {
    const auto tree = Processes(show);
    for (const pid_t pid : tree) reaped.erase(pid);  // alive now, whatever ended before
    const auto t0 = Clock::now();
    Key();
    return WaitAllGone(tree.empty() ? std::vector<pid_t>{show} : tree, t0, 5000);
  }

  void StopPlayer(pid_t player) {
    kill(-player, SIGKILL);
    WaitAllGone({player}, Clock::now(), 5000);
  }

  bool WaitCentreNotGreen(int timeoutMs) {
    const auto t0 = Clock::now();
    while (MsSince(t0) < timeoutMs) {
      if (!IsGreen(screen.Pixel(kWidth / 2, kHeight / 2))) return true;
      SleepMs(5);
    }
    return false;
  }
};

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

// Tally of the targets for the last line.
struct Targets {
  std::vector<std::pair<std::string, std::pair<int, int>>> items;  // name, met of all
  void Add(const std::string& name, bool met) {
    for (auto& [n, c] : items)
      if (n == name) {
        c.first += met, c.second += 1;
        return;
      }
    items.push_back({name, {met ? 1 : 0, 1}});
  }
  bool All() const {
    for (const auto& [n, c] : items)
      if (c.first != c.second) return false;
    return true;
  }
};

// ---- pace ------------------------------------------------------------------------------

// Follows a green w x h area on the screen for a few seconds and analyses its motion.
PaceFigures FollowClip(Bench& b, int w, int h, int floatSpeed) {
  const double designed = 1000.0 / (floatSpeed + 1);
  Tracker tracker(b.screen);
  if (!tracker.Find(std::min(w, h) / 2, 15000)) {
    std::fprintf(stderr, "show: the %s clip at floatspeed %d never appeared\n", Size(w, h).c_str(),
                 floatSpeed);
    return {};
  }
  SleepMs(500);
  const double seconds = std::min(8.0, std::max<double>(b.opt.paceSeconds, 60 / designed));
  std::vector<Sample> samples;
  const auto origin = Clock::now();
  for (auto next = origin; MsSince(origin) < seconds * 1000;) {
    Sample s;
    if (tracker.Next(origin, &s)) samples.push_back(s);
    next += std::chrono::microseconds(static_cast<long>(b.opt.sampleMs * 1000));
    std::this_thread::sleep_until(next);
  }
  if (std::abs(tracker.Width() - w) > 2 || std::abs(tracker.Height() - h) > 2)
    std::fprintf(stderr, "show: the %s clip appears %dx%d on the screen\n", Size(w, h).c_str(),
                 tracker.Width(), tracker.Height());
  return Analyse(samples, designed, b.refreshMs);
}

void MeasurePace(Bench& b, Targets& targets) {
  struct Case {
    int w, h, fs;
    bool reference;
  };
  const std::vector<int>& speeds = b.opt.speeds;
  std::vector<std::pair<int, int>> sizes{{160, 120}, {640, 480}, {1280, 720}};
  if (b.opt.quick) sizes = {{160, 120}, {1280, 720}};
  // For each floatspeed, what the method reads for an exact mover, then the show.
  std::vector<Case> cases;
  for (const int fs : speeds) {
    cases.push_back({160, 120, fs, true});
    for (const auto& [w, h] : sizes) cases.push_back({w, h, fs, false});
  }
  const int rounds = b.opt.quick ? 1 : b.opt.rounds;

  std::printf("\npace: %zu cases, %d round%s, position sampled every %.0f ms for %d s (at least "
              "60 px of travel)\n",
              cases.size(), rounds, rounds == 1 ? "" : "s", b.opt.sampleMs, b.opt.paceSeconds);
  std::map<std::string, std::string> clipPath;
  for (const auto& c : cases)
    if (!c.reference && !clipPath.count(Size(c.w, c.h)))
      clipPath[Size(c.w, c.h)] = b.GreenClip(c.w, c.h);

  std::map<std::size_t, std::vector<PaceFigures>> results;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      if (c.reference) {
        // What the last show left on the screen goes first (the root repaints it).
        Tracker stale(b.screen);
        const auto t0 = Clock::now();
        while (stale.Find(8, 0) && MsSince(t0) < 3000) {
          XClearArea(b.dpy, DefaultRootWindow(b.dpy), 0, 0, 0, 0, True);
          XFlush(b.dpy);
          SleepMs(50);
        }
        ReferenceMover mover;
        mover.Start(b.display, c.w, c.h, c.fs, b.refreshMs);
        results[i].push_back(FollowClip(b, c.w, c.h, c.fs));
        continue;
      }
      b.Product(clipPath[Size(c.w, c.h)],
                "floatspeed=" + std::to_string(c.fs) + "\r\nbackcolor=FF\r\nborder=no\r\n");
      const pid_t show = b.StartShow();
      results[i].push_back(FollowClip(b, c.w, c.h, c.fs));
      b.KeyToGone(show);
    }
  }

  std::printf("  %-10s %-9s %4s %9s %9s %7s   %-11s %9s %-8s  %s\n", "clip", "", "fs", "designed",
              "measured", "ratio", "stand-still", "/ref", "", "movement CV (ideal, ratio, /ref)");
  double refStill = NAN, refCv = NAN;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const double designed = 1000.0 / (c.fs + 1);
    std::vector<double> pace, still, cv, ideal;
    for (const auto& f : results[i]) {
      pace.push_back(f.pace), still.push_back(f.standStill), cv.push_back(f.cv),
          ideal.push_back(f.idealCv);
    }
    const double p = Median(pace), st = Median(still), v = Median(cv), iv = Median(ideal);
    const double ratio = p / designed;
    if (c.reference) refStill = st, refCv = v / iv;
    const bool paceMet = std::abs(ratio - 1) <= 0.05, stillMet = st <= 1.2 * refStill,
               cvMet = (v / iv) <= 1.2 * refCv;
    if (!c.reference) {
      targets.Add("pace within 5 %", paceMet);
      targets.Add("stand-still <= 1.2x reference", stillMet);
      targets.Add("jitter <= 1.2x reference", cvMet);
    }
    const std::string paceVerdict = c.reference ? "(ref)" : Verdict(paceMet);
    const std::string stillVerdict = c.reference ? "(ref)" : Verdict(stillMet);
    const std::string cvVerdict = c.reference ? "(ref)" : Verdict(cvMet);
    std::printf("  %-10s %-9s %4d %7.1f/s %7.1f/s %6.3fx %-6s %6.0f ms %5.2fx %-8s  %.2f (%.2f, %.2fx, "
                "%.2fx %s)\n",
                Size(c.w, c.h).c_str(), c.reference ? "reference" : "show", c.fs, designed, p, ratio,
                paceVerdict.c_str(), st, st / refStill, stillVerdict.c_str(), v, iv, v / iv,
                (v / iv) / refCv, cvVerdict.c_str());
  }
  std::printf("  targets: pace ratio 0.95..1.05; the longest stand-still and the movement's CV (as a "
              "ratio to an ideal mover's)\n  within 1.2x of the reference's at the same floatspeed. "
              "The reference is a window of the benchmark's own,\n  moved exactly as designed once "
              "per refresh (%.1f ms): what the method reads for a show that is right.\n",
              b.refreshMs);
}

// ---- load: CPU and wakeups -------------------------------------------------------------

struct Load {
  double cpu = NAN, xcpu = NAN, switches = NAN, pace = NAN;
  std::size_t processes = 0, threads = 0;
};

// After a warm-up: CPU seconds of the tree and of the X server, scaled to 10 s, and
// context switches per second, both from every thread's own counts (the scheduler's
// nanoseconds: clock ticks are 0.025 s per 10 s at a 4 s measure, a tenth of a small
// clip's figure); the clip's position is sampled every 50 ms throughout
// (the same for every program measured, so the X server's share stays comparable), which
// gives the pace it floated at.
Load MeasureLoad(Bench& b, pid_t root, int minSide, double warmupMs) {
  Load load;
  Tracker tracker(b.screen);
  const auto started = Clock::now();
  const bool found = tracker.Find(minSide, 15000);
  if (!found) std::fprintf(stderr, "show: no clip on the screen to follow\n");
  SleepMs(std::max(0.0, warmupMs - MsSince(started)));
  SwitchCounter switches, server;
  std::set<pid_t> seen;
  auto tree = b.Processes(root);
  switches.Sample(tree);
  server.Sample({b.xvfb});
  seen.insert(tree.begin(), tree.end());
  const auto t0 = Clock::now();
  std::vector<Sample> samples;
  auto next = t0;
  for (int tick = 0; MsSince(t0) < b.opt.seconds * 1000; ++tick) {
    Sample s;
    if (found && tracker.Next(t0, &s)) samples.push_back(s);
    if (tick % 10 == 9) {
      tree = b.Processes(root);
      switches.Sample(tree);
      seen.insert(tree.begin(), tree.end());
    }
    next += std::chrono::milliseconds(50);
    std::this_thread::sleep_until(next);
  }
  tree = b.Processes(root);
  switches.Sample(tree);
  server.Sample({b.xvfb});
  seen.insert(tree.begin(), tree.end());
  const double wall = MsSince(t0) / 1000;
  load.cpu = switches.CpuSeconds() * 10 / wall;
  load.xcpu = server.CpuSeconds() * 10 / wall;
  load.switches = static_cast<double>(switches.Total()) / wall;
  load.processes = seen.size();
  load.threads = switches.Threads();
  if (samples.size() > 2) {
    double pixels = 0, seconds = 0;
    AxisPace(samples, true, &pixels, &seconds);
    AxisPace(samples, false, &pixels, &seconds);
    load.pace = seconds > 0 ? pixels / seconds : 0;
  }
  return load;
}

void MeasureLoadPart(Bench& b, Targets& targets) {
  std::vector<std::pair<int, int>> sizes{{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
  std::vector<int> rates{15, 25};
  if (b.opt.quick) sizes = {{320, 240}, {1280, 720}};
  const int rounds = b.opt.rounds;
  const double warmup = b.opt.quick ? 1500 : 2000;
  const int fs = 2;
  const double designed = 1000.0 / (fs + 1);
  std::printf("\nload: CPU seconds per 10 s (process tree + X server) and context switches per "
              "second of all its threads,\n  %d s after a %.1f s warm-up, %d rounds interleaved; "
              "the show floats at floatspeed %d (%.0f px/s designed) and 99;\n  a clip as wide as "
              "the screen is shown full screen and never floats\n",
              b.opt.seconds, warmup / 1000, rounds, fs, designed);
  for (const int fps : rates)
    for (const auto& [w, h] : sizes) {
      const std::string name = Size(w, h) + "@" + std::to_string(fps);
      if (!b.opt.clips.empty() && !b.opt.clips.count(name)) continue;
      const std::string clip = b.PatternClip(w, h, fps);
      std::vector<Load> player, playerDefault, floating, slow, still;
      for (int round = 0; round < rounds; ++round) {
        auto runPlayer = [&](const std::string& vo, std::vector<Load>& into) {
          const pid_t p = b.StartPlayer(clip, w, h, true, vo);
          into.push_back(MeasureLoad(b, p, std::min(w, h) / 2, warmup));
          b.StopPlayer(p);
        };
        auto runShow = [&](const std::string& settings, std::vector<Load>& into) {
          b.Product(clip, settings);
          const pid_t s = b.StartShow();
          into.push_back(MeasureLoad(b, s, std::min(w, h) / 2, warmup));
          b.KeyToGone(s);
        };
        // The order changes from round to round, so that neither always goes first.
        if (round % 2 == 0) runPlayer("x11", player), runPlayer("", playerDefault);
        runShow("floatspeed=" + std::to_string(fs) + "\r\nbackcolor=FF\r\nborder=no\r\n", floating);
        runShow("floatspeed=99\r\nbackcolor=FF\r\nborder=no\r\n", slow);
        runShow("floatspeed=401\r\nbackcolor=FF\r\nborder=no\r\n", still);
        if (round % 2 == 1) runPlayer("", playerDefault), runPlayer("x11", player);
      }
      auto med = [](const std::vector<Load>& v, double Load::*field) {
        std::vector<double> x;
        for (const auto& l : v) x.push_back(l.*field);
        return Median(x);
      };
      auto total = [&](const std::vector<Load>& v) {
        std::vector<double> x;
        for (const auto& l : v) x.push_back(l.cpu + l.xcpu);
        return Median(x);
      };
      const double baseCpu = total(player), baseSw = med(player, &Load::switches);
      auto base = [&](const char* label, const std::vector<Load>& v) {
        std::printf("  %-12s %-14s CPU %.3f (%.3f + X %.3f)  switches %6.0f/s  (%zu thread%s)\n", name.c_str(),
                    label, total(v), med(v, &Load::cpu), med(v, &Load::xcpu), med(v, &Load::switches),
                    v.empty() ? 0 : v[0].threads, v.empty() || v[0].threads == 1 ? "" : "s");
      };
      base("mpv x11", player);
      base("mpv default", playerDefault);
      const double stillCpu = total(still);
      auto line = [&](const char* label, const std::vector<Load>& v, bool counted) {
        if (v.empty()) return;
        const double cpu = total(v), sw = med(v, &Load::switches);
        const bool cpuMet = cpu / baseCpu <= 1.1, swMet = sw / baseSw <= 1.2;
        if (counted) {
          targets.Add("CPU <= 1.1x", cpuMet);
          targets.Add("wakeups <= 1.2x", swMet);
        }
        std::printf("  %-12s %-14s CPU %.3f (%.3f + X %.3f) = %.3fx %s  switches %6.0f/s = %.3fx %s"
                    "  (%zu process%s, %zu threads)",
                    name.c_str(), label, cpu, med(v, &Load::cpu), med(v, &Load::xcpu), cpu / baseCpu,
                    counted ? Verdict(cpuMet).c_str() : "(info)", sw, sw / baseSw,
                    counted ? Verdict(swMet).c_str() : "(info)", v[0].processes,
                    v[0].processes == 1 ? "" : "es", v[0].threads);
        if (counted) std::printf("  pace %.2fx", med(v, &Load::pace) / designed);
        std::printf("\n");
      };
      line("show fs 2", floating, true);
      line("show still", still, false);
      if (!slow.empty()) {
        const double cpu = total(slow);
        const bool met = cpu / stillCpu <= 1.2;
        targets.Add("fs 99 CPU <= 1.2x still", met);
        std::printf("  %-12s %-14s CPU %.3f = %.3fx still %s  switches %6.0f/s = %.3fx still\n", name.c_str(),
                    "show fs 99", cpu, cpu / stillCpu, Verdict(met).c_str(), med(slow, &Load::switches),
                    med(slow, &Load::switches) / med(still, &Load::switches));
      }
    }
  std::printf("  targets: floating show CPU <= 1.10x mpv --vo=x11 still, context switches <= 1.20x; "
              "floatspeed 99 CPU <= 1.20x the still show\n"
              "  (pace: the show's floating pace during the measure, against the designed)\n");
}

// ---- nothing seen: the server's own blanking ------------------------------------------

// The server's screen saver on (`xset s activate`) in blanking and in pattern mode: CPU
// seconds per 10 s and context switches per second of the show's tree against its own
// seen figures in the same round, and the time from the screen saver's end to the
// picture on the screen again (pattern mode, where the server covers the screen with a
// window of its own) against the refresh period.
void MeasureUnseenPart(Bench& b, Targets& targets) {
  const int w = 640, h = 480, fs = 2;
  const std::string clip = b.PatternClip(w, h, 25);
  const int rounds = b.opt.quick ? 1 : b.opt.rounds;
  const double seconds = b.opt.quick ? 4 : b.opt.seconds;
  std::printf("\nnothing seen: a %s pattern clip floating at floatspeed %d; the X server's screen "
              "saver on (xset s activate),\n  %d round%s, %.0f s each after 1 s\n",
              Size(w, h).c_str(), fs, rounds, rounds == 1 ? "" : "s", seconds);
  auto xset = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + b.display, "xset"});
    return Run(args);
  };
  // CPU per 10 s and switches per second of the tree over `seconds`.
  auto measure = [&](pid_t show) {
    SwitchCounter sw;
    auto tree = b.Processes(show);
    sw.Sample(tree);
    const auto t0 = Clock::now();
    SleepMs(seconds * 1000);
    tree = b.Processes(show);
    sw.Sample(tree);
    const double wall = MsSince(t0) / 1000;
    return std::pair<double, double>{sw.CpuSeconds() * 10 / wall, sw.Total() / wall};
  };
  std::map<std::string, std::vector<double>> cpu, wake;
  std::vector<double> back;
  for (int round = 0; round < rounds; ++round) {
    b.Product(clip, "floatspeed=" + std::to_string(fs) + "\r\nbackcolor=FF\r\nborder=no\r\n");
    const pid_t show = b.StartShow();
    Tracker tracker(b.screen);
    if (!tracker.Find(std::min(w, h) / 2, 15000)) std::fprintf(stderr, "show: no clip to follow\n");
    SleepMs(1000);
    const auto [c, s] = measure(show);
    cpu["seen"].push_back(c), wake["seen"].push_back(s);
    for (const char* mode : {"blank", "noblank"}) {
      xset({"s", mode});
      xset({"s", "activate"});
      SleepMs(1000);
      const auto [dc, ds] = measure(show);
      cpu[mode].push_back(dc), wake[mode].push_back(ds);
      xset({"s", "reset"});
      SleepMs(500);
    }
    b.KeyToGone(show);
  }
  // The picture back: a still show in the centre (its place known), covered by the
  // server's pattern window, then the screen saver off; the centre pixel is watched.
  for (int round = 0; round < rounds; ++round) {
    b.Product(clip, "floatspeed=401\r\nbackcolor=FF\r\nborder=no\r\n");
    const pid_t show = b.StartShow();
    Tracker tracker(b.screen);
    tracker.Find(std::min(w, h) / 2, 15000);
    SleepMs(500);
    xset({"s", "noblank"});
    xset({"s", "activate"});
    SleepMs(500);
    if (IsGreen(b.screen.Pixel(kWidth / 2 - w / 2 + 2, kHeight / 2)))
      std::fprintf(stderr, "show: the screen saver's pattern does not cover the clip\n");
    const auto t0 = Clock::now();
    XForceScreenSaver(b.dpy, ScreenSaverReset);
    XFlush(b.dpy);
    while (MsSince(t0) < 2000) {
      // The clip's green frame at its left edge.
      if (IsGreen(b.screen.Pixel(kWidth / 2 - w / 2 + 2, kHeight / 2))) {
        back.push_back(MsSince(t0));
        break;
      }
      SleepMs(0.5);
    }
    b.KeyToGone(show);
  }
  const double seenCpu = Median(cpu["seen"]), seenWake = Median(wake["seen"]);
  std::printf("  seen (baseline)    CPU %.4f per 10 s   %6.1f wakeups/s\n", seenCpu, seenWake);
  for (const char* mode : {"blank", "noblank"}) {
    const double c = Median(cpu[mode]), s = Median(wake[mode]);
    const bool cMet = c <= 0.05, sMet = s <= 20;
    targets.Add("unseen CPU <= 0.05 s/10 s", cMet);
    targets.Add("unseen wakeups <= 20/s", sMet);
    std::printf("  xset s %-8s   CPU %.4f per 10 s = %.3fx seen %s   %6.1f wakeups/s = %.3fx seen %s\n",
                mode, c, c / seenCpu, Verdict(cMet).c_str(), s, s / seenWake, Verdict(sMet).c_str());
  }
  const double backMs = Median(back);
  const bool backMet = !back.empty() && backMs <= b.refreshMs;
  targets.Add("back within 1 refresh", backMet);
  std::printf("  screen saver off (reset by this program) -> picture on the screen again: %.1f ms = "
              "%.2fx refresh %s\n",
              backMs, backMs / b.refreshMs, Verdict(backMet).c_str());
  int event = 0, error = 0, major = 0;
  if (!XQueryExtension(b.dpy, "DPMS", &major, &event, &error))
    std::printf("  monitor off (DPMS): this X server has no DPMS extension; the show's power watch "
                "shares the blanking's path (tested through a fake probe)\n");
  std::printf("  targets: CPU <= 0.05 s per 10 s and <= 20 wakeups/s of the whole tree while blanked; "
              "the picture back within one refresh\n");
}

// ---- memory ----------------------------------------------------------------------------

// Resident and proportional size (kB) of a program's processes, and the anonymous memory
// among it (what a leak grows; unlike the proportional size it does not change when other
// programs map the same libraries).
struct Memory {
  double rss = 0, pss = 0, anon = 0;
};
Memory MemoryOf(Bench& b, pid_t root) {
  Memory m;
  for (const pid_t pid : b.Processes(root)) {
    std::istringstream in(ReadProcFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Rss:", 0) == 0) m.rss += std::atof(line.c_str() + 4);
      if (line.rfind("Pss:", 0) == 0) m.pss += std::atof(line.c_str() + 4);
      if (line.rfind("Anonymous:", 0) == 0) m.anon += std::atof(line.c_str() + 10);
    }
  }
  return m;
}

// A Standard MIDI File: four instruments and drums, 64 beats at 120 a minute.
std::string MidiTune() {
  auto varLen = [](std::string& out, std::uint32_t v) {
    char groups[5];
    int n = 0;
    do {
      groups[n++] = static_cast<char>(v & 0x7f);
      v >>= 7;
    } while (v);
    while (n-- > 0) out.push_back(static_cast<char>(groups[n] | (n ? 0x80 : 0)));
  };
  auto be = [](std::string& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  std::string t;
  varLen(t, 0);
  t += std::string("\xFF\x51\x03\x07\xA1\x20", 6);
  const int programs[4] = {0, 24, 40, 73};
  for (int ch = 0; ch < 4; ++ch) {
    varLen(t, 0);
    t += {static_cast<char>(0xC0 | ch), static_cast<char>(programs[ch])};
  }
  for (int i = 0; i < 64; ++i) {
    for (int ch = 0; ch < 4; ++ch) {
      varLen(t, 0);
      t += {static_cast<char>(0x90 | ch), static_cast<char>(48 + ch * 7 + (i * 5) % 12), 100};
    }
    varLen(t, 0);
    t += {'\x99', static_cast<char>(36 + (i % 4) * 2), 110};
    for (int ch = 0; ch < 4; ++ch) {
      varLen(t, ch == 0 ? 240 : 0);
      t += {static_cast<char>(0x80 | ch), static_cast<char>(48 + ch * 7 + (i * 5) % 12), 64};
    }
  }
  varLen(t, 0);
  t += std::string("\xFF\x2F\x00", 3);
  std::string f = "MThd";
  be(f, 6, 4), be(f, 0, 2), be(f, 1, 2), be(f, 480, 2);
  f += "MTrk";
  be(f, static_cast<std::uint32_t>(t.size()), 4);
  return f + t;
}

// A private sound server for the music: its address, "" without one.
std::string StartSoundServer(Bench& b) {
  const std::string dir = b.root + "/pulse";
  mkdir(dir.c_str(), 0700);
  const std::string socket = dir + "/native";
  const pid_t pid = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                           "--disable-shm=yes", "--load=module-null-sink sink_name=bench rate=44100",
                           "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                          {{"HOME", dir}, {"XDG_RUNTIME_DIR", dir}, {"XDG_CONFIG_HOME", dir}}, b.root + "/pulse.log");
  struct stat st;
  const auto t0 = Clock::now();
  while (stat(socket.c_str(), &st) != 0 && MsSince(t0) < 5000) SleepMs(20);
  if (pid <= 0 || stat(socket.c_str(), &st) != 0) return "";
  b.sound = pid;
  return "unix:" + socket;
}

// Resident and proportional size of the show's whole tree against mpv on the same clip
// (its default output and its X11 output), each measured after a few seconds of play;
// and the show with MIDI music against the same show without, and against the
// synthesiser's own command-line player with the show's settings.
void MeasureMemoryPart(Bench& b, Targets& targets) {
  const int rounds = b.opt.quick ? 1 : b.opt.rounds;
  const double settle = 4000;
  std::vector<std::pair<int, int>> sizes{{640, 480}, {1280, 720}};
  if (b.opt.quick) sizes.resize(1);
  std::printf("\nmemory: resident (RSS) and proportional (PSS) size of every process of a program, "
              "%.0f s after its start, %d round%s interleaved\n",
              settle / 1000, rounds, rounds == 1 ? "" : "s");
  auto med = [](const std::vector<Memory>& v, double Memory::*f) {
    std::vector<double> x;
    for (const auto& m : v) x.push_back(m.*f);
    return Median(x);
  };
  for (const auto& [w, h] : sizes) {
    const std::string clip = b.PatternClip(w, h, 25);
    std::vector<Memory> mpvDefault, mpvX11, floating;
    for (int round = 0; round < rounds; ++round) {
      for (const std::string vo : {"", "x11"}) {
        const pid_t p = b.StartPlayer(clip, w, h, true, vo);
        SleepMs(settle);
        (vo.empty() ? mpvDefault : mpvX11).push_back(MemoryOf(b, p));
        b.StopPlayer(p);
      }
      b.Product(clip, "floatspeed=2\r\nbackcolor=FF\r\nborder=no\r\n");
      const pid_t s = b.StartShow();
      SleepMs(settle);
      floating.push_back(MemoryOf(b, s));
      b.KeyToGone(s);
    }
    const double base = med(mpvX11, &Memory::rss), rss = med(floating, &Memory::rss);
    const bool met = rss / base <= 1.2;
    targets.Add("show RSS <= 1.2x mpv", met);
    std::printf("  %-9s mpv (default output) RSS %7.1f MB PSS %7.1f MB\n", Size(w, h).c_str(),
                med(mpvDefault, &Memory::rss) / 1024, med(mpvDefault, &Memory::pss) / 1024);
    std::printf("  %-9s mpv --vo=x11         RSS %7.1f MB PSS %7.1f MB (baseline)\n", Size(w, h).c_str(),
                base / 1024, med(mpvX11, &Memory::pss) / 1024);
    std::printf("  %-9s show floating        RSS %7.1f MB PSS %7.1f MB = %.3fx RSS %s, %.3fx PSS, "
                "%.3fx mpv's default RSS\n",
                Size(w, h).c_str(), rss / 1024, med(floating, &Memory::pss) / 1024, rss / base,
                Verdict(met).c_str(), med(floating, &Memory::pss) / med(mpvX11, &Memory::pss),
                rss / med(mpvDefault, &Memory::rss));
  }

  // Music.
  const std::string server = StartSoundServer(b);
  if (server.empty()) {
    std::printf("  music: no sound server (pulseaudio missing?): not measured\n");
    return;
  }
  std::ofstream(b.dataDir + "/tune.mid", std::ios::binary) << MidiTune();
  // The font the show finds (VANTERA_SOUNDFONT, which the show inherits, names another).
  std::string font;
  const char* setting = std::getenv("VANTERA_SOUNDFONT");
  for (const char* f : {setting && *setting ? setting : "", "/usr/share/sounds/sf2/default-GM.sf2",
                        "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"})
    if (*f && access(f, R_OK) == 0) {
      font = f;
      break;
    }
  b.env["PULSE_SERVER"] = server;
  const std::string clip = b.PatternClip(640, 480, 25);
  std::vector<Memory> silent, music, player;
  for (int round = 0; round < rounds; ++round) {
    for (const bool withMusic : {false, true}) {
      b.Product(clip, std::string("floatspeed=2\r\nbackcolor=FF\r\nborder=no\r\n") +
                          (withMusic ? "midifile=tune.mid\r\nloopmidi=yes\r\n" : ""));
      const pid_t s = b.StartShow();
      SleepMs(settle);
      (withMusic ? music : silent).push_back(MemoryOf(b, s));
      b.KeyToGone(s);
    }
    if (!font.empty() && access("/usr/bin/fluidsynth", X_OK) == 0) {
      // The command-line player with the show's settings.
      const pid_t p = b.Started(Spawn({"fluidsynth", "-ni", "-q", "-a", "pulseaudio", "-z", "1024", "-g", "0.6",
                                       "-o", "synth.cpu-cores=1", "-o", "synth.dynamic-sample-loading=1",
                                       "-l", font, b.dataDir + "/tune.mid"},
                                      b.env, b.root + "/fluidsynth.log"));
      SleepMs(settle);
      player.push_back(MemoryOf(b, p));
      b.StopPlayer(p);
    }
  }
  b.env.erase("PULSE_SERVER");
  const double base = med(silent, &Memory::rss), withMusic = med(music, &Memory::rss);
  const bool met = withMusic / base <= 1.3;
  targets.Add("show with MIDI RSS <= 1.3x without", met);
  std::printf("  music (soundfont %s):\n", font.empty() ? "none found" : font.c_str());
  std::printf("    show without music  RSS %7.1f MB PSS %7.1f MB (baseline)\n", base / 1024,
              med(silent, &Memory::pss) / 1024);
  std::printf("    show with MIDI      RSS %7.1f MB PSS %7.1f MB = %.3fx %s (target <= 1.30x)\n",
              withMusic / 1024, med(music, &Memory::pss) / 1024, withMusic / base, Verdict(met).c_str());
  if (!player.empty())
    std::printf("    fluidsynth player   RSS %7.1f MB PSS %7.1f MB; the music adds %.1f MB to the show = "
                "%.3fx the player's RSS (info)\n",
                med(player, &Memory::rss) / 1024, med(player, &Memory::pss) / 1024, (withMusic - base) / 1024,
                (withMusic - base) / med(player, &Memory::rss));
  else
    std::printf("    fluidsynth's command-line player not installed: no comparison\n");
}

// ---- the idle watcher ------------------------------------------------------------------

// One watcher's figures: its processes' memory after the measure, time on a processor
// per 10 s and context switches per second.
struct Watching {
  Memory memory;
  double cpu = 0, wakeups = 0;
  double xCpu = 0, xWakeups = 0;  // of the X server meanwhile: what the watcher has it do
  std::string names;  // of the processes counted
};

// The idle watcher (vantera-desktop --daemon) against xscreensaver's daemon on the same X
// server, one at a time, each with an hour's time-out, so that both only watch for the
// whole measure. Each sets the X server's own screen-saver time-out, so the server's
// settings are put back after each.
void MeasureIdlePart(Bench& b, Targets& targets) {
  const int rounds = b.opt.quick ? 1 : b.opt.rounds;
  const double settle = 2000;
  const bool haveSaver = access("/usr/bin/xscreensaver", X_OK) == 0;
  std::printf("\nidle: the idle watcher (vantera-desktop --daemon) against xscreensaver's daemon, each alone "
              "on this X server\n  with a one-hour time-out; %d round%s interleaved, %d s measured after "
              "%.0f s settled\n",
              rounds, rounds == 1 ? "" : "s", b.opt.seconds, settle / 1000);
  if (access(b.opt.desktop.c_str(), X_OK) != 0) {
    targets.Add("idle watcher RSS <= 8 MB", false);
    std::printf("  no idle watcher at %s: not measured MISSED\n", b.opt.desktop.c_str());
    return;
  }
  // The watcher's choice, as its chooser writes it: the product, switched on, an hour.
  std::ofstream(b.windir + "/system.ini") << "[boot]\r\nSCRNSAVE.EXE=" << b.root << "/bin/vantera.scr\r\n";
  std::ofstream(b.windir + "/win.ini") << "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=3600\r\n";
  // xscreensaver refuses to run as root: then it runs as nobody, in a home of its own.
  const std::string home = b.root + "/saver-home", run = b.root + "/saver-run";
  mkdir(home.c_str(), 0755);
  mkdir(run.c_str(), 0700);
  std::ofstream(home + "/.xscreensaver") << "mode: blank\nlock: False\ntimeout: 1:00:00\ncycle: 0:00:00\n"
                                            "fade: False\nunfade: False\nsplash: False\ndpmsEnabled: False\n";
  const bool asNobody = geteuid() == 0;
  if (asNobody) {
    chmod(b.root.c_str(), 0711);
    for (const std::string& path : {home, run, home + "/.xscreensaver"})
      if (chown(path.c_str(), 65534, 65534) != 0) std::perror(path.c_str());
  }

  int timeout = 0, interval = 0, blanking = 0, exposures = 0;
  XGetScreenSaver(b.dpy, &timeout, &interval, &blanking, &exposures);
  auto names = [&](pid_t root) {
    std::string out;
    for (const pid_t pid : b.Processes(root)) {
      std::string comm = ReadProcFile("/proc/" + std::to_string(pid) + "/comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      out += (out.empty() ? "" : ", ") + comm;
    }
    return out;
  };
  auto measure = [&](pid_t p, bool ready) {
    Watching w;
    if (!ready) std::fprintf(stderr, "show: %s did not say it was ready\n", names(p).c_str());
    SleepMs(settle);
    SwitchCounter sw, x;
    sw.Sample(b.Processes(p));
    x.Sample({b.xvfb});
    const auto t0 = Clock::now();
    SleepMs(b.opt.seconds * 1000.0);
    sw.Sample(b.Processes(p));
    x.Sample({b.xvfb});
    const double wall = MsSince(t0) / 1000;
    w.cpu = sw.CpuSeconds() * 10 / wall;
    w.wakeups = static_cast<double>(sw.Total()) / wall;
    w.xCpu = x.CpuSeconds() * 10 / wall;
    w.xWakeups = static_cast<double>(x.Total()) / wall;
    w.memory = MemoryOf(b, p);
    w.names = names(p);
    return w;
  };
  auto stop = [&](pid_t p) {
    const auto tree = b.Processes(p);
    kill(p, SIGTERM);
    b.WaitAllGone(tree.empty() ? std::vector<pid_t>{p} : tree, Clock::now(), 5000);
    XSetScreenSaver(b.dpy, timeout, interval, blanking, exposures);
    XSync(b.dpy, False);
  };
  auto waitFor = [](const std::function<bool()>& ready) {
    const auto t0 = Clock::now();
    while (MsSince(t0) < 10000) {
      if (ready()) return true;
      SleepMs(50);
    }
    return false;
  };
  const std::string watcherLog = b.root + "/watcher.log", saverLog = b.root + "/xscreensaver.log";
  std::vector<Watching> watcher, saver;
  bool helperEnded = false;
  for (int round = 0; round < rounds; ++round) {
    auto runWatcher = [&] {
      unlink(watcherLog.c_str());
      const pid_t p = b.Started(Spawn({b.opt.desktop, "--daemon"}, b.env, watcherLog));
      const bool ready = waitFor([&] {
        return ReadProcFile(watcherLog).find("serving org.freedesktop.ScreenSaver") != std::string::npos;
      });
      watcher.push_back(measure(p, ready));
      stop(p);
    };
    auto runSaver = [&] {
      if (!haveSaver) return;
      unlink(saverLog.c_str());
      std::vector<std::string> argv{"xscreensaver", "-no-splash"};
      if (asNobody)
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
      const pid_t p = b.Started(Spawn(argv, {{"DISPLAY", b.display}, {"HOME", home}, {"XDG_RUNTIME_DIR", run}},
                                      saverLog));
      const bool ready = waitFor([&] { return Run({"env", "DISPLAY=" + b.display, "xscreensaver-command", "-time"}); });
      saver.push_back(measure(p, ready));
      helperEnded = helperEnded || ReadProcFile(saverLog).find("xscreensaver-systemd exited") != std::string::npos;
      stop(p);
    };
    // The order changes from round to round, so that neither always goes first.
    if (round % 2 == 0) runWatcher(), runSaver();
    else runSaver(), runWatcher();
  }
  auto med = [](const std::vector<Watching>& v, auto field) {
    std::vector<double> x;
    for (const auto& w : v) x.push_back(field(w));
    return Median(x);
  };
  auto rss = [](const Watching& w) { return w.memory.rss / 1024; };
  auto pss = [](const Watching& w) { return w.memory.pss / 1024; };
  auto cpu = [](const Watching& w) { return w.cpu; };
  auto wakeups = [](const Watching& w) { return w.wakeups; };
  auto xCpu = [](const Watching& w) { return w.xCpu; };
  auto xWakeups = [](const Watching& w) { return w.xWakeups; };
  // A ratio, or "n/a" against a baseline of nothing.
  auto ratio = [](double x, double base) {
    char text[32];
    if (base > 0) std::snprintf(text, sizeof text, "%.2fx", x / base);
    else std::snprintf(text, sizeof text, "n/a");
    return std::string(text);
  };
  if (!saver.empty())
    std::printf("  xscreensaver     RSS %5.1f MB  PSS %5.1f MB  CPU %.4f s per 10 s  %5.2f wakeups/s  (baseline; %s)\n",
                med(saver, rss), med(saver, pss), med(saver, cpu), med(saver, wakeups), saver[0].names.c_str());
  else
    std::printf("  xscreensaver is not installed (scripts/debian-packages): no baseline\n");
  const double r = med(watcher, rss);
  const bool met = r <= 8;
  targets.Add("idle watcher RSS <= 8 MB", met);
  std::printf("  vantera-desktop  RSS %5.1f MB %s  PSS %5.1f MB %s  CPU %.4f s per 10 s %s  %5.2f wakeups/s %s  (%s)\n",
              r, saver.empty() ? "" : ("= " + ratio(r, med(saver, rss))).c_str(), med(watcher, pss),
              saver.empty() ? "" : ("= " + ratio(med(watcher, pss), med(saver, pss))).c_str(), med(watcher, cpu),
              saver.empty() ? "" : ("= " + ratio(med(watcher, cpu), med(saver, cpu))).c_str(), med(watcher, wakeups),
              saver.empty() ? "" : ("= " + ratio(med(watcher, wakeups), med(saver, wakeups))).c_str(),
              watcher.empty() ? "" : watcher[0].names.c_str());
  auto server = [&](const char* label, const std::vector<Watching>& v) {
    if (!v.empty())
      std::printf("  X server beside %-15s CPU %.4f s per 10 s  %5.2f wakeups/s (info)\n", label, med(v, xCpu),
                  med(v, xWakeups));
  };
  server("xscreensaver", saver);
  server("vantera-desktop", watcher);
  if (helperEnded)
    std::printf("  (xscreensaver's helper for logind and the session bus, xscreensaver-systemd, ended at its start "
                "for want of a system bus: the baseline is its daemon alone)\n");
  std::printf("  target: the watcher's RSS <= 8 MB: %.1f MB = %.2fx of 8 MB %s; the ratios to xscreensaver are "
              "for information\n",
              r, r / 8, Verdict(met).c_str());
}

// ---- soak ------------------------------------------------------------------------------

// A floating show for `minutes`: the tree's resident size every 30 s, and its growth per
// hour (least squares from the second minute on) as a share of its size at the first of
// those samples. Nothing touches the keyboard for that long, so the X server's own screen
// saver is held off meanwhile: its ten-minute time-out would darken the screen and the
// show would rest for the second half of the measure.
void MeasureSoak(Bench& b, Targets& targets, int minutes) {
  const std::string clip = b.PatternClip(640, 480, 25);
  b.Product(clip, "floatspeed=2\r\nbackcolor=FF\r\nborder=no\r\n");
  int timeout = 0, interval = 0, blanking = 0, exposures = 0;
  XGetScreenSaver(b.dpy, &timeout, &interval, &blanking, &exposures);
  XSetScreenSaver(b.dpy, 0, interval, blanking, exposures);
  XFlush(b.dpy);
  std::printf("\nsoak: a 640x480 show floating for %d minute%s (the X server's screen saver off), "
              "resident size of its tree every 30 s\n", minutes, minutes == 1 ? "" : "s");
  const pid_t s = b.StartShow();
  const auto t0 = Clock::now();
  std::vector<std::pair<double, double>> rss, anon;  // hours, kB
  const double cpu0 = b.CpuSecondsOf(s);
  // The first minute is the start's (caches filling); a soak of a minute or two counts all.
  const double warmUpHours = minutes > 2 ? 1.0 / 60 : 0;
  bool ended = false;
  while (MsSince(t0) < minutes * 60000.0) {
    SleepMs(30000);
    b.Reap();
    if (b.Ended(s)) {
      ended = true;
      std::printf("  %5.1f min  the show ended by itself: the soak stops here\n", MsSince(t0) / 60000);
      break;
    }
    const double hours = MsSince(t0) / 3.6e6;
    const Memory m = MemoryOf(b, s);
    if (hours >= warmUpHours) rss.push_back({hours, m.rss}), anon.push_back({hours, m.anon});
    std::printf("  %5.1f min  RSS %7.1f MB  anonymous %6.1f MB  PSS %6.1f MB  (%zu processes)\n", hours * 60,
                m.rss / 1024, m.anon / 1024, m.pss / 1024, b.Processes(s).size());
  }
  const double cpu = (b.CpuSecondsOf(s) - cpu0) * 10 / (MsSince(t0) / 1000);
  if (!ended) b.KeyToGone(s);
  XSetScreenSaver(b.dpy, timeout, interval, blanking, exposures);
  XFlush(b.dpy);
  if (ended || rss.size() < 2) {
    targets.Add("soak growth <= 2 %/h", false);
    std::printf("  growth: not measured (%s) MISSED\n", ended ? "the show ended" : "too few samples");
    return;
  }
  // Least-squares slope, kB per hour.
  auto slope = [](const std::vector<std::pair<double, double>>& points) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) sx += x, sy += y, sxx += x * x, sxy += x * y;
    const double n = static_cast<double>(points.size());
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
  };
  const double start = rss.front().second, growth = slope(rss);
  const double anonStart = anon.front().second, anonGrowth = slope(anon);
  const bool met = growth / start <= 0.02;
  targets.Add("soak growth <= 2 %/h", met);
  std::printf("  RSS growth %+.2f MB per hour = %+.4fx per hour of its %.1f MB at %.1f min %s (target <= 0.02x)\n",
              growth / 1024, growth / start, start / 1024, rss.front().first * 60, Verdict(met).c_str());
  std::printf("  anonymous memory growth %+.2f MB per hour = %+.4fx per hour of its %.1f MB (info); CPU %.3f s "
              "per 10 s\n  (the proportional size follows what other programs on the machine share with the "
              "show's, so it tells no growth)\n",
              anonGrowth / 1024, anonGrowth / anonStart, anonStart / 1024, cpu);
}

// ---- latency ---------------------------------------------------------------------------

void MeasureLatency(Bench& b, Targets& targets) {
  const int runs = b.opt.quick ? std::min(b.opt.runs, 5) : b.opt.runs;
  const std::string green = b.GreenClip(320, 240);
  b.Product(green, "floatspeed=401\r\nborder=no\r\n");
  std::printf("\nlatency: %d runs each, interleaved; the clip (320x240 green) still in the centre\n",
              runs);

  // Start to the clip's colour at the screen's centre, or -1.
  auto firstFrame = [&](pid_t pid, Clock::time_point t0) {
    while (MsSince(t0) < 10000) {
      if (IsGreen(b.screen.Pixel(kWidth / 2, kHeight / 2))) return MsSince(t0);
      SleepMs(1);
      if (b.Ended(pid)) break;
    }
    return -1.0;
  };
  std::vector<double> showFirst, playerFirst, gone;
  int failed = 0;
  for (int run = 0; run < runs; ++run) {
    for (int which = 0; which < 2; ++which) {
      const bool showTurn = (which == 0) == (run % 2 == 0);
      if (!b.WaitCentreNotGreen(3000)) std::fprintf(stderr, "show: the centre stays green\n");
      const auto t0 = Clock::now();
      const pid_t pid = showTurn ? b.StartShow() : b.StartPlayer(green, 320, 240, false);
      const double seen = firstFrame(pid, t0);
      if (seen < 0) {
        ++failed;
        std::fprintf(stderr, "show: %s run %d never showed its frame\n",
                     showTurn ? "the show's" : "the player's", run);
      } else {
        (showTurn ? showFirst : playerFirst).push_back(seen);
      }
      if (showTurn) {
        SleepMs(300);
        const double ms = b.KeyToGone(pid);
        if (ms >= 0) gone.push_back(ms);
        else ++failed;
      } else {
        b.StopPlayer(pid);
      }
    }
  }
  const double sf = Median(showFirst), pf = Median(playerFirst), g = Median(gone);
  const bool firstMet = sf / pf <= 1.0, goneMet = g <= 50 && failed == 0;
  targets.Add("first frame <= 1.0x", firstMet);
  targets.Add("key to all gone <= 50 ms", goneMet);
  std::printf("  start to first frame: show median %.0f ms (%zu), mpv median %.0f ms (%zu) = %.3fx "
              "%s   (target <= 1.00x)\n",
              sf, showFirst.size(), pf, playerFirst.size(), sf / pf, Verdict(firstMet).c_str());
  std::printf("  key to every process of the show gone: median %.1f ms (%zu, worst %.1f) = %.2fx "
              "of 50 ms %s%s\n",
              g, gone.size(), gone.empty() ? NAN : *std::max_element(gone.begin(), gone.end()),
              g / 50, Verdict(goneMet).c_str(),
              failed ? (", " + std::to_string(failed) + " runs failed").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  XInitThreads();  // the reference mover has a display connection of its own, in a thread
  Bench b;
  bool customRuns = false, customSeconds = false, customPace = false;
  // --soak alone runs the soak only; with --only, the parts named too.
  bool chosenParts = false, soakOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--quick") {
      b.opt.quick = true;
    } else if (a == "--only" && more) {
      b.opt.parts.clear();
      chosenParts = true;
      soakOnly = false;
      std::stringstream list(argv[++i]);
      for (std::string part; std::getline(list, part, ',');) {
        if (part == "cpu" || part == "wakeups") part = "load";
        if (part == "first" || part == "exit") part = "latency";
        if (part == "blanked" || part == "music") part = part == "blanked" ? "unseen" : "memory";
        if (part != "pace" && part != "load" && part != "latency" && part != "unseen" && part != "memory" &&
            part != "idle") {
          std::fprintf(stderr, "show: unknown part \"%s\" (pace, load, latency, unseen, memory, idle)\n",
                       part.c_str());
          return 1;
        }
        b.opt.parts.insert(part);
      }
    } else if (a == "--speeds" && more) {
      b.opt.speeds.clear();
      std::stringstream list(argv[++i]);
      for (std::string fs; std::getline(list, fs, ',');) b.opt.speeds.push_back(std::clamp(std::atoi(fs.c_str()), 1, 400));
    } else if (a == "--clips" && more) {
      std::stringstream list(argv[++i]);
      for (std::string clip; std::getline(list, clip, ',');) b.opt.clips.insert(clip);
    } else if (a == "--soak" && more) {
      b.opt.soakMinutes = std::max(1, std::atoi(argv[++i]));
      soakOnly = !chosenParts;
    } else if (a == "--binary" && more) {
      b.opt.binary = argv[++i];
    } else if (a == "--desktop" && more) {
      b.opt.desktop = argv[++i];
    } else if (a == "--rounds" && more) {
      b.opt.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--seconds" && more) {
      b.opt.seconds = std::max(1, std::atoi(argv[++i]));
      customSeconds = true;
    } else if (a == "--pace-seconds" && more) {
      b.opt.paceSeconds = std::max(1, std::atoi(argv[++i]));
      customPace = true;
    } else if (a == "--runs" && more) {
      b.opt.runs = std::max(1, std::atoi(argv[++i]));
      customRuns = true;
    } else if (a == "--sample-ms" && more) {
      b.opt.sampleMs = std::clamp(std::atof(argv[++i]), 1.0, 100.0);
    } else {
      std::fprintf(stderr, "show: unknown option \"%s\" (see the top of bench/show_bench.cpp)\n",
                   a.c_str());
      return 1;
    }
  }
  if (soakOnly) b.opt.parts.clear();
  if (b.opt.quick) {
    if (!customSeconds) b.opt.seconds = 4;
    if (!customPace) b.opt.paceSeconds = 3;
    if (!customRuns) b.opt.runs = 5;
  }
  if (access(b.opt.binary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "show: no program at %s\n", b.opt.binary.c_str());
    return 1;
  }
  char* real = realpath(b.opt.binary.c_str(), nullptr);
  if (real) {
    b.opt.binary = real;
    std::free(real);
  }

  // Orphans of a show come to this program, so that none escapes the count.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  signal(SIGINT, KillGroups);
  signal(SIGTERM, KillGroups);
  // An error of one request is reported and the run goes on; a lost display ends it,
  // with everything it started.
  XSetErrorHandler([](Display* d, XErrorEvent* e) {
    char text[128];
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "show: X error: %s (request %d)\n", text, e->request_code);
    return 0;
  });
  XSetIOErrorHandler([](Display*) -> int {
    std::fprintf(stderr, "show: the X server went away\n");
    KillGroups(0);
    return 0;
  });
  if (!b.StartX()) {
    std::fprintf(stderr, "show: no X server (Xvfb missing?) display \"%s\"\n", b.display.c_str());
    if (b.xvfb > 0) kill(-b.xvfb, SIGKILL);
    return 1;
  }
  b.Setup();
  const double hz = ReportedRefreshHz(b.dpy);
  if (hz >= 20 && hz <= 500) b.refreshMs = 1000 / hz;
  std::printf("show benchmark: %s on %s at %dx%d%s\n", b.opt.binary.c_str(), b.display.c_str(),
              kWidth, kHeight, b.opt.quick ? ", quick" : "");
  if (hz >= 20 && hz <= 500)
    std::printf("refresh period %.2f ms (the X server reports %.2f Hz)\n", b.refreshMs, hz);
  else
    std::printf("refresh period %.2f ms: the X server reports no refresh rate (%.0f Hz), taken "
                "as 60 Hz as the toolkit does\n",
                b.refreshMs, hz);
  if (!b.screen.Shared()) std::printf("no shared memory in the X server: grabs are plain requests\n");

  Targets targets;
  if (b.opt.parts.count("pace")) MeasurePace(b, targets);
  if (b.opt.parts.count("load")) MeasureLoadPart(b, targets);
  if (b.opt.parts.count("latency")) MeasureLatency(b, targets);
  if (b.opt.parts.count("unseen")) MeasureUnseenPart(b, targets);
  if (b.opt.parts.count("memory")) MeasureMemoryPart(b, targets);
  if (b.opt.parts.count("idle")) MeasureIdlePart(b, targets);
  if (b.opt.soakMinutes > 0) MeasureSoak(b, targets, b.opt.soakMinutes);

  b.screen.Close();
  XCloseDisplay(b.dpy);
  for (const pid_t own : {b.sound, b.bus, b.xvfb}) {
    if (own <= 0) continue;
    kill(-own, SIGKILL);
    waitpid(own, nullptr, 0);
  }
  Run({"rm", "-rf", b.root});

  std::printf("\ntargets:");
  const char* sep = " ";
  for (const auto& [name, count] : targets.items) {
    std::printf("%s%s %d/%d", sep, name.c_str(), count.first, count.second);
    sep = ", ";
  }
  if (b.leftBehind) std::printf("%s%d processes left behind", sep, b.leftBehind);
  std::printf("\n%s\n", targets.All() && !b.leftBehind ? "all targets met" : "some targets missed");
  return targets.All() && !b.leftBehind ? 0 : 2;
}
