#include "platform/media/video_window.h"

#include <dlfcn.h>
#include <xcb/xcb.h>
#include <mpv/client.h>
#include <mpv/render.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace vantera::media {

namespace {

// The player library, opened when the first video window is made (a program that shows
// no video never loads it).
struct MpvLibrary {
  bool ok = false;
  decltype(&::mpv_command) command = nullptr;
  decltype(&::mpv_command_async) command_async = nullptr;
  decltype(&::mpv_create) create = nullptr;
  decltype(&::mpv_free) free = nullptr;
  decltype(&::mpv_get_property_string) get_property_string = nullptr;
  decltype(&::mpv_initialize) initialize = nullptr;
  decltype(&::mpv_observe_property) observe_property = nullptr;
  decltype(&::mpv_render_context_create) render_context_create = nullptr;
  decltype(&::mpv_render_context_free) render_context_free = nullptr;
  decltype(&::mpv_render_context_render) render_context_render = nullptr;
  decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
  decltype(&::mpv_render_context_update) render_context_update = nullptr;
  decltype(&::mpv_set_option) set_option = nullptr;
  decltype(&::mpv_set_option_string) set_option_string = nullptr;
  decltype(&::mpv_set_property) set_property = nullptr;
  decltype(&::mpv_set_property_string) set_property_string = nullptr;
  decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
  decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
  decltype(&::mpv_wait_event) wait_event = nullptr;
};

MpvLibrary LoadMpv() {
  MpvLibrary lib;
  void* handle = dlopen("libmpv.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "vantera: the video player library is missing: %s\n", dlerror());
    return lib;
  }
  lib.command = reinterpret_cast<decltype(&::mpv_command)>(dlsym(handle, "mpv_command"));
  if (!lib.command) return lib;
  lib.command_async = reinterpret_cast<decltype(&::mpv_command_async)>(dlsym(handle, "mpv_command_async"));
  if (!lib.command_async) return lib;
  lib.create = reinterpret_cast<decltype(&::mpv_create)>(dlsym(handle, "mpv_create"));
  if (!lib.create) return lib;
  lib.free = reinterpret_cast<decltype(&::mpv_free)>(dlsym(handle, "mpv_free"));
  if (!lib.free) return lib;
  lib.get_property_string = reinterpret_cast<decltype(&::mpv_get_property_string)>(dlsym(handle, "mpv_get_property_string"));
  if (!lib.get_property_string) return lib;
  lib.initialize = reinterpret_cast<decltype(&::mpv_initialize)>(dlsym(handle, "mpv_initialize"));
  if (!lib.initialize) return lib;
  lib.observe_property = reinterpret_cast<decltype(&::mpv_observe_property)>(dlsym(handle, "mpv_observe_property"));
  if (!lib.observe_property) return lib;
  lib.render_context_create = reinterpret_cast<decltype(&::mpv_render_context_create)>(dlsym(handle, "mpv_render_context_create"));
  if (!lib.render_context_create) return lib;
  lib.render_context_free = reinterpret_cast<decltype(&::mpv_render_context_free)>(dlsym(handle, "mpv_render_context_free"));
  if (!lib.render_context_free) return lib;
  lib.render_context_render = reinterpret_cast<decltype(&::mpv_render_context_render)>(dlsym(handle, "mpv_render_context_render"));
  if (!lib.render_context_render) return lib;
  lib.render_context_set_update_callback = reinterpret_cast<decltype(&::mpv_render_context_set_update_callback)>(dlsym(handle, "mpv_render_context_set_update_callback"));
  if (!lib.render_context_set_update_callback) return lib;
  lib.render_context_update = reinterpret_cast<decltype(&::mpv_render_context_update)>(dlsym(handle, "mpv_render_context_update"));
  if (!lib.render_context_update) return lib;
  lib.set_option = reinterpret_cast<decltype(&::mpv_set_option)>(dlsym(handle, "mpv_set_option"));
  if (!lib.set_option) return lib;
  lib.set_option_string = reinterpret_cast<decltype(&::mpv_set_option_string)>(dlsym(handle, "mpv_set_option_string"));
  if (!lib.set_option_string) return lib;
  lib.set_property = reinterpret_cast<decltype(&::mpv_set_property)>(dlsym(handle, "mpv_set_property"));
  if (!lib.set_property) return lib;
  lib.set_property_string = reinterpret_cast<decltype(&::mpv_set_property_string)>(dlsym(handle, "mpv_set_property_string"));
  if (!lib.set_property_string) return lib;
  lib.set_wakeup_callback = reinterpret_cast<decltype(&::mpv_set_wakeup_callback)>(dlsym(handle, "mpv_set_wakeup_callback"));
  if (!lib.set_wakeup_callback) return lib;
  lib.terminate_destroy = reinterpret_cast<decltype(&::mpv_terminate_destroy)>(dlsym(handle, "mpv_terminate_destroy"));
  if (!lib.terminate_destroy) return lib;
  lib.wait_event = reinterpret_cast<decltype(&::mpv_wait_event)>(dlsym(handle, "mpv_wait_event"));
  if (!lib.wait_event) return lib;
  lib.ok = true;
  return lib;
}

const MpvLibrary& Mpv() { static const MpvLibrary lib = LoadMpv(); return lib; }

// How long opening a clip may wait for its frame size.
constexpr int kOpenTimeoutMs = 2000;
// How long closing waits for the player to unload the file.
constexpr int kCloseTimeoutMs = 500;
constexpr int kLargestZoom = 10000;

enum class Output { Software, Embedded };

// A display with direct rendering (a graphics driver behind it) answers to one of these
// extensions; a virtual frame buffer answers to none, and its OpenGL is a software
// renderer that the player refuses in its own window anyway.
bool DisplayHasDirectRendering() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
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

int RefreshIntervalMs(QWidget* w) {
  const QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  const double hz = s ? s->refreshRate() : 60.0;
  return hz >= 20 && hz <= 500 ? static_cast<int>(1000.0 / hz) : 16;
}

// Frame memory the player renders into: 64-byte aligned rows, as its scaler prefers.
class FrameBuffer {
 public:
  ~FrameBuffer() { std::free(data_); }
  bool Resize(int width, int height) {
    if (width == width_ && height == height_ && data_) return true;
    std::free(data_);
    data_ = nullptr;
    width_ = height_ = 0;
    stride_ = (static_cast<std::size_t>(width) * 4 + 63) / 64 * 64;
    const std::size_t bytes = stride_ * static_cast<std::size_t>(height);
    if (width <= 0 || height <= 0 || bytes > (std::size_t{1} << 30)) return false;
    data_ = static_cast<unsigned char*>(std::aligned_alloc(64, bytes));
    if (!data_) return false;
    std::memset(data_, 0, bytes);
    width_ = width;
    height_ = height;
    return true;
  }
  QImage Image() const {
    return data_ ? QImage(data_, width_, height_, static_cast<qsizetype>(stride_), QImage::Format_RGB32)
                 : QImage();
  }
  unsigned char* data() const { return data_; }
  std::size_t stride() const { return stride_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t stride_ = 0;
  int width_ = 0, height_ = 0;
};

// Renders the player's current frame into the memory, scaled to its size.
void RenderInto(mpv_render_context* render, const FrameBuffer& memory) {
  int size[2] = {memory.width(), memory.height()};
  char format[] = "bgr0";
  std::size_t stride = memory.stride();
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_SW_SIZE, size},
      {MPV_RENDER_PARAM_SW_FORMAT, format},
      {MPV_RENDER_PARAM_SW_STRIDE, &stride},
      {MPV_RENDER_PARAM_SW_POINTER, memory.data()},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  Mpv().render_context_render(render, params);
}

class MpvVideoWindow;

struct Player {
  mpv_handle* mpv = nullptr;
  mpv_render_context* render = nullptr;
};
void TearDown(mpv_handle* mpv, mpv_render_context* render);
Player MakeSoftwarePlayer();

// The control's widget: paints the frame (software output) or holds the player's native
// window (embedded output), inside an optional one-pixel black border.
class VideoSurface final : public QWidget {
 public:
  VideoSurface(QWidget* parent, MpvVideoWindow& owner) : QWidget(parent), owner_(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
  }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  MpvVideoWindow& owner_;
};

class MpvVideoWindow final : public VideoWindow {
 public:
  MpvVideoWindow(QWidget* parent, const ControlSpec& design)
      : design_(design), bounds_(design.bounds), output_(ChooseOutput()) {
    // The player reads numbers the C way whatever the user's locale is.
    std::setlocale(LC_NUMERIC, "C");
    surface_ = new VideoSurface(parent, *this);
    surface_->hide();
    surface_->setGeometry(Pixels());
    present_.setSingleShot(true);
    present_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&present_, &QTimer::timeout, [this] { Present(); });
    sinceStart_.start();
  }
  ~MpvVideoWindow() override {
    Release();
    delete surface_.data();
  }

