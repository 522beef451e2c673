// Everything the behaviour code may ask of the outside world.
#pragma once

#include "platform/files.h"
#include "platform/forms.h"
#include "platform/media.h"
#include "platform/system.h"
#include "platform/toolkit.h"

namespace vantera {

struct Platform {
  Toolkit& ui;
  Files& files;
  Media& media;
  System& system;
};

}  // namespace vantera
