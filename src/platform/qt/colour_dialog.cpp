/*
 * Lets the user choose a colour from swatches, from a spectrum with a luminance bar, or by typed
 * numbers, and keeps 16 custom colours. The constructor builds the widgets from one table of parts
 * and wires their callbacks. Every choice ends in SetColour() or SetHls(), which update the shared
 * pair current_ and hls_ and then call ShowNumbers() to bring the boxes, the spectrum, the bar and
 * the sample into line. The widget behind a change is passed along as `from`, so that a box being
 * typed in is not rewritten.
 */
#include "platform/qt/colour_dialog.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/qt/qt_look.h"

namespace vantera::qt {

// ------------------------------------------------------------------ colour arithmetic

namespace {

constexpr int kRgbMax = 255;
// The hue given to a grey initial colour. It does not affect the colour, as the saturation is 0,
// but it decides where the cross stands and what the hue box shows.
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

// One colour component as a function of hue, between n1 (smallest) and n2 (largest): it rises over
// the first sixth of the circle, stays at n2 up to the half, falls back to n1 by two thirds and
// stays there. Adding kHlsMax / 12, half the divisor, rounds to the nearest value, which relies on
// n1 <= n2.
int HueToComponent(int n1, int n2, int hue) {
  // Callers pass hues a third of the circle too high or too low. The remainder of a negative
  // number is negative in C++, hence the addition and the second remainder: -1 becomes kHlsMax -
  // 1.
  hue = ((hue % kHlsMax) + kHlsMax) % kHlsMax;
  if (hue < kHlsMax / 6) return n1 + ((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6);
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3)
    return n1 + ((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
  return n1;
}

}  // namespace

// Works from the largest and smallest component. A grey has no hue of its own, so the caller says
// which one to report. Returning early for greys also keeps the divisions below away from zero:
// past that point span, hi + lo and 2 * kRgbMax - hi - lo are all positive.
Hls ToHls(Colour rgb, int hueIfGrey) {
  const int r = RedOf(rgb), g = GreenOf(rgb), b = BlueOf(rgb);
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  Hls out;
  // The mean of hi and lo on the scale of kHlsMax, rounded by adding half the divisor. White gives
  // exactly kHlsMax and black 0.
  out.lum = ((hi + lo) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  if (hi == lo) {
    out.sat = 0;
    out.hue = hueIfGrey;
    return out;
  }
  const int span = hi - lo;
  // Saturation is the span relative to the widest one possible at this luminance: hi + lo in the
  // lower half, what is left up to white in the upper. Rgb(128, 64, 64) has span 64 and sum 192,
  // so a third of kHlsMax.
  if (out.lum <= kHlsMax / 2) out.sat = (span * kHlsMax + (hi + lo) / 2) / (hi + lo);
  else out.sat = (span * kHlsMax + (2 * kRgbMax - hi - lo) / 2) / (2 * kRgbMax - hi - lo);
  // How far a component lies below the largest, from 0 for the largest itself to a sixth of the
  // circle for the smallest.
  auto delta = [&](int c) { return ((hi - c) * (kHlsMax / 6) + span / 2) / span; };
  int hue;
  // The largest component picks the third of the circle, and the other two shift the hue to either
  // side of it. For Rgb(255, 128, 0) delta(b) is a full sixth and delta(g) about half of one, so
  // the hue is about a twelfth of the circle.
  if (r == hi) hue = delta(b) - delta(g);
  else if (g == hi) hue = kHlsMax / 3 + delta(r) - delta(b);
  else hue = kHlsMax * 2 / 3 + delta(g) - delta(r);
  // Red with more blue than green comes out negative and wraps: Rgb(255, 0, 128) goes from about
  // minus a twelfth to eleven twelfths.
  out.hue = ((hue % kHlsMax) + kHlsMax) % kHlsMax;
  out.sat = std::min(out.sat, kHlsMax);
  return out;
}

// Accepts any triple: luminance and saturation are clamped here, and the hue is wrapped in
// HueToComponent().
Colour FromHls(const Hls& hls) {
  const int lum = std::clamp(hls.lum, 0, kHlsMax), sat = std::clamp(hls.sat, 0, kHlsMax);
  if (sat == 0) {
    const int v = (lum * kRgbMax + kHlsMax / 2) / kHlsMax;
    return Rgb(v, v, v);
  }
  // m2 is the largest component and m1 the smallest, equally far from the luminance on either
  // side. At half luminance and full saturation m2 is kHlsMax and m1 is 0, the widest spread there
  // is. At luminance 0 or kHlsMax both are equal, so hue and saturation no longer matter.
  const int m2 = lum <= kHlsMax / 2 ? (lum * (kHlsMax + sat) + kHlsMax / 2) / kHlsMax
                                    : lum + sat - (lum * sat + kHlsMax / 2) / kHlsMax;
  const int m1 = 2 * lum - m2;
  auto component = [&](int hue) {
    return std::clamp((HueToComponent(m1, m2, hue) * kRgbMax + kHlsMax / 2) / kHlsMax, 0, kRgbMax);
  };
  // The same curve serves all three components, shifted by a third of the circle each. At hue 0
  // red is read at one third, where the curve is at its top, while green at 0 and blue at two
  // thirds are at its bottom: pure red.
  return Rgb(component(hls.hue + kHlsMax / 3), component(hls.hue), component(hls.hue - kHlsMax / 3));
}

// The order is that of the swatches, six rows of 8 from the top left, and the constructor uses a
// colour's position here as its swatch index. Moving an entry moves its swatch.
const std::array<Colour, 48>& BasicColours() {
  static const std::array<Colour, 48> table = {
      Rgb(255, 128, 128), Rgb(255, 255, 128), Rgb(128, 255, 128), Rgb(0, 255, 128),
      Rgb(128, 255, 255), Rgb(0, 128, 255),   Rgb(255, 128, 192), Rgb(255, 128, 255),
      Rgb(255, 0, 0),     Rgb(255, 255, 0),   Rgb(128, 255, 0),   Rgb(0, 255, 64),
      Rgb(0, 255, 255),   Rgb(0, 128, 192),   Rgb(128, 128, 192), Rgb(255, 0, 255),
      Rgb(128, 64, 64),   Rgb(255, 128, 64),  Rgb(0, 255, 0),     Rgb(0, 128, 128),
      Rgb(0, 64, 128),    Rgb(128, 128, 255), Rgb(128, 0, 64),    Rgb(255, 0, 128),
      Rgb(128, 0, 0),     Rgb(255, 128, 0),   Rgb(0, 128, 0),     Rgb(0, 128, 64),
      Rgb(0, 0, 255),     Rgb(0, 0, 160),     Rgb(128, 0, 128),   Rgb(128, 0, 255),
      Rgb(64, 0, 0),      Rgb(128, 64, 0),    Rgb(0, 64, 0),      Rgb(0, 64, 64),
      Rgb(0, 0, 128),     Rgb(0, 0, 64),      Rgb(64, 0, 64),     Rgb(64, 0, 128),
      Rgb(0, 0, 0),       Rgb(128, 128, 0),   Rgb(128, 128, 64),  Rgb(128, 128, 128),
      Rgb(64, 128, 128),  Rgb(192, 192, 192), Rgb(64, 64, 64),    Rgb(255, 255, 255),
  };
  return table;
}

// ------------------------------------------------------------------ the parts

namespace {

QColor Shadow() { return ToQColor(colours::kShadow); }

// A sunken two-pixel well around `r`, as the period draws its colour fields.
void DrawWell(QPainter& p, const QRect& r) {
  DrawBevel(p, r, Shadow(), Qt::white);
  DrawBevel(p, r.adjusted(1, 1, -1, -1), Qt::black, ToQColor(colours::kLightGrey));
}

}  // namespace

// A group of colour swatches in rows of 8. The focus marks one swatch with a dotted
// frame, the chosen one has a black frame; the arrow keys move both.
class SwatchGrid final : public QWidget {
 public:
  SwatchGrid(QWidget* parent, int rows) : QWidget(parent), colours_(static_cast<std::size_t>(rows * kColumns)) {
    setFocusPolicy(Qt::StrongFocus);
  }
  static constexpr int kColumns = 8;
  // Runs when the user picks a swatch by mouse or key. Select() does not call it, so the dialog
  // can change the marks without setting off another pick.
  std::function<void(int)> onPick;

  // The count must be a multiple of 8 and not 0: Cell() divides the height by the number of rows,
  // Count() / 8.
  void SetColours(const std::vector<Colour>& c) {
    colours_ = c;
    update();
  }
  void SetColour(int i, Colour c) {
    colours_[static_cast<std::size_t>(i)] = c & 0x00FFFFFFu;
    update();
  }
  Colour ColourAt(int i) const { return colours_[static_cast<std::size_t>(i)]; }
  int Count() const { return static_cast<int>(colours_.size()); }
  int Selected() const { return selected_; }
  // Marks a swatch as chosen (and the focus with it); -1 marks none.
  void Select(int i) {
    selected_ = i;
    // Clearing the choice with -1 leaves the focus mark where it was, so the arrow keys go on from
    // there.
    if (i >= 0) focus_ = i;
    update();
  }
  int FocusIndex() const { return focus_; }

 protected:
  QRect Cell(int i) const {
    // In the dialog's layout a cell is 26 by 22 pixels (208 / 8, and 132 / 6 or 44 / 2). Swatch 10
    // is then in column 2 of row 1, at (52, 22).
    const int cw = width() / kColumns, ch = height() / (Count() / kColumns);
    return {(i % kColumns) * cw, (i / kColumns) * ch, cw, ch};
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int i = 0; i < Count(); ++i) {
      const QRect cell = Cell(i);
      const QRect swatch = cell.adjusted(4, 3, -4, -3);
      if (i == selected_) {
        // The black area is larger than the swatch and painted first; the colour then covers its
        // middle and leaves a frame of two pixels.
        p.fillRect(swatch.adjusted(-2, -2, 2, 2), Qt::black);
      } else {
        DrawBevel(p, swatch.adjusted(-1, -1, 1, 1), Shadow(), Qt::white);
      }
      p.fillRect(swatch, ToQColor(ColourAt(i)));
      // A white line over the edge of the colour sets the black frame off from a dark swatch.
      if (i == selected_) DrawBevel(p, swatch, Qt::white, Qt::white);
      if (hasFocus() && i == focus_) DrawFocusRect(p, cell.adjusted(1, 0, -1, 0));
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    setFocus(Qt::MouseFocusReason);
    for (int i = 0; i < Count(); ++i)
      if (Cell(i).contains(e->position().toPoint())) Pick(i);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Combinations with Alt or Ctrl are passed on, so that they can still act as access keys or
    // shortcuts of the dialog.
    if (e->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) return QWidget::keyPressEvent(e);
    const int rows = Count() / kColumns;
    // Before the first focus focus_ is -1, and -1 % 8 would give column -1.
    int row = std::max(focus_, 0) / kColumns, column = std::max(focus_, 0) % kColumns;
    int i = -1;
    switch (e->key()) {
      // Left and right run on from row to row (left from 8 goes to 7), while up and down keep the
      // column and stop at the first and last row. Every key handled here also picks the swatch it
      // lands on, so the colour changes at once.
      case Qt::Key_Left: i = std::max(0, focus_ - 1); break;
      case Qt::Key_Right: i = std::min(Count() - 1, focus_ + 1); break;
      case Qt::Key_Up: i = std::max(0, row - 1) * kColumns + column; break;
      case Qt::Key_Down: i = std::min(rows - 1, row + 1) * kColumns + column; break;
      case Qt::Key_Home: i = 0; break;
      case Qt::Key_End: i = Count() - 1; break;
      case Qt::Key_Space: i = std::max(focus_, 0); break;
      default: return QWidget::keyPressEvent(e);
    }
    // With no swatch marked yet there is nothing to step from, so an arrow key lands on the first
    // one: down would otherwise give 8.
    if (focus_ < 0 && e->key() != Qt::Key_Home && e->key() != Qt::Key_End) i = 0;
    Pick(i);
  }
  void focusInEvent(QFocusEvent* e) override {
    // Coming in by keyboard marks a swatch but does not choose it; the colour stays as it is.
    if (focus_ < 0) focus_ = 0;
    QWidget::focusInEvent(e);
    update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QWidget::focusOutEvent(e);
    update();
  }

 private:
  void Pick(int i) {
    Select(i);
    if (onPick) onPick(i);
  }
  std::vector<Colour> colours_;
  int selected_ = -1;
  int focus_ = -1;
};

// Hue across, saturation up, at the middle luminance; a cross marks the colour.
class SpectrumField final : public QWidget {
 public:
  // The field takes no keyboard focus; the hue and saturation boxes are the way there by keyboard.
  explicit SpectrumField(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }
  std::function<void(int hue, int sat)> onPick;
  void Mark(int hue, int sat) {
    hue_ = hue;
    sat_ = sat;
    update();
  }

 protected:
  QRect Field() const { return rect().adjusted(2, 2, -2, -2); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    DrawWell(p, rect());
    const QRect f = Field();
    // The picture depends on the size alone, since the luminance is fixed at the middle, so it is
    // computed once per size. The empty image at the start has another size and is therefore built
    // on the first paint.
    if (image_.size() != f.size()) {
      image_ = QImage(f.size(), QImage::Format_RGB32);
      for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x)
          image_.setPixelColor(x, y, ToQColor(FromHls({HueAt(x), kHlsMax / 2, SatAt(y)})));
    }
    p.drawImage(f.topLeft(), image_);
    // The cross: four short bars around a gap, in black.
    const int cx = f.left() + hue_ * (f.width() - 1) / (kHlsMax - 1);
    // The reverse of SatAt(): full saturation is the top row and 0 the bottom one.
    const int cy = f.top() + (kHlsMax - sat_) * (f.height() - 1) / kHlsMax;
    // The bars reach up to 9 pixels from the centre, so near an edge they would paint over the
    // well.
    p.setClipRect(f);
    for (const QRect& bar : {QRect(cx - 9, cy - 1, 6, 3), QRect(cx + 4, cy - 1, 6, 3),
                             QRect(cx - 1, cy - 9, 3, 6), QRect(cx - 1, cy + 4, 3, 6)})
      p.fillRect(bar, Qt::black);
  }
  void mousePressEvent(QMouseEvent* e) override { Pick(e->position().toPoint()); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) Pick(e->position().toPoint());
  }

 private:
  // The last column is kHlsMax - 1, because hue kHlsMax would be the same as hue 0. The lower
  // bound of 1 avoids a division by zero in a field one pixel wide.
  int HueAt(int x) const { return x * (kHlsMax - 1) / std::max(1, Field().width() - 1); }
  int SatAt(int y) const { return kHlsMax - y * kHlsMax / std::max(1, Field().height() - 1); }
  void Pick(QPoint pos) {
    const QRect f = Field();
    // A drag that leaves the field still delivers positions, which are held at the nearest edge.
    const int x = std::clamp(pos.x() - f.left(), 0, f.width() - 1);
    const int y = std::clamp(pos.y() - f.top(), 0, f.height() - 1);
    if (onPick) onPick(HueAt(x), SatAt(y));
  }
  QImage image_;
  int hue_ = 0, sat_ = 0;
};

// The luminances of the current hue and saturation, brightest at the top, with a
// black arrow beside the bar at the colour's luminance.
class LuminanceBar final : public QWidget {
 public:
  explicit LuminanceBar(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }
  std::function<void(int lum)> onPick;
  void Show(const Hls& hls) {
    hls_ = hls;
    update();
  }

