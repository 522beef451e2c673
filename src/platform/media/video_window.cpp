#include "platform/media/video_window.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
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

namespace vantera::media {

namespace {

// How long opening a clip may wait for its frame size.
constexpr int kOpenTimeoutMs = 2000;
// How long closing waits for the player to unload the file.
constexpr int kCloseTimeoutMs = 500;
constexpr int kLargestZoom = 10000;

enum class Output { Software, Embedded };

bool SoftwareRenderer(const QByteArray& renderer) {
  const QByteArray r = renderer.toLower();
  return r.isEmpty() || r.contains("llvmpipe") || r.contains("softpipe") ||
         r.contains("swrast") || r.contains("software");
}

Output ChooseOutput() {
  static const Output chosen = [] {
    const QByteArray wanted = qgetenv("VANTERA_VIDEO_OUTPUT");
    if (wanted == "software") return Output::Software;
    if (wanted == "embedded") return Output::Embedded;
    if (QGuiApplication::platformName() != "xcb") return Output::Software;
    QOpenGLContext context;
    if (!context.create()) return Output::Software;
    QOffscreenSurface surface;
    surface.create();
    if (!context.makeCurrent(&surface)) return Output::Software;
    const auto* name = context.functions()->glGetString(GL_RENDERER);
    const QByteArray renderer = name ? QByteArray(reinterpret_cast<const char*>(name)) : QByteArray();
    context.doneCurrent();
    return SoftwareRenderer(renderer) ? Output::Software : Output::Embedded;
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

class MpvVideoWindow;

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
  MpvVideoWindow(QWidget* parent, const ControlSpec& spec)
      : spec_(spec), bounds_(spec.bounds), output_(ChooseOutput()) {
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
  const ControlSpec& Spec() const override { return spec_; }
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
  bool Checked() const override { return false; }
  void SetChecked(bool) override {}
  int Value() const override { return 0; }
  void SetValue(int) override {}
  void SetPasswordChar(char32_t) override {}
  bool LoadPicture(const std::string&) override { return false; }
  int Interval() const override { return 0; }
  void SetInterval(int) override {}

  // ---- Video window.
  void SetClipFile(const std::string& path) override;
  void SetSpeed(int thousandths) override {
    speed_ = std::clamp(thousandths, 10, 100000) / 1000.0;
    if (mpv_) mpv_set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &speed_);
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
    mpv_set_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &v);
    // A silent clip decodes no sound at all: looping then never waits for the audio.
    mpv_set_property_string(mpv_, "aid", volume_ == 0 ? "no" : "auto");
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
    int size[2] = {frame_memory_.width(), frame_memory_.height()};
    char format[] = "bgr0";
    std::size_t stride = frame_memory_.stride();
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, frame_memory_.data()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(render_, params);
  }

  void LayoutHost() {
    if (host_) host_->setGeometry(Inner());
  }

  // ---- Player.
  bool CreatePlayer();
  void Release();
  void DrainEvents();
  bool HandleEvent(mpv_event* e);  // false: opening failed
  void OnRenderUpdate() {
    renderPosted_ = false;
    if (!render_) return;
    if (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) {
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

  const ControlSpec& spec_;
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

bool MpvVideoWindow::CreatePlayer() {
  mpv_ = mpv_create();
  if (!mpv_) return false;
  auto opt = [this](const char* name, const char* value) {
    mpv_set_option_string(mpv_, name, value);
  };
  opt("config", "no");
  opt("terminal", "no");
  opt("idle", "yes");
  opt("pause", "yes");
  opt("keep-open", "yes");
  opt("osc", "no");
  opt("osd-level", "0");
  opt("input-default-bindings", "no");
  opt("input-vo-keyboard", "no");
  opt("input-cursor", "no");
  opt("cursor-autohide", "always");
  opt("sub-auto", "no");
  opt("audio-display", "no");
  opt("audio-client-name", "vantera");
  opt("ytdl", "no");
  opt("load-scripts", "no");
  if (output_ == Output::Software) {
    opt("vo", "libmpv");
    opt("sw-fast", "yes");
  } else {
    host_ = new QWidget(surface_);
    host_->setAttribute(Qt::WA_NativeWindow);
    host_->setAttribute(Qt::WA_DontCreateNativeAncestors);
    host_->setGeometry(Inner());
    host_->show();
    int64_t wid = static_cast<int64_t>(host_->winId());
    mpv_set_option(mpv_, "wid", MPV_FORMAT_INT64, &wid);
    opt("vo", "gpu,x11");
    opt("hwdec", "auto-safe");
  }
  if (mpv_initialize(mpv_) < 0) return false;
  mpv_set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &speed_);
  mpv_observe_property(mpv_, 1, "core-idle", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, kSizeReply, "dwidth", MPV_FORMAT_INT64);
  mpv_observe_property(mpv_, kSizeReply, "dheight", MPV_FORMAT_INT64);
  if (output_ == Output::Software) {
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&render_, mpv_, params) < 0) {
      render_ = nullptr;
      return false;
    }
    mpv_render_context_set_update_callback(render_, &MpvVideoWindow::RenderUpdate, this);
  }
  mpv_set_wakeup_callback(mpv_, &MpvVideoWindow::Wakeup, this);
  return true;
}

void MpvVideoWindow::Release() {
  present_.stop();
  if (mpv_ && render_) {
    // Unload the file first, rendering what the player still offers meanwhile: it holds
    // frames until they are rendered, and would otherwise sit out its own time-outs.
    const char* stop[] = {"stop", nullptr};
    mpv_command_async(mpv_, 0, stop);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kCloseTimeoutMs) {
      if (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) {
        if (frame_memory_.width() > 0 || frame_memory_.Resize(16, 16)) RenderFrame();
      }
      mpv_event* e = mpv_wait_event(mpv_, 0.005);
      if (e->event_id == MPV_EVENT_IDLE || e->event_id == MPV_EVENT_SHUTDOWN) break;
    }
  }
  if (render_) {
    mpv_render_context_set_update_callback(render_, nullptr, nullptr);
    mpv_render_context_free(render_);
    render_ = nullptr;
  }
  if (mpv_) {
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    mpv_handle* handle = mpv_;
    mpv_ = nullptr;
    mpv_terminate_destroy(handle);
  }
  delete host_;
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
  if (mpv_command(mpv_, cmd) < 0) {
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
    if (render_ && (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME)) {
      haveFrame_ = true;
      if (frame_memory_.width() > 0 || frame_memory_.Resize(16, 16)) RenderFrame();
    }
    mpv_event* e = mpv_wait_event(mpv_, 0.005);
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
      char* vid = mpv_get_property_string(mpv_, "vid");
      if (!vid || std::strcmp(vid, "no") == 0) failed_ = true;
      mpv_free(vid);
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
    mpv_event* e = mpv_wait_event(mpv_, 0);
    if (e->event_id == MPV_EVENT_NONE) break;
    HandleEvent(e);
  }
}

void MpvVideoWindow::SendCommand(std::string_view command) {
  if (!mpv_ || frame_.width <= 0) return;
  if (command == "play repeat") {
    mpv_set_property_string(mpv_, "loop-file", "inf");
    int no = 0;
    mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &no);
    playing_ = true;
  } else if (command == "stop") {
    int yes = 1;
    mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &yes);
    playing_ = false;
  } else if (command == "close") {
    Release();
  }
}

}  // namespace

std::unique_ptr<VideoWindow> CreateVideoWindow(QWidget* parent, const ControlSpec& spec) {
  return std::make_unique<MpvVideoWindow>(parent, spec);
}

QWidget* WidgetOf(VideoWindow& video) { return static_cast<MpvVideoWindow&>(video).Widget(); }

}  // namespace vantera::media

