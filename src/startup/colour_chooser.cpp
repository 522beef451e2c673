/*
 * Runs the toolkit's colour dialog on a copy, so that a cancelled dialog still returns the initial
 * colour.
 */
#include "startup/colour_chooser.h"

#include <array>

namespace vantera {

Colour PickColor(Toolkit& ui, Form& owner, Colour initial) {
  std::array<Colour, 16> custom;
  custom.fill(colours::kWhite);
  Colour chosen = initial;
  if (!ui.ChooseColor(owner, chosen, custom)) return initial;
  return chosen & 0x00FFFFFFu;
}

}  // namespace vantera