 protected:
  static constexpr int kBarWidth = 12;
  // The well leaves 3 pixels free above and below, and the arrow needs them: it reaches 5 rows
  // either side of its middle. At a height of 156 the bar covers rows 5 to 150, so the arrow spans
  // rows 0 to 155 at most. In the dialog's layout the bar's rows also lie level with those of the
  // spectrum.
  QRect Bar() const { return QRect(0, 0, kBarWidth, height() - 6).adjusted(2, 2, -2, -2).translated(0, 3); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect bar = Bar();
    DrawWell(p, bar.adjusted(-2, -2, 2, 2));
    for (int y = 0; y < bar.height(); ++y)
      p.fillRect(bar.left(), bar.top() + y, bar.width(), 1,
                 ToQColor(FromHls({hls_.hue, LumAt(y), hls_.sat})));
    // The reverse of LumAt(): luminance kHlsMax is the top row of the bar and 0 the bottom one.
    const int ay = bar.top() + (kHlsMax - hls_.lum) * (bar.height() - 1) / kHlsMax;
    const int ax = bar.right() + 4;
    for (int i = 0; i < 6; ++i) p.fillRect(ax + i, ay - (5 - i), 1, 2 * (5 - i) + 1, Qt::black);
  }
  void mousePressEvent(QMouseEvent* e) override { Pick(e->position().toPoint().y()); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) Pick(e->position().toPoint().y());
  }

