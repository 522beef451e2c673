/*
 * Turns a control name into a type-checked video window and a media error code into fixed English
 * text.
 */
#include "platform/forms.h"

#include <stdexcept>

#include "platform/media.h"

namespace vantera {

// An unknown name throws in operator[], a control of another kind here, both as std::out_of_range.
VideoWindow& Form::Video(std::string_view controlName) {
  if (auto* video = dynamic_cast<VideoWindow*>(&(*this)[controlName])) return *video;
  throw std::out_of_range(std::string(controlName) + " of " + Name() + " is no video window");
}

const char* mci::ErrorText(Error e) {
  switch (e) {
    case kOk: return "no error";
    case kUnknownCommand: return "unknown command";
    case kBadSyntax: return "bad syntax";
    case kUnknownAlias: return "no device open under that alias";
    case kAliasInUse: return "alias already in use";
    case kFileNotFound: return "file not found";
    case kCannotPlay: return "file cannot be played";
    case kNoDevice: return "no device";
  }
  // Error is a plain integer, so unlisted codes such as 265 end here.
  return "unknown error";
}

}  // namespace vantera
