// Multimedia: command strings to the devices, and the waveform player.
//
// Manual
// ------
// SendString() takes one command text, such as "open <file> type sequencer alias
// midifile", "play midifile", "status midifile mode", "stop mycd", "close mycd", and
// answers an error code: 0 for success, one of the mci:: codes otherwise. A failing
// command changes nothing. A reply (only "status" gives one) is copied into `reply`,
// at most `replyLength` - 1 characters followed by a NUL; with a null `reply` it is
// dropped. Devices play on threads of their own and report nothing back.
//
// PlaySound() plays a waveform file with the snd:: flags; a null name stops the sound
// that plays. It answers whether it started (or stopped) anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantera {

namespace mci {
using Error = std::uint32_t;
constexpr Error kOk = 0;
constexpr Error kUnknownCommand = 261;   // not a command this layer understands
constexpr Error kBadSyntax = 262;        // a known command with missing or odd words
constexpr Error kUnknownAlias = 263;     // no device is open under that name
constexpr Error kAliasInUse = 264;       // a second open of the same alias
constexpr Error kFileNotFound = 275;     // the file to open does not exist
constexpr Error kCannotPlay = 276;       // the file exists but is not playable
constexpr Error kNoDevice = 277;         // no drive, no disc, no sound output
const char* ErrorText(Error e);
}  // namespace mci

namespace snd {
constexpr unsigned kAsync = 1;
constexpr unsigned kNoDefault = 2;
constexpr unsigned kLoop = 8;
}  // namespace snd

class Media {
 public:
  virtual ~Media() = default;
  virtual mci::Error SendString(std::string_view command, char* reply, std::size_t replyLength) = 0;
  virtual bool PlaySound(const char* fileName, unsigned flags) = 0;
};

}  // namespace vantera