 private:
  int LumAt(int y) const { return kHlsMax - y * kHlsMax / std::max(1, Bar().height() - 1); }
  void Pick(int y) {
    const QRect bar = Bar();
    if (onPick) onPick(LumAt(std::clamp(y - bar.top(), 0, bar.height() - 1)));
  }
  Hls hls_;
};

// The colour as it will be used, left, and as a solid colour of the screen, right; on a
// screen of true colour the two are the same.
class ColourSample final : public QWidget {
 public:
  explicit ColourSample(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }
  void Show(Colour c) {
    colour_ = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    p.fillRect(inside, ToQColor(colour_));
  }

 private:
  Colour colour_ = 0;
};

// ------------------------------------------------------------------ the layout

namespace {

enum class PartKind { Label, Basic, Custom, Button, Spectrum, Luminance, Sample, Number };

// One part of the dialog: pixels of the client area, at 96 dots per inch. `buddy` names
// the part a label's access key goes to; `wide` parts show only once widened.
struct Part {
  // The object name, and the key under which the constructor finds the part again. It must be
  // unique, and the constructor's lookups throw std::out_of_range for a name that is not in the
  // table.
  const char* name;
  PartKind kind;
  QRect bounds;
  const char* caption = "";
  const char* buddy = "";
  bool wide = false;
  int maximum = 0;  // a number box: its largest value
};

constexpr int kNarrowWidth = 222, kWideWidth = 448, kHeight = 294;

// The order of the entries is also the tab order of the swatch grids, buttons and number boxes. An
// entry looked up as a button or a number box must keep its kind, since the constructor casts it
// without a check.
const std::vector<Part>& Layout() {
  using K = PartKind;
  static const std::vector<Part> parts = {
      {"basicLabel", K::Label, {6, 6, 210, 14}, "&Basic Colors:", "basicColours"},
      {"basicColours", K::Basic, {6, 20, 208, 132}},
      {"customLabel", K::Label, {6, 160, 210, 14}, "&Custom Colors:", "customColours"},
      {"customColours", K::Custom, {6, 174, 208, 44}},
      {"define", K::Button, {6, 228, 210, 23}, "&Define Custom Colors >>"},
      {"ok", K::Button, {6, 262, 66, 23}, "OK"},
      {"cancel", K::Button, {78, 262, 66, 23}, "Cancel"},
      {"help", K::Button, {150, 262, 66, 23}, "&Help"},
      {"spectrum", K::Spectrum, {230, 8, 176, 150}, "", "", true},
      {"luminance", K::Luminance, {414, 5, 28, 156}, "", "", true},
      {"sample", K::Sample, {230, 166, 64, 42}, "", "", true},
      {"sampleLabel", K::Label, {224, 212, 76, 14}, "Color|Sol&id", "", true},
      {"hueLabel", K::Label, {302, 169, 28, 14}, "Hu&e:", "hue", true},
      {"hue", K::Number, {332, 166, 28, 19}, "", "", true, kHlsMax - 1},
      {"satLabel", K::Label, {302, 191, 28, 14}, "&Sat:", "sat", true},
      {"sat", K::Number, {332, 188, 28, 19}, "", "", true, kHlsMax},
      {"lumLabel", K::Label, {302, 213, 28, 14}, "&Lum:", "lum", true},
      {"lum", K::Number, {332, 210, 28, 19}, "", "", true, kHlsMax},
      {"redLabel", K::Label, {368, 169, 36, 14}, "&Red:", "red", true},
      {"red", K::Number, {408, 166, 28, 19}, "", "", true, 255},
      {"greenLabel", K::Label, {368, 191, 36, 14}, "&Green:", "green", true},
      {"green", K::Number, {408, 188, 28, 19}, "", "", true, 255},
      {"blueLabel", K::Label, {368, 213, 36, 14}, "Bl&ue:", "blue", true},
      {"blue", K::Number, {408, 210, 28, 19}, "", "", true, 255},
      {"add", K::Button, {230, 262, 210, 23}, "&Add to Custom Colors", "", true},
  };
  return parts;
}

}  // namespace

// ------------------------------------------------------------------ the dialog

QSize ColourDialog::NarrowSize() { return {kNarrowWidth, kHeight}; }
QSize ColourDialog::WideSize() { return {kWideWidth, kHeight}; }

// Builds all parts at once, the wide ones hidden, so later code can use every member without
// asking whether the dialog is widened.
ColourDialog::ColourDialog(Colour initial, const std::array<Colour, 16>& custom, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("colourDialog"));
  setWindowTitle(QStringLiteral("Color"));
  setFont(FontFor(FontRole::Dialog));
  setFixedSize(NarrowSize());

