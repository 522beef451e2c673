// A rival client of a Wayland compositor: an overlay-layer surface in the middle of the
// first output that asks for the keyboard exclusively (as a launcher or another locker
// would), and writes a line "key N" to stdout for every key it receives, "focus" when
// the keyboard comes to it. Runs until killed.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace {

// Global fills in the first four during main's first roundtrip. The surface is set in main before
// the layer listener exists, because kLayer's configure handler uses it.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
wl_seat* seat = nullptr;
zwlr_layer_shell_v1* layerShell = nullptr;
wl_surface* surface = nullptr;
constexpr int kSize = 64;

void Global(void*, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
  const std::string_view i = interface;
  if (i == wl_compositor_interface.name) compositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
  if (i == wl_shm_interface.name) shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
  // The first seat announced is kept, so the keys come from one seat.
  if (i == wl_seat_interface.name && !seat) seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
  if (i == zwlr_layer_shell_v1_interface.name)
    layerShell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(r, name, &zwlr_layer_shell_v1_interface, 1));
}
const wl_registry_listener kRegistry = {Global, [](void*, wl_registry*, uint32_t) {}};

wl_buffer* Buffer() {
  // Four bytes a pixel: 64 * 4 = 256 bytes a row, and 256 * 64 = 16384 bytes in all.
  const int stride = kSize * 4, bytes = stride * kSize;
  const int fd = memfd_create("probe", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, bytes) != 0) return nullptr;
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  // Every byte is 0x80, so each pixel is the grey 0x808080 whatever the byte order; XRGB ignores
  // the fourth byte.
  std::memset(data, 0x80, bytes);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, bytes);
  wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, kSize, kSize, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
  // request was made, so both can go here.
  wl_shm_pool_destroy(pool);
  close(fd);
  return b;
}

const zwlr_layer_surface_v1_listener kLayer = {
    [](void*, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t, uint32_t) {
      // The protocol wants the configure acknowledged before the commit that puts a buffer on the
      // surface.
      zwlr_layer_surface_v1_ack_configure(l, serial);
      wl_surface_attach(surface, Buffer(), 0, 0);
      wl_surface_commit(surface);
    },
    [](void*, zwlr_layer_surface_v1*) {},
};

// The keymap's descriptor belongs to the client and is closed unread: keys are printed as raw
// codes, on the press only.
const wl_keyboard_listener kKeyboard = {
    [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); },
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { std::printf("focus\n"); },
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
      if (state == WL_KEYBOARD_KEY_STATE_PRESSED) std::printf("key %u\n", key);
    },
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_seat_listener kSeat = {
    [](void*, wl_seat* s, uint32_t caps) {
      // Capabilities may be announced more than once; a second keyboard object would print each
      // key twice.
      static wl_keyboard* keyboard = nullptr;
      if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard) {
        keyboard = wl_seat_get_keyboard(s);
        wl_keyboard_add_listener(keyboard, &kKeyboard, nullptr);
      }
    },
    [](void*, wl_seat*, const char*) {},
};

}  // namespace

int main() {
  // Unbuffered, so that a reader of the pipe sees each line at once and a kill loses none.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return 1;
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (!compositor || !shm || !seat || !layerShell) return 2;
  wl_seat_add_listener(seat, &kSeat, nullptr);
  surface = wl_compositor_create_surface(compositor);
  // The null output leaves the choice of output to the compositor.
  zwlr_layer_surface_v1* layer =
      zwlr_layer_shell_v1_get_layer_surface(layerShell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "probe");
  zwlr_layer_surface_v1_add_listener(layer, &kLayer, nullptr);
  zwlr_layer_surface_v1_set_size(layer, kSize, kSize);
  // 1 asks for the keyboard exclusively. With no anchor set, the surface is centred.
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer, 1);
  // This first commit carries no buffer: it asks for the configure event, whose handler attaches
  // one.
  wl_surface_commit(surface);
  // Printed before the dispatch below sends the queued requests, so the surface may not be on the
  // screen yet.
  std::printf("ready\n");
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