  // ---- Control.
  const ControlSpec& Design() const override { return design_; }
  Rect Bounds() const override { return bounds_; }
  void SetBounds(const Rect& twips) override {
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
    ApplyVisibility();
  }
  void SetFocus() override {}
  bool HasFocus() const override { return false; }

  // ---- Video window.
  void SetClipFile(const std::string& path) override;
  void SetSpeed(int thousandths) override {
    speed_ = std::clamp(thousandths, 10, 100000) / 1000.0;
    if (mpv_) Mpv().set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &speed_);
  }
  void SetZoom(int percent) override {
    zoom_ = std::clamp(percent, 1, kLargestZoom);
    SizeToFrame();
  }
  int Zoom() const override { return zoom_; }
  void SetVolume(int volume) override {
    volume_ = std::clamp(volume, 0, 1000);
    ApplyVolume();
  }
  void SendCommand(std::string_view command) override;
  std::string Mode() const override {
    if (!mpv_ || frame_.width <= 0) return {};
    return playing_ && !coreIdle_ ? "playing" : "stopped";
  }
  void SetBorder(int style) override {
    border_ = style == 1 ? 1 : 0;
    LayoutHost();
    SchedulePresent();  // the frame is rendered anew inside the border
    surface_->update();
  }
  int Border() const override { return border_; }

  QWidget* Widget() const { return surface_; }

  // ---- For the surface.
  void Paint(QPainter& p, const QRect& rect) {
    const QRect inner = Inner();
    if (border_) {
      p.setPen(QPen(Qt::black, 0));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRect(QPoint(0, 0), surface_->size()).adjusted(0, 0, -1, -1));
    }
    if (output_ == Output::Software) {
      const QImage image = frame_memory_.Image();
      if (!image.isNull() && image.size() == inner.size())
        p.drawImage(inner.topLeft(), image);
      else
        p.fillRect(inner.intersected(rect), Qt::black);
    }
  }

 private:
  Rect PixelRect() const { return Convert(bounds_, Unit::Twips, Unit::Pixels); }
  QRect Pixels() const {
    const Rect r = PixelRect();
    return QRect(r.left, r.top, std::max(1, r.width), std::max(1, r.height));
  }
  QRect Inner() const {
    const QRect all(QPoint(0, 0), surface_->size());
    return border_ ? all.adjusted(1, 1, -1, -1) : all;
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

  void ApplyVisibility() {
    const bool show = visible_ && mpv_ && frame_.width > 0;
    if (show == surface_->isVisible()) return;
    if (show) {
      Present();
      surface_->show();
      surface_->raise();
    } else {
      surface_->hide();
    }
  }

  void ApplyVolume() {
    if (!mpv_) return;
    double v = volume_ / 10.0;
    Mpv().set_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &v);
    // A silent clip decodes no sound at all: looping then never waits for the audio.
    Mpv().set_property_string(mpv_, "aid", volume_ == 0 ? "no" : "auto");
  }

  // Geometry and frame reach the screen together, at most once per refresh.
  void SchedulePresent() {
    if (present_.isActive()) return;
    const qint64 since = sinceStart_.elapsed() - lastPresent_;
    const int interval = RefreshIntervalMs(surface_);
    present_.start(static_cast<int>(std::clamp<qint64>(interval - since, 0, interval)));
  }

  void Present() {
    present_.stop();
    lastPresent_ = sinceStart_.elapsed();
    const QRect want = Pixels();
    const bool moved = surface_->geometry() != want;
    if (moved) {
      surface_->setGeometry(want);
      LayoutHost();
    }
    bool repaint = false;
    if (output_ == Output::Software && render_) {
      const QRect inner = Inner();
      const bool resized = frame_memory_.width() != inner.width() ||
                           frame_memory_.height() != inner.height();
      if (frameDue_ || (resized && haveFrame_)) {
        if (frame_memory_.Resize(inner.width(), inner.height())) RenderFrame();
        repaint = true;
      }
      frameDue_ = false;
    }
    if (repaint && surface_->isVisible()) surface_->update();
  }

  void RenderFrame() {
    RenderInto(render_, frame_memory_);
  }

  void LayoutHost() {
    if (host_) host_->setGeometry(Inner());
  }

  // ---- Player.
  bool CreatePlayer();
  // Ends the player; in the background (for "close") when nothing else depends on it.
  void Release(bool background = false);
  void DrainEvents();
  bool HandleEvent(mpv_event* e);  // false: opening failed
  void OnRenderUpdate() {
    renderPosted_ = false;
    if (!render_) return;
    if (Mpv().render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) {
      frameDue_ = haveFrame_ = true;
      SchedulePresent();
    }
  }

  static void Wakeup(void* self) {
    auto* w = static_cast<MpvVideoWindow*>(self);
    if (w->eventsPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(w->surface_.data(), [w] { w->DrainEvents(); }, Qt::QueuedConnection);
  }
  static void RenderUpdate(void* self) {
    auto* w = static_cast<MpvVideoWindow*>(self);
    if (w->renderPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(w->surface_.data(), [w] { w->OnRenderUpdate(); }, Qt::QueuedConnection);
  }

  const ControlSpec& design_;
  Rect bounds_;
  const Output output_;
  QPointer<VideoSurface> surface_;
  QWidget* host_ = nullptr;  // the player's native window (embedded output)
  QTimer present_;
  QElapsedTimer sinceStart_;
  qint64 lastPresent_ = -1000;
  bool enabled_ = true, visible_ = false;
  int zoom_ = 100, volume_ = 1000, border_ = 0;
  double speed_ = 1.0;
  Size frame_{};
  Size seen_{};  // the player's last reported display size
  static constexpr uint64_t kSizeReply = 2;

  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  FrameBuffer frame_memory_;
  bool frameDue_ = false;
  bool haveFrame_ = false;  // the player has announced a frame since opening
  bool playing_ = false;   // "play repeat" given and not stopped since
  bool coreIdle_ = true;   // the player's own "not actually playing"
  bool opening_ = false;
  bool reconfigured_ = false;
  bool failed_ = false;
  std::atomic<bool> eventsPosted_{false};
  std::atomic<bool> renderPosted_{false};
};

void VideoSurface::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  owner_.Paint(p, e->rect());
}

