// The "Color" dialog that Toolkit::ChooseColor shows, drawn in the program's own look.
//
// Manual
// ------
// A modal dialog of the period: 48 basic colours and 16 custom colours as swatches, the
// buttons "Define Custom Colors >>", OK, Cancel and Help. "Define Custom Colors >>"
// widens it (for the rest of its life) with the spectrum field (hue across, saturation
// up), the luminance bar, the Color|Solid sample, the Hue/Sat/Lum and Red/Green/Blue
// boxes and "Add to Custom Colors". Hue runs 0..239, saturation and luminance 0..240,
// the colour components 0..255.
//
// Keys: Tab moves through the swatch groups, the buttons and (when wide) the boxes;
// Alt and the underlined letter go to a part; the arrow keys move over the swatches of a
// group, the colour following the focus; Enter is OK, Escape and the window's close
// command are Cancel; F1 and Help call the help callback.
//
// The dialog starts on the initial colour (its swatch marked when it is a basic colour);
// the custom colours are the ones given. After exec(): Accepted (OK) or Rejected.
// Current() and Custom() answer what the dialog holds at any time; colour references
// always have the top byte 0. The dialog never touches the caller's table itself.
//
// The colour arithmetic (ToHls, FromHls) is plain integer code on the 0..240 scale of
// the period, shared by the boxes, the spectrum and the bar.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "platform/types.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantera::qt {

// Hue, saturation and luminance on the dialog's scale.
struct Hls {
  int hue = 0;  // 0..239
  int lum = 0;  // 0..240
  int sat = 0;  // 0..240
  friend bool operator==(const Hls&, const Hls&) = default;
};
constexpr int kHlsMax = 240;

// A grey has no hue of its own: it keeps `hueIfGrey`.
Hls ToHls(Colour rgb, int hueIfGrey = 160);
Colour FromHls(const Hls& hls);

// The basic colours, row by row (6 rows of 8).
const std::array<Colour, 48>& BasicColours();

class SwatchGrid;
class SpectrumField;
class LuminanceBar;
class ColourSample;

class ColourDialog final : public QDialog {
 public:
  ColourDialog(Colour initial, const std::array<Colour, 16>& custom, QWidget* owner);
  ~ColourDialog() override;

  Colour Current() const { return current_; }
  std::array<Colour, 16> Custom() const;
  Hls CurrentHls() const { return hls_; }
  bool Widened() const { return widened_; }
  void SetHelp(std::function<void()> help) { help_ = std::move(help); }

  // The client sizes, narrow and widened, in pixels.
  static QSize NarrowSize();
  static QSize WideSize();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void Widen();
  void AddToCustom();
  // The colour changed from one part; the others follow.
  void SetColour(Colour rgb, QObject* from);
  void SetHls(const Hls& hls, QObject* from);
  void ShowNumbers(QObject* from);
  void NumberEdited(QLineEdit* box);

  Colour current_ = 0;
  Hls hls_;
  bool widened_ = false;
  bool updating_ = false;
  int nextCustom_ = 0;
  std::function<void()> help_;
  SwatchGrid* basic_ = nullptr;
  SwatchGrid* custom_ = nullptr;
  QPushButton* define_ = nullptr;
  QPushButton* add_ = nullptr;
  SpectrumField* spectrum_ = nullptr;
  LuminanceBar* lumBar_ = nullptr;
  ColourSample* sample_ = nullptr;
  QLineEdit* hue_ = nullptr;
  QLineEdit* sat_ = nullptr;
  QLineEdit* lum_ = nullptr;
  QLineEdit* red_ = nullptr;
  QLineEdit* green_ = nullptr;
  QLineEdit* blue_ = nullptr;
  std::vector<QWidget*> wideParts_;
};

}  // namespace vantera::qt
