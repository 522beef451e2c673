#include "platform/wayland/wayland_show.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "ext-session-lock-v1-client-protocol.h"
#include "platform/media/frame_sink.h"
#include "platform/media/screen_seen.h"
#include "platform/messages.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/qt/show_surfaces.h"
#include "platform/wayland/wayland_keys.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-output-power-management-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace vantera::wayland {

namespace {

// The exit status of a show that cannot hold the input (as on X11).
constexpr int kLostStatus = 3;
// Keyboard focus that moves between two of our own toplevels comes back at once; gone
// for this long, it went to another client.
constexpr int kFocusGoneMs = 150;
// How long the end of the show waits for a compositor that reads nothing to take the
// unlock (sent later than that, it is lost with the connection).
constexpr int kFinishWaitMs = 3000;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Shared memory of a buffer of our own: a memory file, mapped here and by the compositor.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  unsigned char* data = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0, stride = 0;
  bool busy = false;  // the compositor may read it

  ~ShmBuffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (data) munmap(data, bytes);
  }
};

void BufferBack();

const wl_buffer_listener kOwnBufferListener = {
    [](void* data, wl_buffer*) {
      static_cast<ShmBuffer*>(data)->busy = false;
      BufferBack();
    },
};

std::unique_ptr<ShmBuffer> MakeBuffer(wl_shm* shm, int width, int height) {
  auto b = std::make_unique<ShmBuffer>();
  b->width = width;
  b->height = height;
  b->stride = width * 4;
  b->bytes = static_cast<std::size_t>(b->stride) * static_cast<std::size_t>(height);
  const int fd = memfd_create("vantera-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(b->bytes)) != 0) {
    ::close(fd);
    return nullptr;
  }
  void* data = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  b->data = static_cast<unsigned char*>(data);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(b->bytes));
  b->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, b->stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  ::close(fd);
  wl_buffer_add_listener(b->buffer, &kOwnBufferListener, b.get());
  return b;
}

// Two or three buffers of one surface: one the compositor may still read, one to draw in.
struct BufferSet {
  std::vector<std::unique_ptr<ShmBuffer>> buffers;
  ShmBuffer* Free(wl_shm* shm, int width, int height) {
    buffers.erase(std::remove_if(buffers.begin(), buffers.end(),
                                 [&](const auto& b) { return !b->busy && (b->width != width || b->height != height); }),
                  buffers.end());
    for (auto& b : buffers)
      if (!b->busy) return b.get();
    if (buffers.size() >= 3) return nullptr;
    auto made = MakeBuffer(shm, width, height);
    if (!made) return nullptr;
    buffers.push_back(std::move(made));
    return buffers.back().get();
  }
  bool AnyBusy() const {
    return std::any_of(buffers.begin(), buffers.end(), [](const auto& b) { return b->busy; });
  }
};

}  // namespace

struct Output {
  std::uint32_t name = 0;
  wl_output* output = nullptr;
  int x = 0, y = 0;            // its corner in the compositor's space
  int modeWidth = 0, modeHeight = 0, scale = 1, transform = 0;
  bool done = false;
  // Its power mode, heard while the clip floats on it (only read, never set).
  zwlr_output_power_v1* power = nullptr;
  // The surface that covers it.
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  ext_session_lock_surface_v1* lock = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  bool configured = false;
  int width = 0, height = 0;  // as configured
  BufferSet buffers;
  bool dirty = true;

  QSize Logical() const {
    int w = modeWidth, h = modeHeight;
    if (transform & 1) std::swap(w, h);
    const int s = std::max(1, scale);
    return {w / s, h / s};
  }
};

// A pinned window over the cover (the prompt, the notice, a dialog's frame).
struct Layer {
  QPointer<QWidget> window;
  wl_surface* surface = nullptr;
  wl_subsurface* sub = nullptr;
  BufferSet buffers;
  QPoint placed{-100000, -100000};
  bool dirty = true;
};

// The clip's frame slots as buffers of the compositor's.
struct SlotBuffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t generation = 0;
  int slot = 0;
  bool busy = false;     // attached, the compositor may read it
  bool current = false;  // the picture shown (or to be shown again)
  struct WaylandShow::Impl* owner = nullptr;
};

struct FrameMemoryPool {
  wl_shm_pool* pool = nullptr;
  int width = 0, height = 0, stride = 0, slotCount = 0;
  std::vector<std::unique_ptr<SlotBuffer>> slotBuffers;
};

struct WaylandShow::Impl final : QObject, qt::ShowSurfaces, media::FrameSink {
  bool passwordSet = false;
  Shell way = Shell::LayerShell;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_subcompositor* subcompositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  zwlr_input_inhibit_manager_v1* inhibitManager = nullptr;
  zwlr_input_inhibitor_v1* inhibitor = nullptr;
  ext_session_lock_manager_v1* lockManager = nullptr;
  ext_session_lock_v1* lock = nullptr;
  bool locked = false;
  xdg_wm_base* wmBase = nullptr;
  zwlr_output_power_manager_v1* powerManager = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;
  int dispatching = 0;
  std::vector<wl_surface*> doomedSurfaces;
  std::vector<wl_output*> doomedOutputs;

  qt::QtToolkit* toolkit = nullptr;
  std::unique_ptr<QSocketNotifier> notifier;
  QPointer<QWidget> cover;
  QColor coverColour = Qt::black;
  bool covering = false;
  Output* primary = nullptr;  // the output the cover's picture is on
  std::vector<std::unique_ptr<Layer>> layers;
  bool painting = false;
  QTimer redraw;
  bool bufferWanted = false;  // a drawing waits for the compositor to give a buffer back

  // Backpressure. A compositor that falls behind reads nothing for a while; once the
  // socket and the library's own 4 KB are full, the next request breaks the connection.
  // So once a flush could not send everything, only the requests that must go are made
  // (configure acks, surfaces of new outputs, the unlock): the clip's place and frames
  // and every repaint wait, only the latest wanted state is kept, and it is sent once the
  // socket takes data again (watched for writing only meanwhile).
  bool blocked = false;
  std::unique_ptr<QSocketNotifier> writable;
  QTimer resend;

  // Input.
  wl_keyboard* keyboard = nullptr;
  wl_pointer* pointer = nullptr;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* xkbState = nullptr;
  wl_surface* pointerSurface = nullptr;
  QPointF pointerAt;
  Qt::MouseButtons buttons;
  // A held key repeats as the compositor says (wl_keyboard.repeat_info; these until it
  // does): pressed again after the delay, then `repeatRate` times a second, until it is
  // released, another key that repeats is pressed, or the keyboard leaves. Rate 0: no
  // repeating.
  int repeatRate = 25, repeatDelayMs = 600;
  std::uint32_t repeatKey = 0;
  QTimer repeat;
  bool focused = false, everFocused = false, focusOwed = false;
  QTimer focusGone;
  bool saidNoLock = false;

