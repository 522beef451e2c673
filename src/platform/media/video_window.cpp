#include "platform/media/video_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/media/frame_sink.h"
#include "platform/media/video_process.h"
#include "platform/media/screen_seen.h"
#include "platform/media/video_protocol.h"
#include "platform/messages.h"
#include "platform/qt/alarm.h"
#include "platform/qt/frame_clock.h"
#include "platform/qt/x11_blanking.h"
#include "platform/qt/x11_connection.h"

namespace vantera::media {

namespace {

using Clock = std::chrono::steady_clock;

// How long opening a clip may wait for its frame size.
constexpr auto kOpenTimeout = std::chrono::milliseconds(2000);
// A playing clip that gives no frame for this long is taken for hung.
constexpr auto kStall = std::chrono::milliseconds(2000);
constexpr int kMostRestarts = 3;
constexpr int kSlots = 3;
constexpr int kLargestZoom = 10000;
constexpr int kLargestFrame = 16384;
constexpr std::size_t kLargestSurface = std::size_t{256} << 20;

enum class Output { Software, Embedded };

FrameSink*& Sink() {
  static FrameSink* sink = nullptr;
  return sink;
}

xcb_screen_t* DefaultScreen(xcb_connection_t* c) {
  return c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data : nullptr;
}

// A display with direct rendering (a graphics driver behind it) answers to one of these
// extensions; a virtual frame buffer answers to none, and its OpenGL is a software
// renderer that the player refuses in its own window anyway.
bool DisplayHasDirectRendering() {
  xcb_connection_t* c = qt::ToolkitConnection();
  if (!c) return false;
  for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
    auto cookie = xcb_query_extension(c, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(c, cookie, nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    if (present) return true;
  }
  return false;
}

Output ChooseOutput() {
  static const Output chosen = [] {
    const QByteArray wanted = qgetenv("VANTERA_VIDEO_OUTPUT");
    if (wanted == "software") return Output::Software;
    if (wanted == "embedded") return Output::Embedded;
    return DisplayHasDirectRendering() ? Output::Embedded : Output::Software;
  }();
  return chosen;
}

Clock::duration RefreshInterval(QWidget* w) {
  const QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  const double hz = s ? s->refreshRate() : 60.0;
  const double ms = hz >= 20 && hz <= 500 ? 1000.0 / hz : 1000.0 / 60;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

// What of `a` lies outside `b`, in at most four rectangles: the bands above and below
// `b`, then what is left and right of it between them. Their count is returned.
std::size_t Outside(const QRect& a, const QRect& b, std::array<QRect, 4>& out) {
  if (a.isEmpty()) return 0;
  const QRect both = a & b;
  if (both.isEmpty()) {
    out[0] = a;
    return 1;
  }
  std::size_t n = 0;
  if (both.top() > a.top()) out[n++] = QRect(a.left(), a.top(), a.width(), both.top() - a.top());
  if (both.bottom() < a.bottom()) out[n++] = QRect(a.left(), both.bottom() + 1, a.width(), a.bottom() - both.bottom());
  if (both.left() > a.left()) out[n++] = QRect(a.left(), both.top(), both.left() - a.left(), both.height());
  if (both.right() < a.right()) out[n++] = QRect(both.right() + 1, both.top(), a.right() - both.right(), both.height());
  return n;
}

// Frames go to the X server as 32-bit pixels, blue first: the layout of a depth-24
// TrueColor screen with 32 bits per pixel, which every desktop of today has.
bool ScreenTakesOurPixels(xcb_connection_t* c) {
  static const bool ok = [c] {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_t* screen = DefaultScreen(c);
    if (!screen || screen->root_depth != 24) return false;
    bool bpp32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == 24) bpp32 = f.data->bits_per_pixel == 32;
    bool masks = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == screen->root_visual)
          masks = v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    if (!bpp32 || !masks)
      std::fprintf(stderr, "%s: the screen's pixel layout is not one the video can be shown in\n", ProgramName());
    return bpp32 && masks;
  }();
  return ok;
}

// Whether the X server maps memory handed over as a file (MIT-SHM 1.2).
bool ServerSharesMemory(xcb_connection_t* c) {
  if (!c) return false;
  static const bool ok = [c] {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present) return false;
    xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    const bool fds = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2));
    std::free(v);
    return fds;
  }();
  return ok;
}

// Frame memory shared with the video process (which renders into it) and the X server
// (which reads it): `kSlots` frames, sealed so that neither can shrink it under us.
struct FrameSurface {
  int width = 0, height = 0, stride = 0;
  std::uint32_t generation = 0;
  unsigned char* base = nullptr;
  std::size_t bytes = 0;
  xcb_shm_seg_t segment = 0;  // 0: the server has not mapped it
  xcb_connection_t* connection = nullptr;

