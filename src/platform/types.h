// Small value types shared by the behaviour code and both platforms.
#pragma once

#include <cstdint>

namespace vantera {

// A colour reference 0x00BBGGRR: red in the lowest byte, then green, then blue.
using Colour = std::uint32_t;

constexpr Colour Rgb(int red, int green, int blue) {
  return static_cast<Colour>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int RedOf(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }

namespace colours {
constexpr Colour kBlack = Rgb(0, 0, 0);
constexpr Colour kWhite = Rgb(255, 255, 255);
constexpr Colour kLightGrey = Rgb(192, 192, 192);
constexpr Colour kShadow = Rgb(128, 128, 128);
constexpr Colour kHighlight = Rgb(255, 255, 255);
constexpr Colour kNavy = Rgb(0, 0, 128);
constexpr Colour kDarkRed = Rgb(128, 0, 0);
}  // namespace colours

// The two measuring units of a window. Layouts are designed in twips; the saver and
// the dialogs while they paint measure in pixels.
enum class Unit { Twips, Pixels };

// Twips per pixel on either axis: the design assumes the usual 96 dots per inch.
constexpr int kTwipsPerPixel = 15;

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Converts between the units; pixels from twips round to the nearest whole pixel.
constexpr int TwipsToPixels(int twips) {
  return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                    : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}
constexpr int PixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }
constexpr int Convert(int value, Unit from, Unit to) {
  if (from == to) return value;
  return to == Unit::Pixels ? TwipsToPixels(value) : PixelsToTwips(value);
}
constexpr Rect Convert(const Rect& r, Unit from, Unit to) {
  return {Convert(r.left, from, to), Convert(r.top, from, to), Convert(r.width, from, to),
          Convert(r.height, from, to)};
}

}  // namespace vantera
