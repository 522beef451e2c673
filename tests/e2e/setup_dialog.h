// End-to-end tests that start the setup dialog ("/c") of a product.
#pragma once

#include <optional>

#include "e2e/harness.h"

namespace vantera::e2e {

class SetupDialogTest : public E2eTest {
 protected:
  // Starts "/c" and waits until the dialog is mapped and can take keys.
  std::optional<WindowInfo> OpenDialog(Process*& run, const Product& p) {
    run = &Start(p, {"/c"});
    auto w = WaitForWindow(*run, 10s, [](const WindowInfo& w) { return w.width > 200 && w.height > 300; });
    if (w) {
      // The keyboard goes where the pointer is when no window manager runs.
      MoveTo(w->x + w->width / 2, w->y + 8);
      Sleep(300ms);
    }
    return w;
  }
};

}  // namespace vantera::e2e