// Unloads the file and ends the player, in the order the library asks for: the render
// context is freed before the player is destroyed. While the file unloads the player
// still offers frames and holds each until it is rendered, so they are rendered (into a
// scratch buffer) instead of waiting out the player's own time-outs.
void TearDown(mpv_handle* mpv, mpv_render_context* render) {
  if (mpv && render) {
    FrameBuffer scratch;
    scratch.Resize(16, 16);
    const char* stop[] = {"stop", nullptr};
    Mpv().command_async(mpv, 0, stop);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kCloseTimeoutMs) {
      if (Mpv().render_context_update(render) & MPV_RENDER_UPDATE_FRAME) {
        RenderInto(render, scratch);
      }
      mpv_event* e = Mpv().wait_event(mpv, 0.005);
      if (e->event_id == MPV_EVENT_IDLE || e->event_id == MPV_EVENT_SHUTDOWN) break;
    }
  }
  if (render) Mpv().render_context_free(render);
  if (mpv) Mpv().terminate_destroy(mpv);
}

void SetCommonOptions(mpv_handle* mpv) {
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"config", "no"}, {"terminal", "no"}, {"idle", "yes"}, {"pause", "yes"},
           {"keep-open", "yes"}, {"osc", "no"}, {"osd-level", "0"},
           {"input-default-bindings", "no"}, {"input-vo-keyboard", "no"}, {"input-cursor", "no"},
           {"cursor-autohide", "always"}, {"sub-auto", "no"}, {"audio-display", "no"},
           {"audio-client-name", "vantera"}, {"ytdl", "no"}, {"load-scripts", "no"},
           // The sound server first, then the plain device; probing every output mpv
           // knows costs over half a second when no server runs.
           {"ao", "pulse,alsa"}})
    Mpv().set_option_string(mpv, name, value);
}