  std::size_t SlotBytes() const { return static_cast<std::size_t>(stride) * static_cast<std::size_t>(height); }
  ~FrameSurface() {
    if (segment && connection) xcb_shm_detach(connection, segment);
    if (base) munmap(base, bytes);
  }
};

// Makes the memory and its file handle (for the video process); nullptr when it cannot.
std::shared_ptr<FrameSurface> MakeSurface(xcb_connection_t* c, int width, int height, std::uint32_t generation,
                                          int& fd) {
  fd = -1;
  auto s = std::make_shared<FrameSurface>();
  s->width = width;
  s->height = height;
  s->stride = (width * 4 + 63) / 64 * 64;
  s->generation = generation;
  s->bytes = s->SlotBytes() * kSlots;
  if (width <= 0 || height <= 0 || s->bytes > kLargestSurface) return nullptr;
  fd = memfd_create("vantera-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(s->bytes)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    ::close(fd);
    fd = -1;
    return nullptr;
  }
  void* base = mmap(nullptr, s->bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    ::close(fd);
    fd = -1;
    return nullptr;
  }
  s->base = static_cast<unsigned char*>(base);
  s->connection = c;
  if (ServerSharesMemory(c)) {
    const int forServer = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (forServer >= 0) {
      s->segment = xcb_generate_id(c);
      xcb_shm_attach_fd(c, s->segment, forServer, 1);  // the connection closes it
    }
  }
  return s;
}

class ProcessVideoWindow;

// X events for the controls' windows (exposure, destruction) reach them through one
// filter on the toolkit's event stream.
class VideoEvents final : public QAbstractNativeEventFilter {
 public:
  static VideoEvents& Get() {
    static VideoEvents* events = [] {
      auto* e = new VideoEvents;
      QCoreApplication::instance()->installNativeEventFilter(e);
      return e;
    }();
    return *events;
  }
  void Watch(xcb_window_t w, ProcessVideoWindow* owner) { windows_[w] = owner; }
  void Forget(xcb_window_t w) { windows_.erase(w); }
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

 private:
  std::map<xcb_window_t, ProcessVideoWindow*> windows_;
};

