// The designed windows, as data: frames, client sizes and every control.
#pragma once

#include "platform/forms.h"

namespace vantera::layouts {

const FormSpec& Setup();      // frmSetup
const FormSpec& EnterPass();  // frmEnterPass
const FormSpec& Error();      // frmError
const FormSpec& Form11();     // Form11
const FormSpec& Saver();      // frmSaver
const FormSpec& Desktop();    // frmDesktop, the desktop's screen-saver settings

}  // namespace vantera::layouts