// A player with the software output, ready for a file.
Player MakeSoftwarePlayer() {
  Player p;
  if (!Mpv().ok || !(p.mpv = Mpv().create())) return {};
  SetCommonOptions(p.mpv);
  Mpv().set_option_string(p.mpv, "vo", "libmpv");
  Mpv().set_option_string(p.mpv, "sw-fast", "yes");
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  if (Mpv().initialize(p.mpv) < 0 || Mpv().render_context_create(&p.render, p.mpv, params) < 0) {
    p.render = nullptr;
    TearDown(p.mpv, nullptr);
    return {};
  }
  return p;
}

bool MpvVideoWindow::CreatePlayer() {
  Player p;
  if (output_ == Output::Software) {
    p = MakeSoftwarePlayer();
  } else if (Mpv().ok && (p.mpv = Mpv().create())) {
    SetCommonOptions(p.mpv);
    host_ = new QWidget(surface_);
    host_->setAttribute(Qt::WA_NativeWindow);
    host_->setAttribute(Qt::WA_DontCreateNativeAncestors);
    host_->setGeometry(Inner());
    host_->show();
    int64_t wid = static_cast<int64_t>(host_->winId());
    Mpv().set_option(p.mpv, "wid", MPV_FORMAT_INT64, &wid);
    Mpv().set_option_string(p.mpv, "vo", "gpu,x11");
    Mpv().set_option_string(p.mpv, "hwdec", "auto-safe");
    if (Mpv().initialize(p.mpv) < 0) {
      TearDown(p.mpv, nullptr);
      p = {};
    }
  }
  mpv_ = p.mpv;
  render_ = p.render;
  if (!mpv_) return false;
  Mpv().set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &speed_);
  Mpv().observe_property(mpv_, 1, "core-idle", MPV_FORMAT_FLAG);
  Mpv().observe_property(mpv_, kSizeReply, "dwidth", MPV_FORMAT_INT64);
  Mpv().observe_property(mpv_, kSizeReply, "dheight", MPV_FORMAT_INT64);
  if (render_) Mpv().render_context_set_update_callback(render_, &MpvVideoWindow::RenderUpdate, this);
  Mpv().set_wakeup_callback(mpv_, &MpvVideoWindow::Wakeup, this);
  return true;
}