  // The clip.
  wl_surface* videoSurface = nullptr;
  wl_subsurface* videoSub = nullptr;
  std::map<std::uint32_t, std::unique_ptr<FrameMemoryPool>> memories;
  SlotBuffer* videoCurrent = nullptr;
  SlotBuffer* videoPending = nullptr;
  QPoint videoAt;
  QSize videoSize;             // the picture's, without its frame
  int videoBorder = 0;         // the width of its single-line frame
  QPoint videoPlaced;          // the place last sent
  bool videoAttached = false;  // a picture is on the clip's surface
  bool videoShown = false;
  wl_callback* videoFrame = nullptr;
  // The still video's single-line frame: a black surface just under the picture.
  wl_surface* frameSurface = nullptr;
  wl_subsurface* frameSub = nullptr;
  BufferSet frameBuffers;
  QSize frameDrawn;  // the size of the frame attached, empty when none is
  QPoint framePlaced{-100000, -100000};

  Impl() {
    redraw.setSingleShot(true);
    QObject::connect(&redraw, &QTimer::timeout, [this] { Redraw(); });
    focusGone.setSingleShot(true);
    focusGone.setInterval(kFocusGoneMs);
    QObject::connect(&focusGone, &QTimer::timeout, [this] { FocusLost(); });
    resend.setSingleShot(true);
    QObject::connect(&resend, &QTimer::timeout, [this] { SendWanted(); });
    repeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&repeat, &QTimer::timeout, [this] { RepeatKey(); });
  }

  // ---- Connection.
  bool Open() {
    display = wl_display_connect(nullptr);
    if (!display) return false;
    // $VANTERA_WAYLAND_SEND_BUFFER (bytes) makes the socket's send buffer small, so that
    // a test fills it in moments where the usual one takes a compositor minutes behind.
    if (const int bytes = std::atoi(Variable("VANTERA_WAYLAND_SEND_BUFFER").c_str()); bytes > 0)
      setsockopt(wl_display_get_fd(display), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, this);
    // The globals, then what the outputs say of themselves.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) return false;
    return true;
  }

  void Global(std::uint32_t name, const char* interface, std::uint32_t version) {
    const std::string_view i = interface;
    auto bind = [&](const wl_interface* what, std::uint32_t most) {
      return wl_registry_bind(registry, name, what, std::min(version, most));
    };
    if (i == wl_compositor_interface.name) {
      compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (i == wl_subcompositor_interface.name) {
      subcompositor = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
    } else if (i == wl_shm_interface.name) {
      shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (i == wl_seat_interface.name && !seat) {
      seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
      wl_seat_add_listener(seat, &kSeatListener, this);
    } else if (i == wl_output_interface.name) {
      auto out = std::make_unique<Output>();
      out->name = name;
      // Version 3 for its release (a request, unlike a destroy, the compositor hears).
      out->output = static_cast<wl_output*>(bind(&wl_output_interface, 3));
      wl_output_add_listener(out->output, &kOutputListener, out.get());
      outputs.push_back(std::move(out));
    } else if (i == zwlr_layer_shell_v1_interface.name) {
      layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 1));
    } else if (i == zwlr_input_inhibit_manager_v1_interface.name) {
      inhibitManager = static_cast<zwlr_input_inhibit_manager_v1*>(bind(&zwlr_input_inhibit_manager_v1_interface, 1));
    } else if (i == ext_session_lock_manager_v1_interface.name) {
      lockManager = static_cast<ext_session_lock_manager_v1*>(bind(&ext_session_lock_manager_v1_interface, 1));
    } else if (i == zwlr_output_power_manager_v1_interface.name) {
      powerManager = static_cast<zwlr_output_power_manager_v1*>(bind(&zwlr_output_power_manager_v1_interface, 1));
    } else if (i == xdg_wm_base_interface.name) {
      wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
      xdg_wm_base_add_listener(wmBase, &kWmBaseListener, this);
    }
  }

  void GlobalRemoved(std::uint32_t name) {
    auto it = std::find_if(outputs.begin(), outputs.end(), [name](const auto& o) { return o->name == name; });
    if (it == outputs.end()) return;
    DropSurface(**it);
    StopHearingPower(**it);
    if ((*it)->output) Doom((*it)->output);
    const bool wasPrimary = it->get() == primary;
    outputs.erase(it);
    if (wasPrimary) PrimaryGone();
    Flush();
  }

  void OutputDone(Output& o) {
    const bool first = !o.done;
    o.done = true;
    if (first && covering) {
      MakeSurface(o);
      Flush();
    }
  }

  // Reads and dispatches what the compositor sent; a broken connection ends the show.
  void Read() {
    if (!display) return;
    ++dispatching;  // (a key handled may run the event loop, and this, within)
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) Broken();
    Flush();
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) Broken();
    if (--dispatching == 0) DestroyDoomed();
  }

  // Surfaces and outputs are destroyed only once every event read so far has been
  // handled: libwayland 1.21 never frees a proxy destroyed while an event already read
  // names it (the keyboard's leave of a surface on an output that just went, a surface's
  // leave of that output), as it clears the event's argument before it drops its hold.
  // Nothing is sent on them meanwhile: the show has already forgotten them.
  void Doom(wl_surface* s) {
    if (!s) return;
    if (dispatching > 0) doomedSurfaces.push_back(s);
    else wl_surface_destroy(s);
  }
  void Doom(wl_output* o) {
    if (dispatching > 0) doomedOutputs.push_back(o);
    else ReleaseOutput(o);
  }
  static void ReleaseOutput(wl_output* o) {
    // Release is a request of version 3 on: an older output's proxy is only forgotten.
    if (wl_output_get_version(o) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(o);
    else wl_output_destroy(o);
  }
  void DestroyDoomed() {
    if (doomedSurfaces.empty() && doomedOutputs.empty()) return;
    for (wl_surface* s : std::exchange(doomedSurfaces, {})) wl_surface_destroy(s);
    for (wl_output* o : std::exchange(doomedOutputs, {})) ReleaseOutput(o);
    Flush();
  }

  // Sends what was asked for (events are read and handled only by Read, in the event
  // loop). What the socket does not take yet stays queued, and the show holds back.
  void Flush() {
    if (!display) return;
    if (wl_display_flush(display) >= 0) {
      if (blocked) {
        blocked = false;
        if (writable) writable->setEnabled(false);
        resend.start(0);
      }
      return;
    }
    if (errno != EAGAIN || wl_display_get_error(display) != 0) Broken();
    blocked = true;
    if (writable) writable->setEnabled(true);
  }

  // What waited while the compositor did not read: the latest of it.
  void SendWanted() {
    if (blocked) return;
    Redraw();
    SendVideo();
    Flush();
  }

  [[noreturn]] void Broken() {
    std::fprintf(stderr,
                 "%s: the connection to the Wayland compositor broke, so the show cannot hold the "
                 "screen and the keys; the show ends\n",
                 ProgramName());
    display = nullptr;  // nothing more is sent
    if (toolkit) toolkit->EndProgramWith(kLostStatus);
    ::_exit(kLostStatus);
  }

  // ---- Surfaces of the outputs.
  Output* PrimaryCandidate() {
    for (auto& o : outputs)
      if (o->done) return o.get();
    return nullptr;
  }

  void MakeSurface(Output& o) {
    if (o.surface || !compositor) return;
    o.surface = wl_compositor_create_surface(compositor);
    o.configured = false;
    o.dirty = true;
    wl_surface_add_listener(o.surface, &kSurfaceListener, this);
    if (way == Shell::SessionLock && lock) {
      o.lock = ext_session_lock_v1_get_lock_surface(lock, o.surface, o.output);
      ext_session_lock_surface_v1_add_listener(o.lock, &kLockSurfaceListener, &o);
    } else if (way == Shell::LayerShell) {
      o.layer = zwlr_layer_shell_v1_get_layer_surface(layerShell, o.surface, o.output,
                                                      ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "vantera");
      zwlr_layer_surface_v1_add_listener(o.layer, &kLayerSurfaceListener, &o);
      zwlr_layer_surface_v1_set_anchor(o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                    ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
      zwlr_layer_surface_v1_set_size(o.layer, 0, 0);
      zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
      // Exclusive: every key comes to us while the surface is there.
      zwlr_layer_surface_v1_set_keyboard_interactivity(o.layer, 1);
      wl_surface_commit(o.surface);
    } else {
      o.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, o.surface);
      xdg_surface_add_listener(o.xdgSurface, &kXdgSurfaceListener, &o);
      o.toplevel = xdg_surface_get_toplevel(o.xdgSurface);
      xdg_toplevel_add_listener(o.toplevel, &kToplevelListener, &o);
      xdg_toplevel_set_title(o.toplevel, "vantera");
      xdg_toplevel_set_app_id(o.toplevel, "vantera");
      xdg_toplevel_set_fullscreen(o.toplevel, o.output);
      wl_surface_commit(o.surface);
    }
    if (!primary) {
      primary = &o;
      FitCover();
      HearPower();
    }
  }

  // ---- The output's power. While the output the clip floats on is off, nothing of the
  // picture can be seen: the clip rests until it is on again. Only that output counts
  // (the others show the cover's colour alone).
  void HearPower() {
    for (auto& o : outputs)
      if (o.get() != primary) StopHearingPower(*o);
    if (!powerManager || !primary || !primary->output || primary->power) return;
    primary->power = zwlr_output_power_manager_v1_get_output_power(powerManager, primary->output);
    zwlr_output_power_v1_add_listener(primary->power, &kPowerListener, primary);
  }

  void StopHearingPower(Output& o) {
    if (!o.power) return;
    zwlr_output_power_v1_destroy(o.power);
    o.power = nullptr;
    media::SetScreenDark(media::DarkSource::kPowerOff, false);
  }

  void PowerMode(Output& o, std::uint32_t mode) {
    if (&o != primary) return;
    media::SetScreenDark(media::DarkSource::kPowerOff, mode == ZWLR_OUTPUT_POWER_V1_MODE_OFF);
  }

  // The compositor no longer tells this output's mode (it went, or another client
  // controls it): the picture counts as seen again.
  void PowerFailed(Output& o) { StopHearingPower(o); }

  void DropSurface(Output& o) {
    if (&o == primary) DropPrimaryChildren();
    if (o.layer) zwlr_layer_surface_v1_destroy(o.layer);
    if (o.lock) ext_session_lock_surface_v1_destroy(o.lock);
    if (o.toplevel) xdg_toplevel_destroy(o.toplevel);
    if (o.xdgSurface) xdg_surface_destroy(o.xdgSurface);
    Doom(o.surface);
    o.layer = nullptr;
    o.lock = nullptr;
    o.toplevel = nullptr;
    o.xdgSurface = nullptr;
    o.surface = nullptr;
    o.configured = false;
    o.buffers.buffers.clear();
    if (pointerSurface && !OutputOf(pointerSurface)) pointerSurface = nullptr;
  }

  // The clip and the pinned windows live on the primary output's surface.
  void DropPrimaryChildren() {
    for (auto& l : layers) DestroyLayer(*l);
    layers.clear();
    if (videoFrame) wl_callback_destroy(videoFrame);
    videoFrame = nullptr;
    if (videoSub) wl_subsurface_destroy(videoSub);
    Doom(videoSurface);
    videoSub = nullptr;
    videoSurface = nullptr;
    videoAttached = false;
    if (frameSub) wl_subsurface_destroy(frameSub);
    Doom(frameSurface);
    frameSub = nullptr;
    frameSurface = nullptr;
    frameBuffers.buffers.clear();
    frameDrawn = {};
    framePlaced = {-100000, -100000};
    for (auto& [generation, memory] : memories)
      for (auto& b : memory->slotBuffers)
        if (b->busy) {
          b->busy = false;
          if (!b->current) Release(b->generation, b->slot);
        }
  }

  void PrimaryGone() {
    primary = nullptr;
    for (auto& o : outputs)
      if (o->surface) {
        primary = o.get();
        break;
      }
    FitCover();
    HearPower();
    if (primary) {
      primary->dirty = true;
      // The picture goes on the new primary output's surface.
      if (videoShown && videoCurrent && !videoPending) videoPending = videoCurrent;
      SendVideo();
    }
    ScheduleRedraw();
  }

  QSize PrimarySize() const {
    if (primary && primary->configured && primary->width > 0) return {primary->width, primary->height};
    const Output* o = primary;
    if (!o)
      for (const auto& out : outputs)
        if (out->done) {
          o = out.get();
          break;
        }
    if (o && o->modeWidth > 0) return o->Logical();
    return {1024, 768};
  }

  void FitCover() {
    if (!cover) return;
    const QSize size = PrimarySize();
    if (cover->size() != size) cover->setFixedSize(size);
    if (cover->pos() != QPoint(0, 0)) cover->move(0, 0);
  }

  Output* OutputOf(wl_surface* s) {
    for (auto& o : outputs)
      if (o->surface == s) return o.get();
    return nullptr;
  }

  void Configured(Output& o, std::uint32_t width, std::uint32_t height) {
    const QSize logical = o.Logical();
    o.width = width > 0 ? static_cast<int>(width) : std::max(1, logical.width());
    o.height = height > 0 ? static_cast<int>(height) : std::max(1, logical.height());
    o.configured = true;
    o.dirty = true;
    if (&o == primary) FitCover();
    DrawOutput(o);
    if (&o == primary) SyncLayers();
    Flush();
  }

  void Closed(Output& o) {
    DropSurface(o);
    if (&o == primary) PrimaryGone();
  }

  // ---- Drawing.
  void ScheduleRedraw() {
    if (!redraw.isActive()) redraw.start(0);
  }

  // Every buffer of `set` is the compositor's: drawn again once it gives one back (or,
  // when none could be made, a moment later).
  void WaitForBuffer(const BufferSet& set) {
    if (set.AnyBusy()) bufferWanted = true;
    else if (!redraw.isActive()) redraw.start(100);
  }

  void BufferReturned() {
    if (std::exchange(bufferWanted, false)) ScheduleRedraw();
  }

  void Redraw() {
    for (auto& o : outputs)
      if (o->dirty) DrawOutput(*o);
    SyncLayers();
    Flush();
  }

  void Render(QWidget* w, ShmBuffer& b) {
    QImage image(b.data, b.width, b.height, b.stride, QImage::Format_RGB32);
    image.fill(coverColour);
    painting = true;
    {
      QPainter p(&image);
      w->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    painting = false;
  }

  void DrawOutput(Output& o) {
    if (!o.surface || !o.configured || !shm || blocked) return;
    ShmBuffer* b = o.buffers.Free(shm, o.width, o.height);
    if (!b) {
      WaitForBuffer(o.buffers);
      return;
    }
    if (&o == primary && cover && cover->isVisible()) {
      Render(cover, *b);
    } else {
      QImage(b->data, b->width, b->height, b->stride, QImage::Format_RGB32).fill(coverColour);
    }
    wl_surface_attach(o.surface, b->buffer, 0, 0);
    wl_surface_damage(o.surface, 0, 0, b->width, b->height);
    b->busy = true;
    // No input region of ours is needed: the whole surface takes the pointer.
    wl_surface_commit(o.surface);
    o.dirty = false;
  }

  // The pinned windows over the cover, in the toolkit's order, as subsurfaces.
  void SyncLayers() {
    if (!primary || !primary->surface || !primary->configured || !subcompositor || blocked) return;
    std::vector<QWidget*> wanted;
    if (toolkit)
      for (QWidget* w : toolkit->PinnedWindows())
        if (w != cover && w->isVisible()) wanted.push_back(w);
    bool parentChanged = false;
    // Gone or hidden windows go.
    const auto gone = std::remove_if(layers.begin(), layers.end(), [&](const std::unique_ptr<Layer>& l) {
      return !l->window || std::find(wanted.begin(), wanted.end(), l->window.data()) == wanted.end();
    });
    if (gone != layers.end()) parentChanged = true;
    for (auto it = gone; it != layers.end(); ++it) DestroyLayer(**it);
    layers.erase(gone, layers.end());
    // New ones come, in order; every one is placed above the one before it.
    std::vector<std::unique_ptr<Layer>> ordered;
    for (QWidget* w : wanted) {
      auto it = std::find_if(layers.begin(), layers.end(), [w](const auto& l) { return l->window == w; });
      if (it != layers.end()) {
        ordered.push_back(std::move(*it));
        layers.erase(it);
      } else {
        auto l = std::make_unique<Layer>();
        l->window = w;
        l->surface = wl_compositor_create_surface(compositor);
        wl_surface_add_listener(l->surface, &kSurfaceListener, this);
        l->sub = wl_subcompositor_get_subsurface(subcompositor, l->surface, primary->surface);
        wl_subsurface_set_desync(l->sub);
        ordered.push_back(std::move(l));
        parentChanged = true;
      }
    }
    layers = std::move(ordered);
    const bool reorder = parentChanged;
    wl_surface* below = videoSurface ? videoSurface : nullptr;
    for (auto& l : layers) {
      if (below && reorder) wl_subsurface_place_above(l->sub, below);
      below = l->surface;
      const QPoint at = l->window->pos();
      if (at != l->placed) {
        wl_subsurface_set_position(l->sub, at.x(), at.y());
        l->placed = at;
        parentChanged = true;
      }
      if (l->dirty) DrawLayer(*l);
    }
    if (parentChanged) wl_surface_commit(primary->surface);
  }

  void DrawLayer(Layer& l) {
    const QSize size = l.window->size();
    ShmBuffer* b = l.buffers.Free(shm, std::max(1, size.width()), std::max(1, size.height()));
    if (!b) {
      WaitForBuffer(l.buffers);
      return;
    }
    Render(l.window, *b);
    wl_surface_attach(l.surface, b->buffer, 0, 0);
    wl_surface_damage(l.surface, 0, 0, b->width, b->height);
    b->busy = true;
    wl_surface_commit(l.surface);
    l.dirty = false;
  }

  void DestroyLayer(Layer& l) {
    if (l.sub) wl_subsurface_destroy(l.sub);
    Doom(l.surface);
    if (pointerSurface == l.surface) pointerSurface = nullptr;
    l.sub = nullptr;
    l.surface = nullptr;
  }

  // What the toolkit paints or shows among the top-level windows marks it for drawing.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (painting || !covering || !watched->isWidgetType()) return false;
    switch (e->type()) {
      case QEvent::Paint:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::UpdateRequest: {
        QWidget* top = static_cast<QWidget*>(watched)->window();
        if (top == cover) {
          if (primary) primary->dirty = true;
        } else {
          for (auto& l : layers)
            if (l->window == top) l->dirty = true;
        }
        ScheduleRedraw();
        break;
      }
      default:
        break;
    }
    return false;
  }

  // ---- ShowSurfaces.
  QRect Primary() const override { return QRect(QPoint(0, 0), PrimarySize()); }

  void Cover(QWidget* window) override {
    cover = window;
    if (!covering) {
      covering = true;
      StartCovering();
    }
    FitCover();
    ScheduleRedraw();
  }

  void SetCoverColour(const QColor& colour) override {
    if (colour == coverColour) return;
    coverColour = colour;
    for (auto& o : outputs) o->dirty = true;
    ScheduleRedraw();
  }

  void Finish() override {
    if (!display) return;
    // The show ends as designed (after the right password, when one is set): the
    // session is unlocked and the other clients get their input back.
    if (lock && locked) ext_session_lock_v1_unlock_and_destroy(lock);
    lock = nullptr;
    if (inhibitor) zwlr_input_inhibitor_v1_destroy(inhibitor);
    inhibitor = nullptr;
    // Sent, not answered: the compositor reads it before it sees the connection close.
    // One that reads nothing for now gets a while to take it, or the session would stay
    // locked after the right password.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishWaitMs);
    while (wl_display_flush(display) < 0 && errno == EAGAIN && wl_display_get_error(display) == 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{wl_display_get_fd(display), POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    }
  }

  void StartCovering() {
    if (way == Shell::SessionLock) {
      lock = ext_session_lock_manager_v1_lock(lockManager);
      ext_session_lock_v1_add_listener(lock, &kLockListener, this);
    } else if (way == Shell::LayerShell && passwordSet && inhibitManager) {
      // Nobody else gets input until the show ends (after the right password).
      inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(inhibitManager);
    } else if (way == Shell::Toplevel && !saidNoLock) {
      saidNoLock = true;
      std::fprintf(stderr,
                   "%s: this Wayland compositor offers no way to keep the keys from other windows, so "
                   "the show's password is no session lock\n",
                   ProgramName());
    }
    for (auto& o : outputs)
      if (o->done) MakeSurface(*o);
    Flush();
  }

  // The compositor refused the lock (another client holds one): the layer shell instead.
  void LockRefused() {
    if (locked) {
      // The lock ended from the compositor's side while we held it.
      Broken();
    }
    std::fprintf(stderr, "%s: the compositor refused to lock the session; the show covers the outputs instead\n",
                 ProgramName());
    for (auto& o : outputs) DropSurface(*o);
    if (lock) ext_session_lock_v1_destroy(lock);
    lock = nullptr;
    primary = nullptr;
    way = layerShell ? Shell::LayerShell : Shell::Toplevel;
    if (way == Shell::Toplevel && !wmBase) Broken();
    covering = true;
    StartCovering();
    ScheduleRedraw();
  }

  // ---- The clip (media::FrameSink).
  void NewMemory(const media::FrameMemory& m) override {
    if (!shm || m.fd < 0 || m.width <= 0 || m.height <= 0 || m.stride < m.width * 4 || m.slotCount <= 0) return;
    auto memory = std::make_unique<FrameMemoryPool>();
    memory->width = m.width;
    memory->height = m.height;
    memory->stride = m.stride;
    memory->slotCount = m.slotCount;
    const long long bytes = static_cast<long long>(m.stride) * m.height * m.slotCount;
    if (bytes > 0x7fffffffLL) return;
    memory->pool = wl_shm_create_pool(shm, m.fd, static_cast<int32_t>(bytes));
    for (int s = 0; s < m.slotCount; ++s) {
      auto b = std::make_unique<SlotBuffer>();
      b->generation = m.generation;
      b->slot = s;
      b->owner = this;
      b->buffer = wl_shm_pool_create_buffer(memory->pool, s * m.stride * m.height, m.width, m.height, m.stride,
                                            WL_SHM_FORMAT_XRGB8888);
      wl_buffer_add_listener(b->buffer, &kSlotBufferListener, b.get());
      memory->slotBuffers.push_back(std::move(b));
    }
    memories[m.generation] = std::move(memory);
    // Memory nothing shows any more goes (the video window keeps one or two at most).
    for (auto it = memories.begin(); it != memories.end();) {
      const bool inUse = it->first == m.generation ||
                         std::any_of(it->second->slotBuffers.begin(), it->second->slotBuffers.end(),
                                     [](const auto& b) { return b->busy || b->current; }) ||
                         (videoPending && videoPending->generation == it->first);
      if (inUse) {
        ++it;
        continue;
      }
      DestroyMemory(*it->second);
      it = memories.erase(it);
    }
    Flush();
  }

  void DestroyMemory(FrameMemoryPool& m) {
    for (auto& b : m.slotBuffers)
      if (b->buffer) wl_buffer_destroy(b->buffer);
    m.slotBuffers.clear();
    if (m.pool) wl_shm_pool_destroy(m.pool);
    m.pool = nullptr;
  }

  SlotBuffer* SlotOf(std::uint32_t generation, int slot) {
    auto it = memories.find(generation);
    if (it == memories.end() || slot < 0 || slot >= static_cast<int>(it->second->slotBuffers.size())) return nullptr;
    return it->second->slotBuffers[static_cast<std::size_t>(slot)].get();
  }

  // A surface of the picture's over the primary output's: a desynchronised subsurface
  // that takes no input (the pointer over the picture is over the saver).
  wl_surface* PictureSubsurface(wl_subsurface*& sub) {
    wl_surface* surface = wl_compositor_create_surface(compositor);
    wl_surface_add_listener(surface, &kSurfaceListener, this);
    wl_region* none = wl_compositor_create_region(compositor);
    wl_surface_set_input_region(surface, none);
    wl_region_destroy(none);
    sub = wl_subcompositor_get_subsurface(subcompositor, surface, primary->surface);
    wl_subsurface_set_desync(sub);
    return surface;
  }

  bool EnsureVideoSurface() {
    if (videoSurface) return true;
    if (!primary || !primary->surface || !subcompositor) return false;
    videoSurface = PictureSubsurface(videoSub);
    // Below every pinned window.
    if (!layers.empty()) wl_subsurface_place_below(videoSub, layers.front()->surface);
    wl_subsurface_set_position(videoSub, videoAt.x(), videoAt.y());
    videoPlaced = videoAt;
    wl_surface_commit(primary->surface);
    return true;
  }

  void Show(std::uint32_t generation, int slot, int x, int y, int border) override {
    SlotBuffer* b = SlotOf(generation, slot);
    if (!b) return;
    videoAt = QPoint(x, y);
    const FrameMemoryPool& memory = *memories[generation];
    videoSize = QSize(memory.width, memory.height);
    videoBorder = std::clamp(border, 0, 64);
    videoShown = true;
    if (!blocked && !EnsureVideoSurface()) {
      Replace(b);
      return;
    }
    if (b != videoCurrent || !b->busy) {
      // One new frame per frame callback, and none while the compositor reads nothing:
      // this one waits (a newer one replaces it).
      if (videoPending && videoPending != b && videoPending != videoCurrent)
        Release(videoPending->generation, videoPending->slot);
      videoPending = b;
    }
    SendVideo();
    Flush();
  }

  // The clip as wanted now (its place, its newest frame, or no picture), as far as the
  // connection takes it.
  void SendVideo() {
    if (blocked || (!videoSurface && !videoPending) || !EnsureVideoSurface()) return;
    // The picture and its frame move together, with one commit of the parent.
    bool moved = SendFrame();
    if (videoAt != videoPlaced) {
      wl_subsurface_set_position(videoSub, videoAt.x(), videoAt.y());
      videoPlaced = videoAt;
      moved = true;
    }
    if (moved) wl_surface_commit(primary->surface);
    if (!videoShown) {
      if (std::exchange(videoAttached, false)) {
        wl_surface_attach(videoSurface, nullptr, 0, 0);
        wl_surface_commit(videoSurface);
      }
      return;
    }
    if (videoPending && !videoFrame) AttachVideo(std::exchange(videoPending, nullptr));
  }

  // The frame as wanted now: `videoBorder` pixels of black around the picture, or none
  // without a border or a picture. True when the parent must commit its place.
  bool SendFrame() {
    if (!videoShown || videoBorder <= 0 || videoSize.isEmpty()) {
      if (frameSurface && !std::exchange(frameDrawn, {}).isEmpty()) {
        wl_surface_attach(frameSurface, nullptr, 0, 0);
        wl_surface_commit(frameSurface);
      }
      return false;
    }
    bool parent = false;
    if (!frameSurface) {
      frameSurface = PictureSubsurface(frameSub);
      wl_subsurface_place_below(frameSub, videoSurface);
      parent = true;
    }
    const QSize size = videoSize + QSize(2 * videoBorder, 2 * videoBorder);
    if (frameDrawn != size) {
      // A buffer taken: drawn with the picture's next frame or move.
      if (ShmBuffer* b = frameBuffers.Free(shm, size.width(), size.height())) {
        std::memset(b->data, 0, b->bytes);
        wl_surface_attach(frameSurface, b->buffer, 0, 0);
        wl_surface_damage(frameSurface, 0, 0, b->width, b->height);
        b->busy = true;
        wl_surface_commit(frameSurface);
        frameDrawn = size;
      }
    }
    const QPoint at = videoAt - QPoint(videoBorder, videoBorder);
    if (at != framePlaced) {
      wl_subsurface_set_position(frameSub, at.x(), at.y());
      framePlaced = at;
      parent = true;
    }
    return parent;
  }

  // The picture becomes `b` (its predecessor goes back once the compositor is done).
  void Replace(SlotBuffer* b) {
    if (videoCurrent && videoCurrent != b) {
      videoCurrent->current = false;
      if (!videoCurrent->busy) Release(videoCurrent->generation, videoCurrent->slot);
    }
    videoCurrent = b;
    b->current = true;
  }

  void AttachVideo(SlotBuffer* b) {
    Replace(b);
    if (!EnsureVideoSurface()) return;
    wl_surface_attach(videoSurface, b->buffer, 0, 0);
    wl_surface_damage(videoSurface, 0, 0, 0x7fffffff, 0x7fffffff);
    b->busy = true;
    videoAttached = true;
    videoFrame = wl_surface_frame(videoSurface);
    wl_callback_add_listener(videoFrame, &kVideoFrameListener, this);
    wl_surface_commit(videoSurface);
  }

  void VideoFrameDone() {
    if (videoFrame) wl_callback_destroy(videoFrame);
    videoFrame = nullptr;
    if (videoPending) {
      SendVideo();
      Flush();
    }
  }

  void SlotReleased(SlotBuffer* b) {
    b->busy = false;
    if (!b->current && b != videoPending) Release(b->generation, b->slot);
  }

  void Hide() override {
    videoShown = false;
    if (videoPending) {
      if (videoPending != videoCurrent) Release(videoPending->generation, videoPending->slot);
      videoPending = nullptr;
    }
    if (videoSurface) {
      SendVideo();
      Flush();
    }
  }

  // ---- Input.
  QWidget* InputTarget() const {
    QWidget* w = toolkit ? toolkit->InputWindow() : nullptr;
    return w ? w : cover.data();
  }

  void Keymap(std::uint32_t format, int fd, std::uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
      ::close(fd);
      return;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return;
    if (!xkb) xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* made = xkb_keymap_new_from_string(xkb, static_cast<const char*>(map), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    if (!made) return;
    StopRepeat();
    if (xkbState) xkb_state_unref(xkbState);
    if (keymap) xkb_keymap_unref(keymap);
    keymap = made;
    xkbState = xkb_state_new(keymap);
  }

  Qt::KeyboardModifiers Modifiers() const {
    Qt::KeyboardModifiers m;
    if (!xkbState) return m;
    auto on = [this](const char* name) {
      return xkb_state_mod_name_is_active(xkbState, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (on(XKB_MOD_NAME_SHIFT)) m |= Qt::ShiftModifier;
    if (on(XKB_MOD_NAME_CTRL)) m |= Qt::ControlModifier;
    if (on(XKB_MOD_NAME_ALT)) m |= Qt::AltModifier;
    if (on(XKB_MOD_NAME_LOGO)) m |= Qt::MetaModifier;
    return m;
  }

  void Key(std::uint32_t key, std::uint32_t state) {
    if (!xkbState) return;
    const bool press = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    if (press && repeatRate > 0 && xkb_keymap_key_repeats(keymap, key + 8)) {
      repeatKey = key;
      repeat.start(std::max(0, repeatDelayMs));
    } else if (!press && key == repeatKey) {
      StopRepeat();
    }
    SendKey(key, press, false);
  }

  // The key as the toolkit's event to the window that holds the input. A repeat is a
  // release and a press, both marked as repeated (as the toolkit makes them on X11).
  void SendKey(std::uint32_t key, bool press, bool repeated) {
    const xkb_keycode_t code = key + 8;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(xkbState, code);
    char text[16] = {};
    xkb_state_key_get_utf8(xkbState, code, text, sizeof text);
    QWidget* target = InputTarget();
    if (!target || !target->windowHandle()) return;
    QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, ToolkitKeyOf(sym), Modifiers(), code, sym, 0,
                QString::fromUtf8(text), repeated);
    QCoreApplication::sendEvent(target->windowHandle(), &e);
  }

  void RepeatKey() {
    if (!xkbState || repeatRate <= 0) {
      StopRepeat();
      return;
    }
    repeat.start(std::max(1, 1000 / repeatRate));
    SendKey(repeatKey, false, true);
    SendKey(repeatKey, true, true);
  }

  void StopRepeat() {
    repeat.stop();
    repeatKey = 0;
  }

  void RepeatInfo(int32_t rate, int32_t delayMs) {
    if (rate < 0 || delayMs < 0) return;
    repeatRate = std::min(rate, 1000);
    repeatDelayMs = delayMs;
    if (repeatRate == 0) StopRepeat();
  }

  // Where the pointer is, in the primary output's (the cover's) pixels.
  QPointF PointerInCover(wl_surface* s, double x, double y) const {
    if (!s) return {x, y};
    for (const auto& l : layers)
      if (l->surface == s) return QPointF(x, y) + QPointF(l->placed);
    for (const auto& o : outputs)
      if (o->surface == s && o.get() != primary && primary)
        return {x + o->x - primary->x, y + o->y - primary->y};
    return {x, y};
  }

  void Mouse(QEvent::Type type, Qt::MouseButton button) {
    QWidget* target = InputTarget();
    if (!target || !target->windowHandle()) return;
    const QPointF local = pointerAt - QPointF(target->pos());
    QMouseEvent e(type, local, pointerAt, button, buttons, Modifiers());
    QCoreApplication::sendEvent(target->windowHandle(), &e);
  }

  // Input that no key or button brought: the keyboard focus left (a full-screen
  // toplevel's only sign that the user switched away).
  void NudgeShow() {
    buttons = Qt::NoButton;
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
  }

  void FocusLost() {
    if (focused || !covering || way != Shell::Toplevel) return;
    if (passwordSet) {
      // A prompt now would wait where no key can reach it: it opens once the focus is back.
      focusOwed = true;
    } else {
      NudgeShow();
    }
  }

  void KeyboardEnter() {
    focused = true;
    everFocused = true;
    focusGone.stop();
    if (std::exchange(focusOwed, false)) QTimer::singleShot(0, this, [this] { NudgeShow(); });
  }

  void KeyboardLeave() {
    focused = false;
    StopRepeat();
    if (way == Shell::Toplevel && everFocused) focusGone.start();
  }

  // ---- Listeners.
  static const wl_registry_listener kRegistryListener;
  static const wl_output_listener kOutputListener;
  static const wl_seat_listener kSeatListener;
  static const wl_keyboard_listener kKeyboardListener;
  static const wl_pointer_listener kPointerListener;
  static const wl_surface_listener kSurfaceListener;
  static const zwlr_layer_surface_v1_listener kLayerSurfaceListener;
  static const ext_session_lock_v1_listener kLockListener;
  static const ext_session_lock_surface_v1_listener kLockSurfaceListener;
  static const xdg_wm_base_listener kWmBaseListener;
  static const xdg_surface_listener kXdgSurfaceListener;
  static const xdg_toplevel_listener kToplevelListener;
  static const wl_buffer_listener kSlotBufferListener;
  static const wl_callback_listener kVideoFrameListener;
  static const zwlr_output_power_v1_listener kPowerListener;

  static Impl* The();  // the one show of the process (listeners of outputs find it here)
  static Impl*& Instance() {
    static Impl* impl = nullptr;
    return impl;
  }

  ~Impl() override {
    media::SetScreenDark(media::DarkSource::kPowerOff, false);
    if (Instance() == this) Instance() = nullptr;
  }
};

WaylandShow::Impl* WaylandShow::Impl::The() { return Instance(); }

namespace {
void BufferBack() {
  if (WaylandShow::Impl* impl = WaylandShow::Impl::The()) impl->BufferReturned();
}
}  // namespace

const wl_registry_listener WaylandShow::Impl::kRegistryListener = {
    [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
      static_cast<Impl*>(data)->Global(name, interface, version);
    },
    [](void* data, wl_registry*, std::uint32_t name) { static_cast<Impl*>(data)->GlobalRemoved(name); },
};

const wl_output_listener WaylandShow::Impl::kOutputListener = {
    [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t transform) {
      auto* o = static_cast<Output*>(data);
      o->x = x;
      o->y = y;
      o->transform = transform;
    },
    [](void* data, wl_output*, std::uint32_t flags, int32_t width, int32_t height, int32_t) {
      auto* o = static_cast<Output*>(data);
      if (flags & WL_OUTPUT_MODE_CURRENT) {
        o->modeWidth = width;
        o->modeHeight = height;
      }
    },
    [](void* data, wl_output*) {
      if (Impl* impl = The()) impl->OutputDone(*static_cast<Output*>(data));
    },
    [](void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = factor; },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const wl_seat_listener WaylandShow::Impl::kSeatListener = {
    [](void* data, wl_seat* seat, std::uint32_t caps) {
      auto* impl = static_cast<Impl*>(data);
      if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !impl->keyboard) {
        impl->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(impl->keyboard, &kKeyboardListener, impl);
      }
      if ((caps & WL_SEAT_CAPABILITY_POINTER) && !impl->pointer) {
        impl->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(impl->pointer, &kPointerListener, impl);
      }
    },
    [](void*, wl_seat*, const char*) {},
};

const wl_keyboard_listener WaylandShow::Impl::kKeyboardListener = {
    [](void* data, wl_keyboard*, std::uint32_t format, int32_t fd, std::uint32_t size) {
      static_cast<Impl*>(data)->Keymap(format, fd, size);
    },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) { static_cast<Impl*>(data)->KeyboardEnter(); },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) { static_cast<Impl*>(data)->KeyboardLeave(); },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
      static_cast<Impl*>(data)->Key(key, state);
    },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
       std::uint32_t locked, std::uint32_t group) {
      auto* impl = static_cast<Impl*>(data);
      if (impl->xkbState) xkb_state_update_mask(impl->xkbState, depressed, latched, locked, 0, 0, group);
    },
    [](void* data, wl_keyboard*, int32_t rate, int32_t delay) { static_cast<Impl*>(data)->RepeatInfo(rate, delay); },
};

