// The multimedia command interpreter: command texts in, error codes out, over a set of
// devices opened under aliases.
//
// Manual
// ------
// Grammar (words are separated by blanks; command words, keywords, device names and
// aliases ignore case):
//   open <device or file> [type <type>] [alias <alias>]
//   play <alias> [repeat]
//   stop <alias>
//   close <alias>          ("close all" closes every device)
//   status <alias> mode    (replies "playing", "stopped", "paused", "not ready", ...)
// The name to open is everything between "open " and the trailing " type ..." and
// " alias ..." clauses, so a path may contain blanks; it may also stand in double
// quotes. "CDAudio" (or "type cdaudio") is the CD drive; "type sequencer", or a file
// ending in .mid, .midi, .rmi or .smf, is a MIDI sequence. Without an alias the name is
// the alias. A name is only ever opened as a regular file: nothing in it is run or read
// as options.
//
// Errors (mci:: codes) change nothing: an unknown command, a known command with odd
// words, an alias that is not open, a second open of an alias, a file that does not exist
// (or is a folder), a file that is not playable, a device that cannot be had.
//
// Threads: one caller at a time (the user-interface thread). Devices may play on
// threads of their own; closing a device waits for them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/media.h"

namespace vantera::media {

// One open device as the interpreter sees it. Destroying it closes it.
class Device {
 public:
  virtual ~Device() = default;
  virtual mci::Error Play(bool repeat) = 0;
  virtual mci::Error Stop() = 0;
  // "playing", "stopped", "paused", "not ready", ...
  virtual std::string Mode() = 0;
};

// Where the devices come from: the real ones, or test doubles.
class DeviceMaker {
 public:
  virtual ~DeviceMaker() = default;
  // A handle on the program's CD player; kNoDevice without a drive or a disc.
  virtual mci::Error OpenCdAudio(std::unique_ptr<Device>& device) = 0;
  // A MIDI sequence from an existing regular file; kCannotPlay when it is none,
  // kNoDevice when there is no sound output.
  virtual mci::Error OpenSequencer(const std::string& path, std::unique_ptr<Device>& device) = 0;
};

class CommandInterpreter {
 public:
  explicit CommandInterpreter(DeviceMaker& maker) : maker_(maker) {}
  CommandInterpreter(const CommandInterpreter&) = delete;
  CommandInterpreter& operator=(const CommandInterpreter&) = delete;

  mci::Error SendString(std::string_view command, char* reply, std::size_t replyLength);
  bool IsOpen(std::string_view alias) const;

 private:
  mci::Error Open(std::string_view rest);
  Device* Find(std::string_view alias);

  DeviceMaker& maker_;
  std::map<std::string, std::unique_ptr<Device>> open_;  // by lower-case alias
};

// The parts of an open command; false when it is malformed.
struct OpenRequest {
  std::string name;
  std::string type;   // lower case; empty: none given
  std::string alias;  // as given; empty: none given
};
bool ParseOpen(std::string_view rest, OpenRequest& request);

}  // namespace vantera::media