void MpvVideoWindow::Release(bool background) {
  present_.stop();
  mpv_handle* mpv = mpv_;
  mpv_render_context* render = render_;
  mpv_ = nullptr;
  render_ = nullptr;
  // From here on nothing of the player calls back into this control.
  if (render) Mpv().render_context_set_update_callback(render, nullptr, nullptr);
  if (mpv) Mpv().set_wakeup_callback(mpv, nullptr, nullptr);
  if (background && !host_) {
    // "close" at the end of a show: the window has nothing more to wait for.
    std::thread(TearDown, mpv, render).detach();
  } else {
    TearDown(mpv, render);
  }
  delete host_;  // after the player that drew into it is gone
  host_ = nullptr;
  frame_memory_.Resize(0, 0);
  frame_ = seen_ = {};
  frameDue_ = haveFrame_ = false;
  playing_ = false;
  coreIdle_ = true;
  if (surface_) surface_->hide();
}

void MpvVideoWindow::SetClipFile(const std::string& path) {
  Release();
  if (!CreatePlayer()) {
    Release();
    return;
  }
  ApplyVolume();
  const char* cmd[] = {"loadfile", path.c_str(), nullptr};
  if (Mpv().command(mpv_, cmd) < 0) {
    Release();
    return;
  }
  // Wait for the frame size: the sizing reads it back at once.
  opening_ = true;
  reconfigured_ = failed_ = false;
  QElapsedTimer waited;
  waited.start();
  while (!reconfigured_ && !failed_ && waited.elapsed() < kOpenTimeoutMs) {
    // The player holds its first frame until it is rendered, and only then reports the
    // size: render it (into a scratch size if need be) as soon as it is offered.
    if (render_ && (Mpv().render_context_update(render_) & MPV_RENDER_UPDATE_FRAME)) {
      haveFrame_ = true;
      if (frame_memory_.width() > 0 || frame_memory_.Resize(16, 16)) RenderFrame();
    }
    mpv_event* e = Mpv().wait_event(mpv_, 0.005);
    if (e->event_id == MPV_EVENT_NONE) continue;
    HandleEvent(e);
  }
  opening_ = false;
  if (!reconfigured_) {
    if (!failed_) std::fprintf(stderr, "vantera: the clip gave no frame size in time: %s\n", path.c_str());
    Release();
    return;
  }
  SizeToFrame();
  Present();
}