const wl_pointer_listener WaylandShow::Impl::kPointerListener = {
    [](void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
      auto* impl = static_cast<Impl*>(data);
      // No pointer over any surface of the show.
      wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
      impl->pointerSurface = surface;
      impl->pointerAt = impl->PointerInCover(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void* data, wl_pointer*, std::uint32_t, wl_surface*) { static_cast<Impl*>(data)->pointerSurface = nullptr; },
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
      auto* impl = static_cast<Impl*>(data);
      impl->pointerAt = impl->PointerInCover(impl->pointerSurface, wl_fixed_to_double(x), wl_fixed_to_double(y));
      impl->Mouse(QEvent::MouseMove, Qt::NoButton);
    },
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
      auto* impl = static_cast<Impl*>(data);
      const Qt::MouseButton b = button == BTN_LEFT    ? Qt::LeftButton
                                : button == BTN_RIGHT ? Qt::RightButton
                                : button == BTN_MIDDLE ? Qt::MiddleButton
                                                       : Qt::ExtraButton1;
      const bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
      if (press) impl->buttons |= b;
      else impl->buttons &= ~b;
      impl->Mouse(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, b);
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, int32_t) {},
    [](void*, wl_pointer*, std::uint32_t, int32_t) {},
};

const wl_surface_listener WaylandShow::Impl::kSurfaceListener = {
    [](void*, wl_surface*, wl_output*) {},
    [](void*, wl_surface*, wl_output*) {},
};