class ProcessVideoWindow final : public VideoWindow {
 public:
  ProcessVideoWindow(QWidget* parent, const ControlSpec& design)
      : design_(design), bounds_(design.bounds), parent_(parent), output_(ChooseOutput()) {
    stand_in_ = new QWidget(parent);
    stand_in_->hide();
    stand_in_->setAttribute(Qt::WA_TransparentForMouseEvents);
    watchdog_.setInterval(250);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] { Watch(); });
    if (FrameSink* sink = Sink())
      sink->SetReleased([this](std::uint32_t generation, int slot) { SinkReleased(generation, slot); });
    qt::WatchX11Blanking();
    seenListener_ = media::ListenToScreenSeen([this](bool seen) { SeenChanged(seen); });
  }
  ~ProcessVideoWindow() override {
    media::StopListeningToScreenSeen(seenListener_);
    if (FrameSink* sink = Sink()) {
      sink->Hide();
      sink->SetReleased(nullptr);
    }
    Release();
    delete stand_in_.data();
  }

  // ---- Control.
  const ControlSpec& Design() const override { return design_; }
  Rect Bounds() const override { return bounds_; }
  void SetBounds(const Rect& twips) override {
    if (twips != bounds_) qt::NoteMovement(Clock::now());
    bounds_ = twips;
    SchedulePresent();
  }
  std::string Text() const override { return {}; }
  void SetText(std::string_view) override {}
  Colour ForeColour() const override { return 0; }
  void SetForeColour(Colour) override {}
  Colour BackColour() const override { return 0; }
  void SetBackColour(Colour) override {}
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool on) override { enabled_ = on; }
  bool Visible() const override { return visible_; }
  void SetVisible(bool on) override {
    visible_ = on;
    if (on && !mapped_) {
      // Showing the picture waits for no refresh.
      if (presentPending_) qt::CancelPresentation();
      presentPending_ = false;
      lastPresent_ = {};
    }
    SchedulePresent();
  }
  void SetFocus() override {}
  bool HasFocus() const override { return false; }

  // ---- Video window.
  void SetClipFile(const std::string& path) override;
  void SetSpeed(int thousandths) override {
    speed_ = std::clamp(thousandths, 10, 100000) / 1000.0;
    SendSettings(false);
  }
  void SetZoom(int percent) override {
    zoom_ = std::clamp(percent, 1, kLargestZoom);
    SizeToFrame();
  }
  int Zoom() const override { return zoom_; }
  void SetVolume(int volume) override {
    volume_ = std::clamp(volume, 0, 1000);
    SendSettings(false);
  }
  void SendCommand(std::string_view command) override;
  std::string Mode() const override {
    if (frame_.width <= 0) return {};
    return child_ && playing_ && childPlaying_ ? "playing" : "stopped";
  }
  void SetBorder(int style) override {
    border_ = style == 1 ? 1 : 0;
    SchedulePresent();
  }
  int Border() const override { return border_; }

  QWidget* StandIn() const { return stand_in_; }

  // ---- From the X server.
  void Exposed() {
    repaint_ = true;
    SchedulePresent();
  }
  // Fully covered by other windows (the server's own screen saver window among them),
  // or no longer.
  void Covered(bool covered) {
    if (covered == covered_) return;
    covered_ = covered;
    media::SetScreenDark(media::DarkSource::kCovered, covered);
  }
  void Destroyed() {
    VideoEvents::Get().Forget(xwin_);
    xwin_ = 0;
    mapped_ = false;
    Covered(false);
    placed_ = {};
    SchedulePresent();
  }

 private:
  struct Placement {
    int x = 0, y = 0, width = 0, height = 0, border = -1;
    bool operator==(const Placement&) const = default;
  };

  Rect PixelRect() const { return Convert(bounds_, Unit::Twips, Unit::Pixels); }
  // The control's native window. On the software output, while the picture has no
  // border, the window is a canvas over the whole of its parent, and the picture is put
  // at its position inside it: a move then exposes nothing of the parent (no repaint of
  // the saver, no event for it), only the strip left behind is filled. Framed, or drawn
  // by the player, the window is the picture's own rectangle and moves with it.
  bool Canvas() const { return output_ == Output::Software && border_ == 0; }
  QPoint Origin() const { return parent_ ? parent_->mapTo(parent_->window(), QPoint(0, 0)) : QPoint(); }
  Placement Wanted() const {
    const QPoint origin = Origin();
    Placement p;
    if (Canvas()) {
      p = {origin.x(), origin.y(), parent_ ? std::max(1, parent_->width()) : 1,
           parent_ ? std::max(1, parent_->height()) : 1, 0};
      return p;
    }
    const Rect r = PixelRect();
    p.border = border_;
    p.x = origin.x() + r.left;
    p.y = origin.y() + r.top;
    p.width = std::max(1, r.width - 2 * border_);
    p.height = std::max(1, r.height - 2 * border_);
    return p;
  }
  // Where the picture goes, in the window's own coordinates.
  QRect PictureRect() const {
    const Rect r = PixelRect();
    const QRect inner(r.left + border_, r.top + border_, std::max(1, r.width - 2 * border_),
                      std::max(1, r.height - 2 * border_));
    return Canvas() ? inner : QRect(QPoint(0, 0), inner.size());
  }

  void SizeToFrame() {
    if (frame_.width <= 0) return;
    const long long w = std::max(1LL, static_cast<long long>(frame_.width) * zoom_ / 100);
    const long long h = std::max(1LL, static_cast<long long>(frame_.height) * zoom_ / 100);
    Rect r = bounds_;
    r.width = PixelsToTwips(static_cast<int>(std::min(w, 100000LL)));
    r.height = PixelsToTwips(static_cast<int>(std::min(h, 100000LL)));
    SetBounds(r);
  }

  // ---- The video process.
  void Adopt(VideoChild child) {
    child_ = child;
    childPlaying_ = false;
    DropNotifier();
    notifier_ = std::make_unique<QSocketNotifier>(child_.socket, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    if (output_ == Output::Embedded && EnsureWindow()) {
      VideoMessage m;
      m.kind = VideoMessageKind::kOutput;
      m.a = 1;
      m.b = xwin_;
      xcb_flush(X());  // the window exists before the player draws into it
      SendVideoMessage(child_.socket, m);
    }
    SendSettings(true);
    if (!media::ScreenSeen()) Send(VideoMessageKind::kSeen, 0);
  }

  // Nothing of the picture can be seen: the video process decodes nothing, no
  // presentation is asked for and the stall watch rests. Seen again: the last frame at
  // the picture's place at once, the newer ones as they come.
  void SeenChanged(bool seen) {
    Send(VideoMessageKind::kSeen, seen ? 1 : 0);
    if (!seen) {
      watchdog_.stop();
      ForgetFrameRate();
      if (presentPending_) {
        qt::CancelPresentation();
        presentPending_ = false;
      }
      fallback_.Off();
      if (notifier_) notifier_->setEnabled(true);
      return;
    }
    lastFrame_ = Clock::now();
    if (playing_) watchdog_.start();
    repaint_ = true;
    lastPresent_ = {};
    SchedulePresent();
  }

  // The notifier may be the one whose signal runs now: it goes once that is over.
  void DropNotifier() {
    if (!notifier_) return;
    notifier_->setEnabled(false);
    QObject::disconnect(notifier_.get(), nullptr, nullptr, nullptr);
    notifier_.release()->deleteLater();
  }

  void Send(VideoMessageKind kind, std::int64_t a = 0) {
    if (!child_) return;
    VideoMessage m;
    m.kind = kind;
    m.a = a;
    SendVideoMessage(child_.socket, m);
  }

  void SendSettings(bool all) {
    if (!child_) return;
    VideoMessage speed;
    speed.kind = VideoMessageKind::kSpeed;
    speed.x = speed_;
    SendVideoMessage(child_.socket, speed);
    Send(VideoMessageKind::kVolume, volume_ / 10);
    if (all && playing_) Send(VideoMessageKind::kPlay);
  }

  // Reads what the video process said; false when it is gone.
  bool Drain() {
    for (int i = 0; child_ && i < 256; ++i) {
      VideoMessage m;
      int fd = -1;
      const int r = ReceiveVideoMessage(child_.socket, m, &fd);
      if (fd >= 0) ::close(fd);  // nothing it says comes with a handle
      if (r == 0) return true;
      if (r < 0) {
        ProcessGone("the video process ended");
        return false;
      }
      if (r == 1) Handle(m);
    }
    return static_cast<bool>(child_);
  }

  void Handle(const VideoMessage& m) {
    switch (m.kind) {
      case VideoMessageKind::kOpened:
        if (m.width < 1 || m.height < 1 || m.width > kLargestFrame || m.height > kLargestFrame) {
          failed_ = true;
        } else if (frame_.width <= 0) {
          frame_ = {m.width, m.height};
          if (!opening_) SizeToFrame();
        }
        break;
      case VideoMessageKind::kFailed:
        failed_ = true;
        childPlaying_ = false;
        break;
      case VideoMessageKind::kMode:
        childPlaying_ = m.a == 1;
        break;
      case VideoMessageKind::kFrame: {
        const int slot = static_cast<int>(m.a);
        if (!surface_ || m.generation != surface_->generation || slot < 0 || slot >= kSlots) break;
        rendering_ &= ~(1u << slot);
        if ((slot == shownSlot_ && shown_ == surface_) || slot == pendingSlot_) break;
        if (pendingSlot_ >= 0) Give(pendingSlot_);  // the newest frame wins
        pendingSlot_ = slot;
        lastFrame_ = Clock::now();
        FrameArrived(lastFrame_);
        SchedulePresent();
        break;
      }
      default:
        break;
    }
  }

  // The clip's frames come at a steady rate: the next one is announced to the frame
  // clock (a slow float's move waits for it, so that one presentation shows both). An
  // interval off the rate by a quarter or more, or no clip playing, announces none.
  void FrameArrived(Clock::time_point now) {
    const auto interval = now - lastArrival_;
    const bool steady = lastArrival_ != Clock::time_point{} && frameInterval_ > Clock::duration::zero() &&
                        interval > frameInterval_ * 3 / 4 && interval < frameInterval_ * 5 / 4;
    frameInterval_ = steady ? (frameInterval_ * 3 + interval) / 4 : interval;
    lastArrival_ = now;
    qt::ExpectFrame(steady ? now + frameInterval_ : qt::FrameTime::max(), refresh_);
  }
  void ForgetFrameRate() {
    lastArrival_ = {};
    frameInterval_ = {};
    qt::ExpectFrame(qt::FrameTime::max(), {});
  }

  // Slot `slot` of the current surface goes back to the video process, with the others
  // given back by the same presentation (SendGiven).
  void Give(int slot) { given_ |= 1u << slot; }
  void SendGiven() {
    if (!given_ || !child_ || !surface_) {
      given_ = 0;
      return;
    }
    VideoMessage m;
    m.kind = VideoMessageKind::kRelease;
    m.a = given_;
    m.generation = surface_->generation;
    SendVideoMessage(child_.socket, m);
    rendering_ |= given_;
    given_ = 0;
  }

  void ProcessGone(const char* why) {
    ForgetFrameRate();
    DropNotifier();
    EndVideoProcess(child_);
    childPlaying_ = false;
    pendingSlot_ = -1;
    if (restarts_ >= kMostRestarts || clipFd_ < 0) {
      if (!gaveUp_) std::fprintf(stderr, "%s: %s; the show goes on without moving pictures\n", ProgramName(), why);
      gaveUp_ = true;
      failed_ = true;
      return;
    }
    ++restarts_;
    std::fprintf(stderr, "%s: %s; starting it again\n", ProgramName(), why);
    VideoChild child = StartVideoProcess(clipFd_);
    if (!child) return;
    Adopt(child);
    surface_.reset();  // a new process gets new memory; the last frame stays shown
    lastFrame_ = Clock::now();
    SchedulePresent();
  }

  void Watch() {
    if (!playing_ || !media::ScreenSeen()) return;
    // With every slot still on the screen (a display server that reads nothing for a
    // while keeps them), the process waits for us: it is not hung.
    if (child_ && surface_ && rendering_ == 0) lastFrame_ = Clock::now();
    if (child_ && Clock::now() - lastFrame_ > kStall) {
      ProcessGone("the video process gave no frame for 2 s");
    } else if (!child_ && !gaveUp_ && clipFd_ >= 0) {
      ProcessGone("the video process could not be started");
    }
  }

  // ---- The native window.
  bool EnsureWindow() {
    xcb_connection_t* c = X();
    QWidget* top = parent_ ? parent_->window() : nullptr;
    if (!c || !top) return false;
    // The native window of the moment: pinning can make the saver's window anew.
    top->winId();
    const QWindow* handle = top->windowHandle();
    if (!handle) return false;
    const auto parentId = static_cast<xcb_window_t>(handle->winId());
    if (xwin_ && parentId == xparent_) return true;
    if (xwin_) {
      // The saver's window was made anew, and ours went with the old one.
      VideoEvents::Get().Forget(xwin_);
      xwin_ = 0;
    }
    xcb_screen_t* screen = DefaultScreen(c);
    const Placement p = Wanted();
    xwin_ = xcb_generate_id(c);
    xparent_ = parentId;
    // No background of its own: until a frame is put, what was there stays, with no
    // flash of another colour. It selects no input, so input goes to the saver.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, screen ? screen->black_pixel : 0,
                               XCB_GRAVITY_NORTH_WEST,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_VISIBILITY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, xwin_, parentId, static_cast<int16_t>(p.x),
                      static_cast<int16_t>(p.y), static_cast<uint16_t>(p.width), static_cast<uint16_t>(p.height),
                      static_cast<uint16_t>(p.border), XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK, values);
    gc_ = xcb_generate_id(c);
    const uint32_t gcValues[] = {0};
    xcb_create_gc(c, gc_, xwin_, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    gcPixel_ = ~0u;
    placed_ = p;
    mapped_ = false;
    VideoEvents::Get().Watch(xwin_, this);
    return true;
  }

  void DestroyWindow() {
    xcb_connection_t* c = X();
    if (xwin_ && c) {
      VideoEvents::Get().Forget(xwin_);
      xcb_free_gc(c, gc_);
      xcb_destroy_window(c, xwin_);
      xcb_flush(c);
    }
    xwin_ = 0;
    mapped_ = false;
    Covered(false);
  }

  // The picture of slot `slot` at `at` in the window.
  void Put(const FrameSurface& s, int slot, QPoint at) {
    xcb_connection_t* c = X();
    if (!c || !xwin_ || !ScreenTakesOurPixels(c)) return;
    const std::size_t offset = s.SlotBytes() * static_cast<std::size_t>(slot);
    const auto totalWidth = static_cast<uint16_t>(s.stride / 4);
    const auto x = static_cast<int16_t>(at.x());
    if (s.segment) {
      xcb_shm_put_image(c, xwin_, gc_, totalWidth, static_cast<uint16_t>(s.height), 0, 0,
                        static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height), x,
                        static_cast<int16_t>(at.y()), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, s.segment,
                        static_cast<uint32_t>(offset));
      return;
    }
    // Without shared memory on the server's side: the rows travel in requests of the
    // largest size the server takes (whole rows, the padding included: the window clips).
    const std::size_t most = std::max<std::size_t>(xcb_get_maximum_request_length(c) * 4u, 65536) - 64;
    const int rowsPer = std::max(1, static_cast<int>(most / static_cast<std::size_t>(s.stride)));
    for (int y = 0; y < s.height; y += rowsPer) {
      const int rows = std::min(rowsPer, s.height - y);
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xwin_, gc_, totalWidth, static_cast<uint16_t>(rows), x,
                    static_cast<int16_t>(at.y() + y), 0, 24, static_cast<uint32_t>(rows * s.stride),
                    s.base + offset + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.stride));
    }
  }

  // Fills rectangles of the window (four at most) in the colour of the window behind it.
  void Fill(std::span<const QRect> region) {
    xcb_connection_t* c = X();
    if (!c || !xwin_ || region.empty()) return;
    const QColor back = parent_ ? parent_->window()->palette().color(QPalette::Window) : QColor(Qt::black);
    const uint32_t pixel = (static_cast<uint32_t>(back.red()) << 16) | (static_cast<uint32_t>(back.green()) << 8) |
                           static_cast<uint32_t>(back.blue());
    if (pixel != gcPixel_) xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &pixel);
    gcPixel_ = pixel;
    std::array<xcb_rectangle_t, 4> rects;
    std::size_t n = 0;
    for (const QRect& r : region.first(std::min(region.size(), rects.size())))
      rects[n++] = {static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                    static_cast<uint16_t>(r.height())};
    xcb_poly_fill_rectangle(c, xwin_, gc_, static_cast<uint32_t>(n), rects.data());
  }

  // The picture (the newest frame, or the last one) at its place, and the background
  // where it no longer is.
  // True when it put anything on the screen.
  bool Draw() {
    const QRect at = PictureRect();
    bool changed = repaint_ || at != drawn_;
    if (pendingSlot_ >= 0 && surface_) {
      if (shownSlot_ >= 0 && shown_ == surface_) Give(shownSlot_);
      shown_ = surface_;
      shownSlot_ = std::exchange(pendingSlot_, -1);
      changed = true;
    }
    if (!changed) return false;
    const QRect behind = repaint_ ? QRect(0, 0, placed_.width, placed_.height) : drawn_;
    const bool picture = shown_ && shownSlot_ >= 0 && shown_->width == at.width() && shown_->height == at.height();
    std::array<QRect, 4> strips;
    std::size_t n = 0;
    if (picture) {
      n = Outside(behind, at, strips);
    } else {
      // No picture of this size yet: nothing of an older place stays.
      for (const QRect& r : {behind, at})
        if (!r.isEmpty()) strips[n++] = r;
    }
    if (Canvas() || !picture) Fill({strips.data(), n});
    if (picture) Put(*shown_, shownSlot_, at.topLeft());
    drawn_ = at;
    repaint_ = false;
    return true;
  }

  // ---- Presentation.
  // One presentation at a time, no sooner than one refresh after the previous one.
  void SchedulePresent() {
    if (!visible_ && !mapped_) {
      // Nothing of it is on the screen: what changes (the frame memory's size) is done
      // at once, and no yield waits for a refresh on its account.
      if (presentPending_) qt::CancelPresentation();
      presentPending_ = true;
      Present();
      return;
    }
    // Nothing is seen: what changed is drawn once the picture can be seen again.
    if (!media::ScreenSeen()) return;
    if (presentPending_) return;
    presentPending_ = true;
    const auto now = Clock::now();
    // While a float moves every refresh, presentations follow each other and each reads
    // the socket: a frame waits there for the next one instead of waking the event loop
    // (watching and unwatching the socket at each presentation wakes it too).
    if (notifier_ && qt::MovesEveryRefresh(now)) notifier_->setEnabled(false);
    // The refresh period (the window's screen decides it), looked up again once a second.
    if (now >= refreshLookup_) {
      refresh_ = RefreshInterval(parent_);
      refreshLookup_ = now + std::chrono::seconds(1);
    }
    const auto due = std::max(now, lastPresent_ + refresh_);
    presentDue_ = due;
    qt::RequestPresentation(due, [this] { Present(); });
    // A loop that does not yield (a modal dialog's) presents by the alarm, a refresh
    // late; one that a fast float's last presentation armed is as good.
    if (!fallback_.ArmedWithin(due + refresh_, due + 3 * refresh_)) fallback_.At(due + refresh_);
  }

  void Present() {
    if (!presentPending_) {
      // The timer after the last presentation of a fast float: no other came (the show
      // loop stopped, a modal dialog runs), so the frames wake the event loop again.
      if (notifier_) notifier_->setEnabled(true);
      return;
    }
    presentPending_ = false;
    qt::CancelPresentation();
    const auto now = Clock::now();
    const auto due = presentDue_;
    if (child_ && !Drain()) {
      // Gone: what it left on the screen stays.
    }
    // A frame read just now asked for a presentation of its own: this one shows it.
    if (presentPending_) {
      presentPending_ = false;
      qt::CancelPresentation();
    }
    presentDue_ = due;
    if (FrameSink* sink = Sink()) {
      PresentTo(*sink, now);
      return;
    }
    xcb_connection_t* c = X();
    // The memory first, while the window may still be hidden: the video process renders
    // the clip's first frame into it before the window shows.
    if (output_ == Output::Software && child_ && frame_.width > 0)
      EnsureSurface(PictureRect().width(), PictureRect().height());
    const bool show = visible_ && frame_.width > 0 && c;
    if (show && !EnsureWindow()) return;
    bool changed = false;
    if (xwin_) {
      const Placement want = Wanted();
      if (want != placed_) {
        const uint32_t values[] = {static_cast<uint32_t>(want.x), static_cast<uint32_t>(want.y),
                                   static_cast<uint32_t>(want.width), static_cast<uint32_t>(want.height),
                                   static_cast<uint32_t>(want.border)};
        xcb_configure_window(c, xwin_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                             values);
        if (want.width != placed_.width || want.height != placed_.height) repaint_ = true;
        placed_ = want;
        changed = true;
      }
      if (show && !mapped_) {
        xcb_map_window(c, xwin_);
        mapped_ = true;
        repaint_ = true;
      } else if (!show && mapped_) {
        xcb_unmap_window(c, xwin_);
        mapped_ = false;
        Covered(false);
      }
      if (mapped_ && output_ == Output::Software && Draw()) changed = true;
    }
    // Only what reached the screen spaces the presentations: one that had nothing to show
    // (the frame memory made, the first frame not there yet) keeps no frame waiting. The
    // next one is due a refresh after the time this one was due, not after it ran: a
    // wakeup a little late does not push every later presentation back with it.
    if (changed) {
      lastPresent_ = presentDue_ <= now && now - presentDue_ < refresh_ ? presentDue_ : now;
      qt::NotePresented(lastPresent_ + refresh_);
    }
    presentDue_ = {};
    SendGiven();
    if (c) xcb_flush(c);
    WatchAfter(now);
  }

  // After a presentation: the socket is watched again, unless a fast float's next move
  // asks for the next presentation (which reads it) within a refresh; should none come,
  // the alarm watches it again a few refreshes later. It is armed anew only every few
  // presentations: each next one finds it far enough ahead.
  void WatchAfter(Clock::time_point now) {
    if (presentPending_) return;  // its alarm stands
    if (notifier_ && !notifier_->isEnabled() && qt::MovesEveryRefresh(now)) {
      if (!fallback_.ArmedWithin(now + 2 * refresh_, now + 4 * refresh_)) fallback_.At(now + 4 * refresh_);
      return;
    }
    if (notifier_) notifier_->setEnabled(true);
    fallback_.Off();
  }

  // The picture through the frame sink: the newest frame at the picture's place in the
  // covering window (the frame sink's Show); no X window of its own.
  void PresentTo(FrameSink& sink, Clock::time_point now) {
    if (output_ == Output::Software && child_ && frame_.width > 0)
      EnsureSurface(PictureRect().width(), PictureRect().height());
    const bool show = visible_ && frame_.width > 0;
    bool changed = false;
    if (show) {
      const Rect r = PixelRect();
      const QPoint at = Origin() + QPoint(r.left + border_, r.top + border_);
      bool newFrame = false;
      if (pendingSlot_ >= 0 && surface_) {
        shown_ = surface_;
        shownSlot_ = std::exchange(pendingSlot_, -1);
        newFrame = true;
      }
      const bool picture = shown_ && shownSlot_ >= 0 && shown_->width == PictureRect().width() &&
                           shown_->height == PictureRect().height();
      if (picture && (newFrame || !mapped_ || at != drawn_.topLeft())) {
        sink.Show(shown_->generation, shownSlot_, at.x(), at.y(), border_);
        drawn_ = QRect(at, QSize(shown_->width, shown_->height));
        mapped_ = true;
        changed = true;
      }
    } else if (mapped_) {
      sink.Hide();
      mapped_ = false;
      changed = true;
    }
    if (changed) {
      lastPresent_ = now;
      qt::NotePresented(lastPresent_ + refresh_);
    }
    SendGiven();
    WatchAfter(now);
  }

  // The sink reads a slot no more: it goes back to the video process, unless it is the
  // picture shown now (the sink says so again once another one replaces it).
  void SinkReleased(std::uint32_t generation, int slot) {
    if (!surface_ || generation != surface_->generation || slot < 0 || slot >= kSlots) return;
    if (slot == pendingSlot_) return;
    Give(slot);
    SendGiven();
  }

  // Memory of the window's inner size for the video process to render into.
  void EnsureSurface(int width, int height) {
    if (surface_ && surface_->width == width && surface_->height == height) return;
    xcb_connection_t* c = X();
    FrameSink* sink = Sink();
    if (!sink && (!c || !ScreenTakesOurPixels(c))) return;
    if (surface_ && pendingSlot_ >= 0) pendingSlot_ = -1;
    given_ = 0;
    int fd = -1;
    surface_ = MakeSurface(c, width, height, ++generation_, fd);
    if (!surface_) return;
    rendering_ = (1u << kSlots) - 1;
    VideoMessage m;
    m.kind = VideoMessageKind::kSurface;
    m.width = surface_->width;
    m.height = surface_->height;
    m.stride = surface_->stride;
    m.slotCount = kSlots;
    m.generation = surface_->generation;
    if (sink)
      sink->NewMemory({fd, surface_->width, surface_->height, surface_->stride, kSlots, surface_->generation});
    SendVideoMessage(child_.socket, m, fd);
    ::close(fd);
  }

  // The application's display connection, looked up once: it is used several times a
  // presentation and lives as long as the application.
  xcb_connection_t* X() {
    if (!connection_) connection_ = qt::ToolkitConnection();
    return connection_;
  }

  void Release();

  const ControlSpec& design_;
  Rect bounds_;
  QPointer<QWidget> parent_;
  QPointer<QWidget> stand_in_;
  const Output output_;
  bool enabled_ = true, visible_ = false;
  int zoom_ = 100, volume_ = 1000, border_ = 0;
  double speed_ = 1.0;
  Size frame_{};

  VideoChild child_;
  int clipFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool opening_ = false, failed_ = false;
  bool playing_ = false;       // "play repeat" given and not stopped since
  bool childPlaying_ = false;  // the video process says the clip really plays
  int restarts_ = 0;
  bool gaveUp_ = false;
  QTimer watchdog_;
  Clock::time_point lastFrame_{};

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t xwin_ = 0, xparent_ = 0;
  xcb_gcontext_t gc_ = 0;
  uint32_t gcPixel_ = ~0u;  // the fill colour the GC has
  Placement placed_{};
  bool mapped_ = false, repaint_ = false;
  QRect drawn_;  // where the picture was put last

  std::shared_ptr<FrameSurface> surface_;  // the memory the video process renders into
  std::shared_ptr<FrameSurface> shown_;    // the memory of the frame on the screen
  int shownSlot_ = -1, pendingSlot_ = -1;
  unsigned given_ = 0;  // slots to give back at the end of the presentation
  unsigned rendering_ = 0;  // slots of the current memory the video process holds
  std::uint32_t generation_ = 0;

  bool covered_ = false;  // the window is fully covered
  int seenListener_ = 0;

  qt::Alarm fallback_{[this] { Present(); }};
  bool presentPending_ = false;
  Clock::time_point lastPresent_{};
  Clock::time_point presentDue_{};  // when the pending presentation is due
  Clock::duration refresh_ = std::chrono::microseconds(16667);  // the display's, at the last lookup
  Clock::time_point refreshLookup_{};  // when it is looked up again
  Clock::time_point lastArrival_{};  // of the latest frame
  Clock::duration frameInterval_{};  // between frames, smoothed
};