  std::map<std::string, QWidget*> made;
  // Labels come before the part they lead to, which does not exist yet at that moment. The pairs
  // are kept here and joined after the loop.
  std::vector<std::pair<QLabel*, std::string>> buddies;
  std::vector<QWidget*> tabOrder;
  for (const Part& part : Layout()) {
    QWidget* w = nullptr;
    switch (part.kind) {
      case PartKind::Label: {
        // A QLabel without a buddy would show the "&" itself. Escaping turns it into "&amp;",
        // which is why the pattern looks for that: "Color|Sol&id" ends up with its "i" underlined.
        auto* label = new QLabel(QString::fromUtf8(part.caption), this);
        // A label with no part to go to shows its letter underlined all the same.
        if (*part.buddy) buddies.emplace_back(label, part.buddy);
        else label->setText(QString::fromUtf8(part.caption).toHtmlEscaped().replace(
                 QRegularExpression(QStringLiteral("&amp;(.)")), QStringLiteral("<u>\\1</u>")));
        w = label;
        break;
      }
      case PartKind::Basic:
      case PartKind::Custom: {
        const bool basic = part.kind == PartKind::Basic;
        auto* grid = new SwatchGrid(this, basic ? 6 : 2);
        if (basic) {
          grid->SetColours({BasicColours().begin(), BasicColours().end()});
          basic_ = grid;
        } else {
          std::vector<Colour> table(custom.begin(), custom.end());
          for (Colour& c : table) c &= 0x00FFFFFFu;
          grid->SetColours(table);
          custom_ = grid;
        }
        // basic_ and custom_ are read when a swatch is picked, not when this is set up, so it does
        // not matter that the second grid is still to be made.
        grid->onPick = [this, grid](int i) {
          SwatchGrid* other = grid == basic_ ? custom_ : basic_;
          other->Select(-1);
          // A custom swatch the user picks becomes the one that "Add to Custom Colors" overwrites
          // next.
          if (grid == custom_) nextCustom_ = i;
          SetColour(grid->ColourAt(i), grid);
        };
        w = grid;
        tabOrder.push_back(w);
        break;
      }
      case PartKind::Button: {
        auto* button = new ClassicButton(this);
        button->setText(QString::fromUtf8(part.caption));
        button->setFont(FontFor(FontRole::ButtonBold));
        w = button;
        tabOrder.push_back(w);
        break;
      }
      case PartKind::Spectrum:
        w = spectrum_ = new SpectrumField(this);
        spectrum_->setAccessibleName(QStringLiteral("Hue and Saturation"));  // it shows no text
        // The luminance is kept. At 0 or kHlsMax the colour therefore stays black or white
        // whatever is picked here, and only the numbers and the cross move.
        spectrum_->onPick = [this](int hue, int sat) { SetHls({hue, hls_.lum, sat}, spectrum_); };
        break;
      case PartKind::Luminance:
        w = lumBar_ = new LuminanceBar(this);
        lumBar_->setAccessibleName(QStringLiteral("Luminosity"));
        lumBar_->onPick = [this](int lum) { SetHls({hls_.hue, lum, hls_.sat}, lumBar_); };
        break;
      case PartKind::Sample:
        w = sample_ = new ColourSample(this);
        break;
      case PartKind::Number: {
        auto* box = new ClassicLineEdit(this);
        box->setMaxLength(3);
        // The validator belongs to the box, and NumberEdited() reads the largest value back from
        // it.
        box->setValidator(new QIntValidator(0, part.maximum, box));
        box->setAlignment(Qt::AlignRight);
        connect(box, &QLineEdit::textEdited, this, [this, box] { NumberEdited(box); });
        w = box;
        tabOrder.push_back(w);
        break;
      }
    }
    w->setObjectName(QString::fromUtf8(part.name));
    w->setGeometry(part.bounds);
    if (part.wide) {
      w->hide();
      wideParts_.push_back(w);
    }
    made[part.name] = w;
  }
  for (auto& [label, buddy] : buddies) label->setBuddy(made.at(buddy));
  // Linked pair by pair, so each part follows the one before it in the table.
  for (std::size_t i = 1; i < tabOrder.size(); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

  auto button = [&](const char* name) { return static_cast<QPushButton*>(made.at(name)); };
  define_ = button("define");
  add_ = button("add");
  button("ok")->setDefault(true);
  connect(button("ok"), &QPushButton::clicked, this, &QDialog::accept);
  connect(button("cancel"), &QPushButton::clicked, this, &QDialog::reject);
  connect(button("help"), &QPushButton::clicked, this, [this] {
    if (help_) help_();
  });
  connect(define_, &QPushButton::clicked, this, [this] { Widen(); });
  connect(add_, &QPushButton::clicked, this, [this] { AddToCustom(); });
  auto number = [&](const char* name) { return static_cast<QLineEdit*>(made.at(name)); };
  hue_ = number("hue");
  sat_ = number("sat");
  lum_ = number("lum");
  red_ = number("red");
  green_ = number("green");
  blue_ = number("blue");

  // The initial colour, its swatch marked when it is a basic one.
  SetColour(initial & 0x00FFFFFFu, nullptr);
  // Compared only after SetColour() has set current_. Black is entry 40, for example, so the first
  // swatch of the last row gets marked; a colour that is not in the table leaves no swatch marked.
  const auto& basics = BasicColours();
  const auto found = std::find(basics.begin(), basics.end(), current_);
  if (found != basics.end()) basic_->Select(static_cast<int>(found - basics.begin()));
  basic_->setFocus(Qt::OtherFocusReason);
}

ColourDialog::~ColourDialog() = default;

// Read from the grid itself, so it includes added colours however the dialog was closed.
std::array<Colour, 16> ColourDialog::Custom() const {
  std::array<Colour, 16> out{};
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = custom_->ColourAt(i);
  return out;
}

void ColourDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
    if (help_) help_();
    return;
  }
  QDialog::keyPressEvent(e);
}