const zwlr_layer_surface_v1_listener WaylandShow::Impl::kLayerSurfaceListener = {
    [](void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
      zwlr_layer_surface_v1_ack_configure(layer, serial);
      if (Impl* impl = The()) impl->Configured(*static_cast<Output*>(data), width, height);
    },
    [](void* data, zwlr_layer_surface_v1*) {
      if (Impl* impl = The()) impl->Closed(*static_cast<Output*>(data));
    },
};

const zwlr_output_power_v1_listener WaylandShow::Impl::kPowerListener = {
    [](void* data, zwlr_output_power_v1*, std::uint32_t mode) {
      if (Impl* impl = The()) impl->PowerMode(*static_cast<Output*>(data), mode);
    },
    [](void* data, zwlr_output_power_v1*) {
      if (Impl* impl = The()) impl->PowerFailed(*static_cast<Output*>(data));
    },
};

const ext_session_lock_v1_listener WaylandShow::Impl::kLockListener = {
    [](void* data, ext_session_lock_v1*) { static_cast<Impl*>(data)->locked = true; },
    [](void* data, ext_session_lock_v1*) { static_cast<Impl*>(data)->LockRefused(); },
};

const ext_session_lock_surface_v1_listener WaylandShow::Impl::kLockSurfaceListener = {
    [](void* data, ext_session_lock_surface_v1* surface, std::uint32_t serial, std::uint32_t width,
       std::uint32_t height) {
      ext_session_lock_surface_v1_ack_configure(surface, serial);
      if (Impl* impl = The()) impl->Configured(*static_cast<Output*>(data), width, height);
    },
};

