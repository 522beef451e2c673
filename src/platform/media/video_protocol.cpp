/*
 * Carries one fixed-size message per packet, optionally with a file handle beside it. The struct's
 * raw bytes are the wire format, so both ends need the same layout, and the receiver checks size
 * and version before copying a message out. Neither direction waits: a full or empty queue shows
 * in the return value.
 */
#include "platform/media/video_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantera::media {

// The kernel passes on a duplicate of fd, so the caller still owns and closes its own.
bool SendVideoMessage(int socket, const VideoMessage& m, int fd) {
  iovec iov{const_cast<VideoMessage*>(&m), sizeof m};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  for (;;) {
    const ssize_t n = sendmsg(socket, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof m)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Returns 1 for a message, 0 when none is waiting, 2 for a packet discarded as malformed, -1 when
// the peer has closed or the read fails; m changes only on 1.
int ReceiveVideoMessage(int socket, VideoMessage& m, int* fd) {
  if (fd) *fd = -1;
  // One byte more than a message: a longer packet shows as truncated.
  alignas(VideoMessage) char buffer[sizeof(VideoMessage) + 1];
  iovec iov{buffer, sizeof buffer};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(socket, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  if (n == 0) return -1;
  // Every handle that came along is ours now: keep the first, close the rest.
  int received = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // On a 64-bit system two handles give (24 - 16) / 4 = 2.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int h;
      std::memcpy(&h, CMSG_DATA(c) + i * sizeof(int), sizeof h);
      if (received < 0) received = h;
      else ::close(h);
    }
  }
  VideoMessage got;
  const bool ok = n == static_cast<ssize_t>(sizeof got) && !(msg.msg_flags & MSG_TRUNC);
  if (ok) std::memcpy(&got, buffer, sizeof got);
  if (!ok || got.version != kVideoProtocolVersion) {
    if (received >= 0) ::close(received);
    return 2;
  }
  m = got;
  // Without an fd to fill, a handle that came along would stay open unnoticed.
  if (fd) *fd = received;
  else if (received >= 0) ::close(received);
  return 1;
}

}  // namespace vantera::media
