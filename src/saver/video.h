// The saver's video: sizing the video window from the settings, framing a still video,
// starting and stopping the clip, and the one-pixel floating step with its edge bounce.
//
// Every position and size here is in pixels of the saver window's client area. The
// video window sizes itself to the clip (frame size times zoom / 100) after the clip is
// opened and after each change of zoom; the sizing reads the size back at once.
#pragma once

#include <string_view>

#include "platform/forms.h"
#include "saver/saver_state.h"
#include "startup/program.h"

namespace vantera {

// The clip every product plays, inside its data directory.
constexpr std::string_view kClipName = "~~flogo.avi";
// The name of the video window on the saver window.
constexpr std::string_view kVideoControl = "imgPicture";

// Opens the clip and sets speed ("playspeed" x 100 thousandths), size ("playsize": 21
// fits the screen, else zoom x 10 percent, fitted when larger than the screen), sound
// ("avisound", "mute") and the centred position. Sets MuteOn, and FullScreen (with
// FloatSpeed 0) when the video fills the window's width or height.
void OpenVideo(Program& program, Form& saver, SaverState& state);

// Direction = a random 1..4, each equally likely.
void PickDirection(System& system, SaverState& state);

// A still video: no border, or with BorderOn a single-line border and the sunken outline
// drawn once around it.
void FrameStillVideo(Form& saver, const SaverState& state);

// Shows the video window, starts looped playback and waits (yielding) until the clock
// moves on by one tick.
void StartVideo(Program& program, Form& saver);

// One pixel on each axis in the current direction, then the bounce table: only the first
// edge test that holds reverses one axis. Nothing moves while Direction is not 1..4 or
// the clip is not playing.
void FloatStep(Form& saver, SaverState& state);

// Stops the clip, hides the video window, yields once and closes the clip.
void StopVideo(Program& program, Form& saver);

// The fit steps: the video is matched to the client area by its longer side, keeping
// its proportions. A size already matching the client in width or height is kept.
Size FitToClient(Size video, Size client);

}  // namespace vantera
