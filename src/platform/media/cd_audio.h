// The CD player: one per program, reading the disc's audio tracks and playing them on
// the sound output. Its playback outlives the handles the interpreter opens on it:
// closing a handle leaves the disc playing, and a fresh handle stops it.
//
// The drive is /dev/cdrom, or what the platform setting VANTERA_CDROM names: another
// device, or a disc image (a cue sheet with its raw 2352-byte sectors). "play" plays from
// the current position to the end of the disc; "stop" keeps the position. Without a
// drive or a disc with audio tracks, opening a handle fails with kNoDevice.
#pragma once

#include <memory>
#include <string>

#include "platform/media/mci_interpreter.h"

namespace vantera::media {

class CdPlayer {
 public:
  explicit CdPlayer(std::string drive);
  ~CdPlayer();
  CdPlayer(const CdPlayer&) = delete;
  CdPlayer& operator=(const CdPlayer&) = delete;

  // The drive of the platform setting, else /dev/cdrom.
  static std::string DefaultDrive();

  mci::Error OpenHandle(std::unique_ptr<Device>& handle);
  mci::Error Play();
  mci::Error Stop();
  std::string Mode();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantera::media