void ColourDialog::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), ToQColor(colours::kLightGrey));
}

// Works one way and once: there is no path back to the narrow size, and the button that leads here
// ends up disabled.
void ColourDialog::Widen() {
  if (widened_) return;
  widened_ = true;
  // It grows to the right, and moves left as far as it must to stay on the screen.
  const int frame = frameGeometry().width() - width();
  setFixedSize(WideSize());
  if (const QScreen* s = screen()) {
    const QRect avail = s->availableGeometry();
    const int outer = WideSize().width() + frame;
    // QRect::right() is the last pixel inside, hence the + 1. On a screen of columns 0 to 1023,
    // with 6 pixels of frame, the outer width is 454; a dialog at 700 would end at 1154 and moves
    // to 570. The left edge wins when the dialog is wider than the screen.
    if (pos().x() + outer > avail.right() + 1) move(std::max(avail.left(), avail.right() + 1 - outer), pos().y());
  }
  for (QWidget* w : wideParts_) w->show();
  // The focus moves before the button is disabled; disabling the widget that holds it would make
  // Qt pass it on by itself.
  hue_->setFocus(Qt::OtherFocusReason);
  hue_->selectAll();
  define_->setEnabled(false);
}

// Overwrites the swatch whose turn it is, marks it as the chosen one and moves on to the next;
// after 15 comes 0 again.
void ColourDialog::AddToCustom() {
  const int i = nextCustom_;
  custom_->SetColour(i, current_);
  basic_->Select(-1);
  custom_->Select(i);
  nextCustom_ = (i + 1) % custom_->Count();
}

