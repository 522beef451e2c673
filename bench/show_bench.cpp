// The show's cost and latency against a plain player, under a private 1920x1080 X server.
//
// For a 320x240 and a 640x480 clip: CPU seconds (the program with its threads, plus the
// X server) per 10 s of show, still and floating, and the same for the stand-alone
// player showing the clip in a window of the clip's size; then the time from start to
// the first video frame on the screen, and from a key press to the process being gone
// (medians of 10). Ratios are against the player measured in the same run.
//
// Needs Xvfb, ffmpeg and the stand-alone player on PATH. Options: --seconds N (default
// 10), --runs N (latency runs, default 10).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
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
  return pid;
}

bool Run(const std::vector<std::string>& argv) {
  const pid_t pid = Spawn(argv, {}, "/dev/null");
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// User plus system CPU of a process (all its threads), in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Bench {
  std::string root, display, windir, dataDir;
  pid_t xvfb = -1;
  Display* dpy = nullptr;
  int seconds = 10, runs = 10;
  std::map<std::string, std::string> env;

  bool StartX() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      if (fds[1] == 3) fcntl(3, F_SETFD, 0);
      else dup2(fds[1], 3);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open("/dev/null", O_WRONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    xvfb = pid;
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
    return dpy != nullptr;
  }

  void Setup() {
    char tmpl[] = "/tmp/vantera-bench-XXXXXX";
    root = mkdtemp(tmpl);
    windir = root + "/win";
    dataDir = windir + "/vantera";
    mkdir(windir.c_str(), 0755);
    mkdir(dataDir.c_str(), 0755);
    mkdir((root + "/run").c_str(), 0700);
    mkdir((root + "/bin").c_str(), 0755);
    symlink(VANTERA_BINARY, (root + "/bin/vantera.scr").c_str());
    env = {{"DISPLAY", display}, {"WINDIR", windir}, {"HOME", root},
           {"XDG_RUNTIME_DIR", root + "/run"}, {"QT_QPA_PLATFORM", "xcb"}};
  }

  std::string Clip(const std::string& name, const std::string& source) {
    const std::string path = root + "/" + name;
    Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", source, "-c:v",
         "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p", path});
    return path;
  }

  void Product(const std::string& clip, const std::string& settings) {
    Run({"cp", clip, dataDir + "/~~flogo.avi"});
    std::ofstream(dataDir + "/settings.ini") << "[settings]\r\n" << settings;
  }

  pid_t StartShow() {
    return Spawn({root + "/bin/vantera.scr", "/s"}, env, root + "/show.log");
  }

  std::uint32_t Pixel(int x, int y) {
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(img, 0, 0)) & 0xffffff;
    XDestroyImage(img);
    return p;
  }

  void Key() {
    const KeyCode code = XKeysymToKeycode(dpy, XK_a);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
  }

  // CPU seconds of the process and of the X server over the measuring time, after a
  // warm-up; scaled to 10 s.
  std::pair<double, double> Cpu(pid_t pid) {
    SleepMs(2000);
    const double p0 = CpuSeconds(pid), x0 = CpuSeconds(xvfb);
    const auto t0 = Clock::now();
    SleepMs(seconds * 1000);
    const double wall = MsSince(t0) / 1000.0;
    const double p1 = CpuSeconds(pid), x1 = CpuSeconds(xvfb);
    return {(p1 - p0) * 10 / wall, (x1 - x0) * 10 / wall};
  }

  bool WaitGone(pid_t pid, int timeoutMs) {
    const auto t0 = Clock::now();
    while (MsSince(t0) < timeoutMs) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
      SleepMs(1);
    }
    return false;
  }
};

