// The video window control the saver plays its clip in.
#pragma once

#include <memory>

#include "platform/forms.h"

class QWidget;

namespace vantera::media {

// Creates the control as a child of `parent` (the window's client area), hidden, with
// its designed geometry.
std::unique_ptr<VideoWindow> CreateVideoWindow(QWidget* parent, const ControlSpec& spec);
// The native widget of a control made by CreateVideoWindow.
QWidget* WidgetOf(VideoWindow& video);

}  // namespace vantera::media