bool VideoEvents::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t" || windows_.empty()) return false;
  auto* e = static_cast<xcb_generic_event_t*>(message);
  switch (e->response_type & ~0x80) {
    case XCB_EXPOSE: {
      auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
      auto it = windows_.find(x->window);
      if (it != windows_.end() && x->count == 0) it->second->Exposed();
      return it != windows_.end();
    }
    case XCB_VISIBILITY_NOTIFY: {
      auto* v = reinterpret_cast<xcb_visibility_notify_event_t*>(e);
      auto it = windows_.find(v->window);
      if (it != windows_.end()) it->second->Covered(v->state == XCB_VISIBILITY_FULLY_OBSCURED);
      return it != windows_.end();
    }
    case XCB_DESTROY_NOTIFY: {
      auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
      auto it = windows_.find(d->window);
      if (it != windows_.end()) it->second->Destroyed();
      return false;
    }
    default:
      return false;
  }
}

void ProcessVideoWindow::Release() {
  ForgetFrameRate();
  if (presentPending_) qt::CancelPresentation();
  presentPending_ = false;
  fallback_.Off();
  watchdog_.stop();
  DropNotifier();
  if (child_) {
    Send(VideoMessageKind::kQuit);
    EndVideoProcess(child_);
  }
  if (clipFd_ >= 0) ::close(clipFd_);
  clipFd_ = -1;
  DestroyWindow();
  surface_.reset();
  shown_.reset();
  shownSlot_ = pendingSlot_ = -1;
  frame_ = {};
  playing_ = childPlaying_ = false;
  failed_ = gaveUp_ = false;
  restarts_ = 0;
}

