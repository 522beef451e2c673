// The frame of a pinned dialog, drawn by us.
//
// A pinned dialog is an override-redirect window: no window manager frames it, so it
// would show no title line. DialogFrame is a second override-redirect window of the
// same program, kept just below the dialog in the stacking order, that draws what a
// window manager would: a border of kBorder pixels and a title line of kTitleHeight
// pixels with the dialog's caption, around the dialog's own (client) area. The dialog
// itself keeps its size and every pixel of its client area; when the frame comes, the
// dialog moves so that the two together have the centre it had alone (a centred dialog
// stays centred by its whole frame); the frame then follows it (shown, hidden, moved,
// retitled with it) and is destroyed with it.
//
// The frame never takes the focus or the input: the dialog holds the keyboard and
// pointer grab (see x11_pin.h), so a click on the frame reaches the dialog.
//
// All calls on the user-interface thread.
#pragma once

#include <QWidget>

namespace vantera::qt {

class Pinning;

class DialogFrame final : public QWidget {
 public:
  static constexpr int kBorder = 4;
  static constexpr int kTitleHeight = 18;  // the caption band and the line below it

  // Gives `dialog` a drawn frame (once; later calls do nothing) and answers it.
  static DialogFrame* Attach(QWidget* dialog, Pinning& pinning);
  // The frame attached to `dialog`, or nullptr.
  static DialogFrame* Of(const QWidget* dialog);

  // Where the frame stands for a client area at `client` (screen pixels).
  static QRect OuterFor(const QRect& client);

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  DialogFrame(QWidget* dialog, Pinning& pinning);
  void Follow();

  QWidget* dialog_;
  Pinning& pinning_;
};

}  // namespace vantera::qt