// Takes the colour as exact and derives hue, luminance and saturation from it. Only the
// constructor passes a null `from`; later a grey keeps the hue shown before, so passing through
// grey does not make the cross jump sideways. The swatch marks are left to the caller.
void ColourDialog::SetColour(Colour rgb, QObject* from) {
  current_ = rgb & 0x00FFFFFFu;
  hls_ = ToHls(current_, from == nullptr ? kUndefinedHue : hls_.hue);
  ShowNumbers(from);
}

void ColourDialog::SetHls(const Hls& hls, QObject* from) {
  // The requested values are kept, not recomputed from the rounded colour. At luminance 0 every
  // hue gives black, and converting that back would lose the saturation the user had set.
  hls_ = {std::clamp(hls.hue, 0, kHlsMax - 1), std::clamp(hls.lum, 0, kHlsMax),
          std::clamp(hls.sat, 0, kHlsMax)};
  current_ = FromHls(hls_);
  if (from != basic_ && from != custom_) {
    basic_->Select(-1);
    custom_->Select(-1);
  }
  ShowNumbers(from);
}

void ColourDialog::ShowNumbers(QObject* from) {
  updating_ = true;
  auto show = [from](QLineEdit* box, int v) {
    // The box being typed in is left alone: rewriting it would move the cursor, and would put a 0
    // into a box the user has just emptied.
    if (box != from) box->setText(QString::number(v));
  };
  show(hue_, hls_.hue);
  show(sat_, hls_.sat);
  show(lum_, hls_.lum);
  show(red_, RedOf(current_));
  show(green_, GreenOf(current_));
  show(blue_, BlueOf(current_));
  updating_ = false;
  spectrum_->Mark(hls_.hue, hls_.sat);
  lumBar_->Show(hls_);
  sample_->Show(current_);
}

