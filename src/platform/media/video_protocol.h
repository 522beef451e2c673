// What the show and its video process say to each other.
//
// Manual
// ------
// The two ends hold a SOCK_SEQPACKET socket pair: one message a packet, never split or
// merged, a file handle riding along where a message says so (SCM_RIGHTS). Every packet
// is one `VideoMessage`; a packet of another size, another version or an unknown kind
// is dropped by the reader. Neither end trusts the other: every number is checked
// where it is used.
//
// The show to the video process:
//   kOpen     + the clip's file handle (a regular file, opened read-only by the show):
//             open it paused on its first frame and say kOpened or kFailed.
//   kOutput   a = 0: frames into shared memory; a = 1: draw into the X window `b`.
//   kSurface  + a sealed memory file: `slotCount` frames of `height` rows of `stride`
//             bytes, `width` pixels wide, 32-bit pixels (blue, green, red, unused);
//             `generation` names it. Every slot belongs to the video process until it
//             sends it in a kFrame; the show gives it back with kRelease.
//   kRelease  the slots of surface `generation` whose bits are set in `a` (bit n: slot
//             n) may be drawn into again; one message for all that a presentation gave
//             back, so the video process wakes at most once for them.
//   kSpeed    `x` times normal speed.
//   kVolume   `a` from 0 (silent: no sound decoded at all) to 100.
//   kPlay     play, starting again at the end, for ever.  kStop: pause where it is.
//   kQuit     end.
//   kSeen     a = 0: nothing of the picture can be seen (the monitor is off, the screen
//             blanked): decode no pictures until a = 1, and go on saying the clip plays.
// The video process to the show:
//   kHello    a = its process id, once, first.
//   kOpened   the clip's frame size `width` x `height`.
//   kFailed   the clip does not play (not a video, unreadable, refused).
//   kFrame    slot `a` of surface `generation` holds a new picture.
//   kMode     a = 1 while the clip really plays, 0 otherwise.
#pragma once

#include <cstdint>

namespace vantera::media {

constexpr std::uint32_t kVideoProtocolVersion = 1;

enum class VideoMessageKind : std::uint32_t {
  kHello = 1,
  kOpen,
  kOutput,
  kSurface,
  kRelease,
  kSpeed,
  kVolume,
  kPlay,
  kStop,
  kQuit,
  kOpened,
  kFailed,
  kFrame,
  kMode,
  kSeen,
};

struct VideoMessage {
  std::uint32_t version = kVideoProtocolVersion;
  VideoMessageKind kind = VideoMessageKind::kHello;
  std::int64_t a = 0, b = 0;
  std::int32_t width = 0, height = 0, stride = 0, slotCount = 0;
  std::uint32_t generation = 0;
  std::uint32_t reserved = 0;
  double x = 0;
};

// Sends one message, with a file handle when `fd` >= 0; never blocks. False when the
// other end is gone or its queue is full.
bool SendVideoMessage(int socket, const VideoMessage& m, int fd = -1);
// Receives one message without blocking. 1: a message (with `*fd` set to the handle that
// came with it, or -1; without `fd` a handle is closed); 0: nothing waiting; -1: the
// other end is gone; 2: a packet that is not a message of this version was read and
// dropped (more may wait).
int ReceiveVideoMessage(int socket, VideoMessage& m, int* fd = nullptr);

}  // namespace vantera::media
