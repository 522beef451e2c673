// Where the video window's frames go when no X server shows them (a Wayland compositor,
// platform/wayland/). The frames stay in the memory the video process renders into:
// the sink hands that memory to its display server as it is, without a copy.
//
// Manual
// ------
// NewMemory: the video window made new frame memory: `slotCount` frames of `stride` by
// `height` bytes one after the other, 32-bit pixels with blue first (XRGB, little
// endian). The handle is lent for the call: a sink that keeps it duplicates it.
// Show: the picture is slot `slot` of the memory of `generation`, its top-left corner at
// (x, y) in the pixels of the window the video belongs to (the covering window), framed by
// a black single line `border` pixels wide just outside it (0: none). Called again with the
// same slot it only moves the picture. Hide: no picture.
// The video window gives a slot back to the video process only once the sink says it no
// longer reads it (the Released callback, with the slot's generation): a display server
// may read a frame long after it was shown.
// All calls on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace vantera::media {

struct FrameMemory {
  int fd = -1;
  int width = 0, height = 0, stride = 0, slotCount = 0;
  std::uint32_t generation = 0;
};

class FrameSink {
 public:
  using Released = std::function<void(std::uint32_t generation, int slot)>;
  virtual ~FrameSink() = default;
  virtual void NewMemory(const FrameMemory& memory) = 0;
  virtual void Show(std::uint32_t generation, int slot, int x, int y, int border) = 0;
  virtual void Hide() = 0;
  void SetReleased(Released released) { released_ = std::move(released); }

 protected:
  void Release(std::uint32_t generation, int slot) {
    if (released_) released_(generation, slot);
  }

 private:
  Released released_;
};

// The sink the video windows use from now on; nullptr: the X server.
void SetFrameSink(FrameSink* sink);
FrameSink* CurrentFrameSink();

}  // namespace vantera::media