void ProcessVideoWindow::SetClipFile(const std::string& path) {
  Release();
  VideoChild child = TakePrestartedVideo(path);
  clipFd_ = OpenClip(path);  // kept for starting the process again
  if (!child && clipFd_ >= 0) child = StartVideoProcess(clipFd_);
  if (!child) {
    Release();
    return;
  }
  Adopt(child);
  // Wait for the frame size: the sizing reads it back at once. Usually it is there
  // already: the prestarted process has been opening the clip while the toolkit started.
  opening_ = true;
  failed_ = false;
  const auto deadline = Clock::now() + kOpenTimeout;
  while (child_ && frame_.width <= 0 && !failed_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{child_.socket, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) > 0) Drain();
  }
  opening_ = false;
  if (frame_.width <= 0) {
    if (!failed_) std::fprintf(stderr, "%s: the clip gave no frame size in time: %s\n", ProgramName(), path.c_str());
    Release();
    return;
  }
  SizeToFrame();
  // The memory at once: the video process renders the first frame into it while the
  // show goes on starting.
  if (output_ == Output::Software) EnsureSurface(PictureRect().width(), PictureRect().height());
}

void ProcessVideoWindow::SendCommand(std::string_view command) {
  if (!child_ || frame_.width <= 0) return;
  if (command == "play repeat") {
    playing_ = true;
    lastFrame_ = Clock::now();
    Send(VideoMessageKind::kPlay);
    if (media::ScreenSeen()) watchdog_.start();
  } else if (command == "stop") {
    playing_ = false;
    Send(VideoMessageKind::kStop);
    watchdog_.stop();
    ForgetFrameRate();
  } else if (command == "close") {
    Release();
  }
}

}  // namespace

std::unique_ptr<VideoWindow> CreateVideoWindow(QWidget* parent, const ControlSpec& design) {
  return std::make_unique<ProcessVideoWindow>(parent, design);
}

QWidget* WidgetOf(VideoWindow& video) { return static_cast<ProcessVideoWindow&>(video).StandIn(); }

void SetFrameSink(FrameSink* sink) { Sink() = sink; }

FrameSink* CurrentFrameSink() { return Sink(); }

}  // namespace vantera::media
