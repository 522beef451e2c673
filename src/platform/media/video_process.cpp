#include "platform/media/video_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/media/mpv_library.h"
#include "platform/media/video_protocol.h"
#include "platform/messages.h"

namespace vantera::media {

// ------------------------------------------------------------------ the show's side

namespace {

struct Prestarted {
  VideoChild child;
  std::string clipPath;
};
Prestarted& PrestartedProcess() {
  static Prestarted p;
  return p;
}

bool MakeSocketPair(int sv[2]) {
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  return true;
}

// In a freshly forked child: die with the parent, and never hold what the parent holds
// (its instance lock, its display connection, its files) beyond the handles kept.
void DetachChild(pid_t parent, int keep) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  if (keep > 3) close_range(3, static_cast<unsigned>(keep) - 1, 0);
  close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
}

void HandOverClip(int socket, int clipFd) {
  VideoMessage open;
  open.kind = VideoMessageKind::kOpen;
  SendVideoMessage(socket, open, clipFd);
}

}  // namespace

int OpenClip(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void PrestartVideoProcess(const std::string& clipPath) {
  const int clip = OpenClip(clipPath);
  if (clip < 0) return;
  int sv[2];
  if (!MakeSocketPair(sv)) {
    ::close(clip);
    return;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The program has one thread so far: the child simply goes on as the video process.
    DetachChild(parent, sv[1]);
    _exit(VideoProcessMain(sv[1]));
  }
  ::close(sv[1]);
  if (pid < 0) {
    ::close(sv[0]);
    ::close(clip);
    return;
  }
  HandOverClip(sv[0], clip);
  ::close(clip);
  PrestartedProcess() = {{pid, sv[0]}, clipPath};
}

VideoChild TakePrestartedVideo(const std::string& clipPath) {
  Prestarted& p = PrestartedProcess();
  VideoChild child = std::exchange(p.child, {});
  if (child && p.clipPath != clipPath) EndVideoProcess(child);
  return child;
}

VideoChild StartVideoProcess(int clipFd) {
  int sv[2];
  if (clipFd < 0 || !MakeSocketPair(sv)) return {};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Other threads run in the parent: only plain system calls until the new image.
    if (sv[1] == 3) fcntl(3, F_SETFD, 0);
    else if (dup2(sv[1], 3) != 3) _exit(127);
    DetachChild(parent, 3);
    char name[] = "vantera-video";
    char argument[sizeof kVideoProcessArgument];
    std::memcpy(argument, kVideoProcessArgument, sizeof argument);
    char* argv[] = {name, argument, nullptr};
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  ::close(sv[1]);
  if (pid < 0) {
    ::close(sv[0]);
    return {};
  }
  HandOverClip(sv[0], clipFd);
  return {pid, sv[0]};
}

void EndVideoProcess(VideoChild& child) {
  if (child.socket >= 0) ::close(child.socket);
  if (child.pid > 0) {
    kill(child.pid, SIGKILL);
    const pid_t pid = child.pid;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
  child = {};
}

// ------------------------------------------------------------------ the video process

namespace {

constexpr int kMaxSlots = 4;
constexpr std::size_t kMaxSurfaceBytes = std::size_t{1} << 30;
constexpr int kLargestFrame = 16384;
// The decoder's bound on a frame's area: 8192 x 8192 pixels.
constexpr char kMaxFramePixelsOption[] = "max_pixels=67108864";
// The process's address space: frames in memory it shares with the show need well under
// 1 GB at the largest frame (measured: 941 MB of address space for an 8000 x 8000
// clip); drawing into a window of its own, a graphics driver may reserve far more
// address space than it ever uses.
constexpr std::uint64_t kAddressSpace = std::uint64_t{2} << 30;
constexpr std::uint64_t kWindowAddressSpace = std::uint64_t{8} << 30;

// Anything beyond the bound fails to allocate: the clip does not play, or this process
// ends, and the show goes on in its colour. (AddressSanitizer's shadow memory needs
// terabytes of address space: a build with it, for the tests only, has no bound.)
void LimitAddressSpace([[maybe_unused]] std::uint64_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
  const rlimit space{bytes, kWindowAddressSpace};
  setrlimit(RLIMIT_AS, &space);
#endif
}

// Frame memory shared with the show.
struct Surface {
  unsigned char* base = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0, stride = 0, slots = 0;
  std::uint32_t generation = 0;
  bool free[kMaxSlots] = {};

  std::size_t SlotBytes() const { return static_cast<std::size_t>(stride) * static_cast<std::size_t>(height); }
  int FreeSlot() const {
    for (int i = 0; i < slots; ++i)
      if (free[i]) return i;
    return -1;
  }
  void Unmap() {
    if (base) munmap(base, bytes);
    *this = {};
  }
};

class VideoProcess {
 public:
  explicit VideoProcess(int socket) : socket_(socket) {}

  int Run() {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    VideoMessage hello;
    hello.kind = VideoMessageKind::kHello;
    hello.a = getpid();
    if (wake_ < 0 || !SendVideoMessage(socket_, hello)) return 1;
    // The slow part first, while the show's window system starts.
    if (!Mpv().ok) {
      Say(VideoMessageKind::kFailed);
      return WaitForEnd();
    }
    renderer_ = std::thread([this] { RenderLoop(); });
    int status = Loop();
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    renderer_.join();
    DestroyPlayer();
    return status;
  }

 private:
  // ---- Messages.
  void Say(VideoMessageKind kind, std::int64_t a = 0) {
    VideoMessage m;
    m.kind = kind;
    m.a = a;
    SendVideoMessage(socket_, m);
  }

  int WaitForEnd() {
    for (;;) {
      pollfd p{socket_, POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) return 1;
      VideoMessage m;
      int r;
      while ((r = ReceiveVideoMessage(socket_, m)) > 0)
        if (r == 1 && m.kind == VideoMessageKind::kQuit) return 0;
      if (r < 0) return 0;
    }
  }

  int Loop() {
    for (;;) {
      pollfd p[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      if (p[1].revents) {
        std::uint64_t n;
        while (read(wake_, &n, sizeof n) > 0) {
        }
        DrainPlayerEvents();
      }
      if (p[0].revents) {
        for (int i = 0; i < 64; ++i) {
          VideoMessage m;
          int fd = -1;
          const int r = ReceiveVideoMessage(socket_, m, &fd);
          if (r == 0) break;
          if (r < 0) return 0;  // the show is gone
          if (r == 2) continue;
          if (!Handle(m, fd)) return 0;
        }
      }
    }
  }

  // False: the show asked us to end.
  bool Handle(const VideoMessage& m, int fd) {
    switch (m.kind) {
      case VideoMessageKind::kOpen:
        if (fd >= 0) Open(fd);
        return true;
      case VideoMessageKind::kOutput:
        if (m.a == 1 && m.b > 0 && static_cast<std::int64_t>(window_) != m.b) {
          window_ = static_cast<std::uint64_t>(m.b);
          if (clip_ >= 0) Reopen();
        }
        return true;
      case VideoMessageKind::kSurface:
        if (fd >= 0) SetSurface(m, fd);
        return true;
      case VideoMessageKind::kRelease: {
        bool wanted;
        {
          std::lock_guard lock(mutex_);
          // The renderer waits for a slot only with a frame to render and none free.
          wanted = (frameDue_ || redraw_) && surface_.FreeSlot() < 0;
          if (m.generation == surface_.generation)
            for (int slot = 0; slot < surface_.slots; ++slot)
              if (m.a & (std::int64_t{1} << slot)) surface_.free[slot] = true;
        }
        if (wanted) changed_.notify_all();
        return true;
      }
      case VideoMessageKind::kSpeed:
        if (m.x >= 0.01 && m.x <= 100) {
          speed_ = m.x;
          if (mpv_) Mpv().set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &speed_);
        }
        return true;
      case VideoMessageKind::kVolume:
        volume_ = static_cast<int>(std::clamp<std::int64_t>(m.a, 0, 100));
        ApplyVolume();
        return true;
      case VideoMessageKind::kPlay:
        playing_ = true;
        ApplyPlaying();
        return true;
      case VideoMessageKind::kStop:
        playing_ = false;
        ApplyPlaying();
        return true;
      case VideoMessageKind::kQuit:
        return false;
      default:
        return true;
    }
  }

  // ---- The player.
  void Open(int fd) {
    if (clip_ >= 0) ::close(clip_);
    clip_ = fd;
    Reopen();
  }

  void Reopen() {
    DestroyPlayer();
    opened_ = {};
    lseek(clip_, 0, SEEK_SET);
    if (!CreatePlayer()) {
      Say(VideoMessageKind::kFailed);
      return;
    }
    const std::string url = "fd://" + std::to_string(clip_);
    const char* cmd[] = {"loadfile", url.c_str(), nullptr};
    if (Mpv().command(mpv_, cmd) < 0) Say(VideoMessageKind::kFailed);
  }

  static void SetOptions(mpv_handle* mpv, std::initializer_list<std::pair<const char*, const char*>> options) {
    for (const auto& [name, value] : options) Mpv().set_option_string(mpv, name, value);
  }

  bool CreatePlayer() {
    LimitAddressSpace(window_ ? kWindowAddressSpace : kAddressSpace);
    mpv_handle* mpv = Mpv().create();
    if (!mpv) return false;
    // The clip is the file handed over and nothing else: no configuration, scripts or
    // profiles of the player, no playlists, references or external tracks, no network.
    SetOptions(mpv, {{"config", "no"}, {"terminal", "no"}, {"idle", "yes"}, {"pause", "yes"},
                     {"keep-open", "yes"}, {"osc", "no"}, {"osd-level", "0"},
                     {"input-default-bindings", "no"}, {"input-vo-keyboard", "no"},
                     {"input-cursor", "no"}, {"cursor-autohide", "always"},
                     {"load-scripts", "no"}, {"ytdl", "no"}, {"load-stats-overlay", "no"},
                     {"load-auto-profiles", "no"}, {"demuxer", "lavf"},
                     {"access-references", "no"}, {"load-unsafe-playlists", "no"},
                     {"ordered-chapters", "no"}, {"autoload-files", "no"}, {"sub-auto", "no"},
                     {"audio-file-auto", "no"}, {"cover-art-auto", "no"}, {"audio-display", "no"},
                     {"resume-playback", "no"}, {"save-position-on-quit", "no"},
                     {"audio-client-name", "vantera"},
                     // The sound server first, then the plain device; probing every
                     // output costs over half a second when no server runs.
                     {"ao", "pulse,alsa"},
                     // No text is ever drawn over the clip: no font set-up (a scan of the
                     // system's fonts costs about 10 ms before the first frame).
                     {"osd-font-provider", "none"}, {"sub-font-provider", "none"},
                     {"load-osd-console", "no"},
                     // No decoded frame is larger than the largest screen the show could
                     // cover: a clip beyond it is a clip that does not play.
                     {"vd-lavc-o", kMaxFramePixelsOption}});
    if (window_) {
      std::int64_t wid = static_cast<std::int64_t>(window_);
      Mpv().set_option(mpv, "wid", MPV_FORMAT_INT64, &wid);
      SetOptions(mpv, {{"vo", "gpu,x11"}, {"hwdec", "auto-safe"}});
    } else {
      // Frames are converted by the scaler library's direct YUV-to-RGB routines (a clip
      // shown at its own size needs no scaling): one thread, a fraction of the cost of
      // the sliced high-precision path, whose helper threads woke for every frame.
      SetOptions(mpv, {{"vo", "libmpv"}, {"sw-fast", "yes"}, {"sws-allow-zimg", "no"},
                       {"sws-fast", "yes"}});
    }
    if (Mpv().initialize(mpv) < 0) {
      Mpv().terminate_destroy(mpv);
      return false;
    }
    mpv_render_context* render = nullptr;
    if (!window_) {
      mpv_render_param params[] = {
          {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
          {MPV_RENDER_PARAM_INVALID, nullptr},
      };
      if (Mpv().render_context_create(&render, mpv, params) < 0) {
        Mpv().terminate_destroy(mpv);
        return false;
      }
    }
    Mpv().set_property(mpv, "speed", MPV_FORMAT_DOUBLE, &speed_);
    Mpv().observe_property(mpv, 1, "core-idle", MPV_FORMAT_FLAG);
    Mpv().observe_property(mpv, kSizeReply, "dwidth", MPV_FORMAT_INT64);
    Mpv().observe_property(mpv, kSizeReply, "dheight", MPV_FORMAT_INT64);
    Mpv().set_wakeup_callback(mpv, &VideoProcess::Wake, this);
    {
      std::lock_guard lock(mutex_);
      mpv_ = mpv;
      render_ = render;
      frameDue_ = false;
    }
    if (render) Mpv().render_context_set_update_callback(render, &VideoProcess::RenderUpdate, this);
    ApplyVolume();
    ApplyPlaying();
    return true;
  }

  void DestroyPlayer() {
    mpv_handle* mpv;
    mpv_render_context* render;
    {
      // The renderer never holds the player while this lock is free and render_ is null.
      std::unique_lock lock(mutex_);
      idle_.wait(lock, [this] { return !rendering_; });
      mpv = std::exchange(mpv_, nullptr);
      render = std::exchange(render_, nullptr);
    }
    if (render) {
      Mpv().render_context_set_update_callback(render, nullptr, nullptr);
      Mpv().render_context_free(render);
    }
    if (mpv) {
      Mpv().set_wakeup_callback(mpv, nullptr, nullptr);
      Mpv().terminate_destroy(mpv);
    }
    coreIdle_ = true;
    SayMode();
  }

  void ApplyVolume() {
    if (!mpv_) return;
    double v = volume_;
    Mpv().set_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &v);
    // A silent clip decodes no sound at all: looping then never waits for the audio.
    Mpv().set_property_string(mpv_, "aid", volume_ == 0 ? "no" : "auto");
  }

  void ApplyPlaying() {
    if (!mpv_) return;
    if (playing_) Mpv().set_property_string(mpv_, "loop-file", "inf");
    int pause = playing_ ? 0 : 1;
    Mpv().set_property(mpv_, "pause", MPV_FORMAT_FLAG, &pause);
    SayMode();
  }

  void SayMode() {
    const bool now = playing_ && !coreIdle_ && mpv_ && opened_.first > 0;
    if (now == saidPlaying_) return;
    saidPlaying_ = now;
    Say(VideoMessageKind::kMode, now ? 1 : 0);
  }

  void DrainPlayerEvents() {
    while (mpv_) {
      mpv_event* e = Mpv().wait_event(mpv_, 0);
      if (e->event_id == MPV_EVENT_NONE) break;
      switch (e->event_id) {
        case MPV_EVENT_FILE_LOADED: {
          // A file with no picture at all never reports a size: give up at once.
          char* vid = Mpv().get_property_string(mpv_, "vid");
          if (!vid || std::strcmp(vid, "no") == 0) Say(VideoMessageKind::kFailed);
          Mpv().free(vid);
          break;
        }
        case MPV_EVENT_END_FILE: {
          auto* end = static_cast<mpv_event_end_file*>(e->data);
          if (end && end->reason == MPV_END_FILE_REASON_ERROR) Say(VideoMessageKind::kFailed);
          break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
          auto* prop = static_cast<mpv_event_property*>(e->data);
          if (!prop || !prop->data) break;
          if (std::strcmp(prop->name, "core-idle") == 0 && prop->format == MPV_FORMAT_FLAG) {
            coreIdle_ = *static_cast<int*>(prop->data) != 0;
            SayMode();
          } else if (prop->format == MPV_FORMAT_INT64 && e->reply_userdata == kSizeReply) {
            const int v = static_cast<int>(std::clamp<std::int64_t>(*static_cast<std::int64_t*>(prop->data), 0, kLargestFrame));
            (std::strcmp(prop->name, "dwidth") == 0 ? seen_.first : seen_.second) = v;
            if (seen_.first > 0 && seen_.second > 0 && seen_ != opened_) {
              opened_ = seen_;
              VideoMessage m;
              m.kind = VideoMessageKind::kOpened;
              m.width = opened_.first;
              m.height = opened_.second;
              SendVideoMessage(socket_, m);
              SayMode();
            }
          }
          break;
        }
        case MPV_EVENT_SHUTDOWN:
          Say(VideoMessageKind::kFailed);
          break;
        default:
          break;
      }
    }
  }

  // ---- Frames.
  void SetSurface(const VideoMessage& m, int fd) {
    Surface s;
    struct stat st {};
    const bool sane = m.width > 0 && m.height > 0 && m.width <= kLargestFrame &&
                      m.height <= kLargestFrame && m.slotCount >= 1 && m.slotCount <= kMaxSlots &&
                      m.stride >= m.width * 4 && m.stride % 4 == 0;
    if (sane) {
      s.width = m.width;
      s.height = m.height;
      s.stride = m.stride;
      s.slots = m.slotCount;
      s.generation = m.generation;
      s.bytes = s.SlotBytes() * static_cast<std::size_t>(s.slots);
    }
    if (sane && s.bytes <= kMaxSurfaceBytes && fstat(fd, &st) == 0 &&
        static_cast<std::size_t>(st.st_size) >= s.bytes) {
      void* base = mmap(nullptr, s.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (base != MAP_FAILED) {
        s.base = static_cast<unsigned char*>(base);
        std::fill(s.free, s.free + s.slots, true);
      }
    }
    ::close(fd);
    {
      std::unique_lock lock(mutex_);
      idle_.wait(lock, [this] { return !rendering_; });
      surface_.Unmap();
      if (s.base) surface_ = s;
      redraw_ = true;  // the current picture at the new size
    }
    changed_.notify_all();
  }

  static void Wake(void* self) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(static_cast<VideoProcess*>(self)->wake_, &one, sizeof one);
  }
  static void RenderUpdate(void* self) {
    auto* p = static_cast<VideoProcess*>(self);
    {
      std::lock_guard lock(p->mutex_);
      p->updatePending_ = true;
    }
    p->changed_.notify_all();
  }

  // The renderer's thread: the player's frames, each rendered when it is due (the call
  // waits for the frame's time) into a free slot of the shared memory.
  void RenderLoop() {
    unsigned char scratch[16 * 16 * 4];
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] {
        if (quit_) return true;
        if (!render_) return false;
        const bool slot = surface_.FreeSlot() >= 0;
        return updatePending_ || ((frameDue_ || redraw_) && slot) || (frameDue_ && surface_.slots == 0);
      });
      if (quit_) return;
      mpv_render_context* render = render_;
      if (updatePending_) {
        updatePending_ = false;
        rendering_ = true;
        lock.unlock();
        const bool frame = Mpv().render_context_update(render) & MPV_RENDER_UPDATE_FRAME;
        lock.lock();
        rendering_ = false;
        idle_.notify_all();
        if (frame) frameDue_ = true;
        continue;
      }
      const int slot = surface_.FreeSlot();
      if (slot < 0) {
        // Before the show gives memory the player still waits for its first frame to
        // be taken: render it into a scratch picture so that it reports its size.
        if (frameDue_ && surface_.slots == 0) {
          frameDue_ = false;
          rendering_ = true;
          lock.unlock();
          RenderInto(render, scratch, 16, 16, 64);
          lock.lock();
          rendering_ = false;
          idle_.notify_all();
        }
        continue;
      }
      frameDue_ = redraw_ = false;
      surface_.free[slot] = false;
      const Surface s = surface_;
      rendering_ = true;
      lock.unlock();
      RenderInto(render, s.base + s.SlotBytes() * static_cast<std::size_t>(slot), s.width, s.height, s.stride);
      VideoMessage m;
      m.kind = VideoMessageKind::kFrame;
      m.a = slot;
      m.generation = s.generation;
      SendVideoMessage(socket_, m);
      if (!background_) {
        background_ = true;
        RunInBackground();
      }
      lock.lock();
      rendering_ = false;
      idle_.notify_all();
    }
  }

  // Once the first frame is out, decoding is background work for the show: as batch
  // tasks (inherited by every thread started later) the threads of this process never
  // preempt the show or the X server when they wake, nor one another when they hand a
  // frame on. Before it the start goes at full speed: the player's threads wake each
  // other many times on the way to the first frame.
  static void RunInBackground() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    const sched_param batch{};
    while (const dirent* task = readdir(tasks)) {
      const pid_t thread = static_cast<pid_t>(std::atoi(task->d_name));
      if (thread > 0) sched_setscheduler(thread, SCHED_BATCH, &batch);
    }
    closedir(tasks);
  }

  static void RenderInto(mpv_render_context* render, unsigned char* memory, int width, int height, int stride) {
    int size[2] = {width, height};
    char format[] = "bgr0";
    std::size_t pitch = static_cast<std::size_t>(stride);
    // The show presents at its own refresh anyway: render each frame as soon as the
    // player offers it, one wakeup a frame.
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &pitch},
        {MPV_RENDER_PARAM_SW_POINTER, memory},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    Mpv().render_context_render(render, params);
  }

  static constexpr std::uint64_t kSizeReply = 2;

  const int socket_;
  int wake_ = -1;
  int clip_ = -1;
  std::uint64_t window_ = 0;
  double speed_ = 1.0;
  int volume_ = 0;
  bool playing_ = false, coreIdle_ = true, saidPlaying_ = false;
  std::pair<int, int> seen_{}, opened_{};
  std::thread renderer_;

  // Shared with the renderer's thread.
  std::mutex mutex_;
  std::condition_variable changed_, idle_;
  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  Surface surface_;
  bool updatePending_ = false, frameDue_ = false, redraw_ = false;
  bool rendering_ = false, quit_ = false;
  bool background_ = false;  // the renderer's own
};

}  // namespace

int VideoProcessMain(int socket) {
  prctl(PR_SET_NAME, "vantera-video");
  // A decoder that crashes leaves no core file behind.
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  signal(SIGPIPE, SIG_IGN);
  // The player reads numbers the C way whatever the user's locale is.
  std::setlocale(LC_NUMERIC, "C");
  struct stat st {};
  int type = 0;
  socklen_t len = sizeof type;
  if (fstat(socket, &st) != 0 || !S_ISSOCK(st.st_mode) ||
      getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_SEQPACKET) {
    std::fprintf(stderr, "%s: %s is for the show's own use\n", ProgramName(), kVideoProcessArgument);
    return 2;
  }
  fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
  // The sound libraries below the player write their complaints straight to the
  // standard error (a missing sound server: a dozen lines each show); the show reports
  // what matters itself.
  if (const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC); quiet >= 0) {
    dup2(quiet, 2);
    ::close(quiet);
  }
  return VideoProcess(socket).Run();
}

}  // namespace vantera::media