void ColourDialog::NumberEdited(QLineEdit* box) {
  if (updating_) return;
  int v = box->text().toInt();  // an empty box counts as 0
  // A number past the box's largest value becomes that value, in the box too.
  if (const auto* range = qobject_cast<const QIntValidator*>(box->validator()); range && v > range->top()) {
    // The validator lets such a number be typed as long as it has no more digits than the largest
    // value: 300 in the red box becomes 255.
    v = range->top();
    box->setText(QString::number(v));
  }
  if (box == hue_ || box == sat_ || box == lum_) {
    // The two values not edited come from hls_, not from the colour, so they do not drift through
    // rounding while one number is changed.
    Hls next = hls_;
    (box == hue_ ? next.hue : box == sat_ ? next.sat : next.lum) = v;
    SetHls(next, box);
    return;
  }
  // The edited component replaces its old value and the others stay: 64 in the blue box turns
  // Rgb(255, 128, 0) into Rgb(255, 128, 64).
  const int r = box == red_ ? v : RedOf(current_);
  const int g = box == green_ ? v : GreenOf(current_);
  const int b = box == blue_ ? v : BlueOf(current_);
  // A typed colour belongs to no swatch, and SetColour() does not clear the marks itself.
  basic_->Select(-1);
  custom_->Select(-1);
  SetColour(Rgb(r, g, b), box);
}

}  // namespace vantera::qt