bool Near(std::uint32_t a, std::uint32_t b, int tol) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff)) > tol) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Bench b;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds")) b.seconds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--runs")) b.runs = std::max(1, std::atoi(argv[++i]));
  }
  if (!b.StartX()) {
    std::fprintf(stderr, "show: no X server (Xvfb missing?) display \"%s\"\n", b.display.c_str());
    return 1;
  }
  b.Setup();
  std::printf("show benchmark: %s at %dx%d, %d s per measure, %d latency runs\n", b.display.c_str(),
              kWidth, kHeight, b.seconds, b.runs);
  std::printf("CPU seconds per 10 s of show (program + X server)\n");

  bool ok = true;
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{320, 240}, {640, 480}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string clip = b.Clip("pattern-" + size + ".avi", "testsrc=s=" + size + ":r=25:d=10");

    // The stand-alone player, in a window of the clip's size in the screen's centre.
    const std::string geometry = size + "+" + std::to_string((kWidth - w) / 2) + "+" +
                                 std::to_string((kHeight - h) / 2);
    const pid_t player = Spawn({"mpv", "--no-config", "--vo=x11", "--loop-file=inf", "--really-quiet",
                                "--geometry=" + geometry, clip},
                               b.env, b.root + "/player.log");
    const auto [pp, px] = b.Cpu(player);
    Stop(player);
    const double baseline = pp + px;

    b.Product(clip, "floatspeed=401\r\nborder=no\r\n");
    pid_t show = b.StartShow();
    const auto [sp, sx] = b.Cpu(show);
    b.Key();
    if (!b.WaitGone(show, 5000)) Stop(show);

    b.Product(clip, "");
    show = b.StartShow();
    const auto [fp, fx] = b.Cpu(show);
    b.Key();
    if (!b.WaitGone(show, 5000)) Stop(show);

    const double still = sp + sx, floating = fp + fx;
    std::printf("  %s  player %.3f (%.3f + X %.3f)\n", size.c_str(), baseline, pp, px);
    std::printf("  %s  still  %.3f (%.3f + X %.3f)  = %.2fx player   (target <= 1.10)\n", size.c_str(),
                still, sp, sx, still / baseline);
    std::printf("  %s  float  %.3f (%.3f + X %.3f)  = %.2fx player   (target <= 1.50)\n", size.c_str(),
                floating, fp, fx, floating / baseline);
    ok = ok && still / baseline <= 1.1 && floating / baseline <= 1.5;
  }

  // Latency: a green clip standing still in the centre.
  const std::string green = b.Clip("green.avi", "color=c=0x00ff00:s=320x240:r=25:d=5");
  b.Product(green, "floatspeed=401\r\nborder=no\r\n");
  std::vector<double> firstFrame, exitTimes;
  for (int run = 0; run < b.runs; ++run) {
    const auto t0 = Clock::now();
    const pid_t show = b.StartShow();
    double seen = -1;
    while (MsSince(t0) < 5000) {
      if (Near(b.Pixel(kWidth / 2, kHeight / 2), 0x00ff00, 40)) {
        seen = MsSince(t0);
        break;
      }
      SleepMs(1);
    }
    if (seen < 0) {
      std::fprintf(stderr, "show: run %d never showed its frame\n", run);
      Stop(show);
      ok = false;
      continue;
    }
    firstFrame.push_back(seen);
    SleepMs(300);
    const auto t1 = Clock::now();
    b.Key();
    if (b.WaitGone(show, 5000)) {
      exitTimes.push_back(MsSince(t1));
    } else {
      Stop(show);
      ok = false;
    }
  }
  const double first = Median(firstFrame), gone = Median(exitTimes);
  std::printf("start to first frame on screen: median %.0f ms of %zu   (target <= 300)\n", first,
              firstFrame.size());
  std::printf("key press to process gone:      median %.0f ms of %zu   (target <= 100)\n", gone,
              exitTimes.size());
  ok = ok && first <= 300 && gone <= 100;

  XCloseDisplay(b.dpy);
  Stop(b.xvfb);
  Run({"rm", "-rf", b.root});
  std::printf("%s\n", ok ? "all targets met" : "some targets missed");
  return ok ? 0 : 2;
}