const xdg_wm_base_listener WaylandShow::Impl::kWmBaseListener = {
    [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

namespace {
// The size a toplevel's configure asked for, until its surface configure confirms it.
std::map<const Output*, QSize>& ToplevelSizes() {
  static std::map<const Output*, QSize> sizes;
  return sizes;
}
}  // namespace

const xdg_surface_listener WaylandShow::Impl::kXdgSurfaceListener = {
    [](void* data, xdg_surface* surface, std::uint32_t serial) {
      xdg_surface_ack_configure(surface, serial);
      auto* o = static_cast<Output*>(data);
      const QSize size = ToplevelSizes()[o];
      if (Impl* impl = The())
        impl->Configured(*o, static_cast<std::uint32_t>(std::max(0, size.width())),
                         static_cast<std::uint32_t>(std::max(0, size.height())));
    },
};

const xdg_toplevel_listener WaylandShow::Impl::kToplevelListener = {
    [](void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
      ToplevelSizes()[static_cast<Output*>(data)] = QSize(width, height);
    },
    [](void*, xdg_toplevel*) {
      // Asked to close: the show goes on; a full-screen show ends by input only.
    },
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_buffer_listener WaylandShow::Impl::kSlotBufferListener = {
    [](void* data, wl_buffer*) {
      auto* b = static_cast<SlotBuffer*>(data);
      b->owner->SlotReleased(b);
    },
};

const wl_callback_listener WaylandShow::Impl::kVideoFrameListener = {
    [](void* data, wl_callback*, std::uint32_t) { static_cast<Impl*>(data)->VideoFrameDone(); },
};

namespace {
QtMessageHandler& ToolkitHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}
// The offscreen platform says, once per call, that it cannot raise a window or pass on
// its size hints: nothing a Wayland show needs of it, and no news to the user.
void QuietOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) return;
  if (QtMessageHandler previous = ToolkitHandler()) previous(type, context, message);
  else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
}  // namespace

bool WaylandSession() {
  return !Variable("WAYLAND_DISPLAY").empty() || Variable("XDG_SESSION_TYPE") == "wayland";
}

std::unique_ptr<WaylandShow> WaylandShow::Connect(bool passwordSet, std::ostream& err) {
  auto impl = std::make_unique<Impl>();
  Impl::Instance() = impl.get();
  impl->passwordSet = passwordSet;
  const std::string name = Variable("WAYLAND_DISPLAY").empty() ? "wayland-0" : Variable("WAYLAND_DISPLAY");
  if (!impl->Open()) {
    err << ProgramName() << ": the Wayland compositor \"" << name
        << "\" cannot be reached; the show runs through Xwayland, where its password is no session lock\n";
    if (impl->display) wl_display_disconnect(impl->display);
    return nullptr;
  }
  const bool basics = impl->compositor && impl->shm && impl->subcompositor;
  // $VANTERA_WAYLAND_SHELL may ask for a weaker way than the strongest one offered
  // ("layer": no session lock; "toplevel": full-screen toplevels), as a desktop of
  // another family would give (the tests of those ways run on one compositor).
  const std::string forced = Variable("VANTERA_WAYLAND_SHELL");
  if (forced == "toplevel" && basics && impl->wmBase) impl->way = Shell::Toplevel;
  else if (forced == "layer" && basics && impl->layerShell) impl->way = Shell::LayerShell;
  else if (basics && passwordSet && impl->lockManager) impl->way = Shell::SessionLock;
  else if (basics && impl->layerShell) impl->way = Shell::LayerShell;
  else if (basics && impl->wmBase) impl->way = Shell::Toplevel;
  else {
    err << ProgramName() << ": the Wayland compositor \"" << name
        << "\" offers no way to cover the outputs; the show runs through Xwayland, where its password is no "
           "session lock\n";
    wl_display_disconnect(impl->display);
    return nullptr;
  }
  return std::unique_ptr<WaylandShow>(new WaylandShow(std::move(impl)));
}

WaylandShow::WaylandShow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaylandShow::~WaylandShow() {
  media::SetFrameSink(nullptr);
  if (impl_->toolkit) impl_->toolkit->ShowOn(nullptr);
}

Shell WaylandShow::Way() const { return impl_->way; }

void WaylandShow::Attach(qt::QtToolkit& toolkit) {
  Impl& impl = *impl_;
  impl.toolkit = &toolkit;
  ToolkitHandler() = qInstallMessageHandler(QuietOffscreenNotices);
  toolkit.ShowOn(&impl);
  media::SetFrameSink(&impl);
  qApp->installEventFilter(&impl);
  impl.notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(impl.display), QSocketNotifier::Read);
  QObject::connect(impl.notifier.get(), &QSocketNotifier::activated, &impl, [&impl] { impl.Read(); });
  // Watched for writing only while the compositor has not taken everything.
  impl.writable = std::make_unique<QSocketNotifier>(wl_display_get_fd(impl.display), QSocketNotifier::Write);
  impl.writable->setEnabled(impl.blocked);
  QObject::connect(impl.writable.get(), &QSocketNotifier::activated, &impl, [&impl] { impl.Flush(); });
  // What was asked for reaches the compositor before the event loop sleeps.
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &impl,
                   [&impl] { impl.Flush(); });
  // Events a round trip already read wait in the queue, not on the socket.
  QTimer::singleShot(0, &impl, [&impl] { impl.Read(); });
  impl.Flush();
}

}  // namespace vantera::wayland