bool MpvVideoWindow::HandleEvent(mpv_event* e) {
  switch (e->event_id) {
    case MPV_EVENT_VIDEO_RECONFIG:
      // The size arrives as the observed "dwidth" and "dheight": asking for it here
      // would wait for the player's core while it may be waiting for a render.
      break;
    case MPV_EVENT_FILE_LOADED: {
      // A file with no picture at all never reconfigures: give up at once.
      char* vid = Mpv().get_property_string(mpv_, "vid");
      if (!vid || std::strcmp(vid, "no") == 0) failed_ = true;
      Mpv().free(vid);
      break;
    }
    case MPV_EVENT_END_FILE: {
      auto* end = static_cast<mpv_event_end_file*>(e->data);
      if (end && end->reason == MPV_END_FILE_REASON_ERROR) {
        failed_ = true;
        playing_ = false;
      }
      break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
      auto* prop = static_cast<mpv_event_property*>(e->data);
      if (!prop || !prop->data) break;
      if (std::strcmp(prop->name, "core-idle") == 0 && prop->format == MPV_FORMAT_FLAG) {
        coreIdle_ = *static_cast<int*>(prop->data) != 0;
      } else if (prop->format == MPV_FORMAT_INT64 && e->reply_userdata == kSizeReply) {
        const auto v = static_cast<int>(std::clamp<int64_t>(*static_cast<int64_t*>(prop->data), 0, 16384));
        (std::strcmp(prop->name, "dwidth") == 0 ? seen_.width : seen_.height) = v;
        if (seen_.width > 0 && seen_.height > 0 && seen_ != frame_) {
          const bool first = frame_.width <= 0;
          frame_ = seen_;
          reconfigured_ = true;
          if (first && !opening_) SizeToFrame();
        }
      }
      break;
    }
    case MPV_EVENT_SHUTDOWN:
      failed_ = true;
      break;
    default:
      break;
  }
  return !failed_;
}

void MpvVideoWindow::DrainEvents() {
  eventsPosted_ = false;
  while (mpv_) {
    mpv_event* e = Mpv().wait_event(mpv_, 0);
    if (e->event_id == MPV_EVENT_NONE) break;
    HandleEvent(e);
  }
}

void MpvVideoWindow::SendCommand(std::string_view command) {
  if (!mpv_ || frame_.width <= 0) return;
  if (command == "play repeat") {
    Mpv().set_property_string(mpv_, "loop-file", "inf");
    int no = 0;
    Mpv().set_property(mpv_, "pause", MPV_FORMAT_FLAG, &no);
    playing_ = true;
  } else if (command == "stop") {
    int yes = 1;
    Mpv().set_property(mpv_, "pause", MPV_FORMAT_FLAG, &yes);
    playing_ = false;
  } else if (command == "close") {
    Release(true);
  }
}

}  // namespace

std::unique_ptr<VideoWindow> CreateVideoWindow(QWidget* parent, const ControlSpec& design) {
  return std::make_unique<MpvVideoWindow>(parent, design);
}

QWidget* WidgetOf(VideoWindow& video) { return static_cast<MpvVideoWindow&>(video).Widget(); }

}  // namespace vantera::media

