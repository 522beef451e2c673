#include "platform/qt/dialog_pin_frame.h"

#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QVariant>

#include "platform/qt/x11_pin.h"

namespace vantera::qt {

namespace {
constexpr char kFrameProperty[] = "_vantera_drawn_frame";
const QColor kBlack(0, 0, 0);
const QColor kFrameGrey(192, 192, 192);
const QColor kTitleBand(0, 0, 128);
const QColor kTitleText(255, 255, 255);
}  // namespace

DialogFrame* DialogFrame::Attach(QWidget* dialog, Pinning& pinning) {
  if (!dialog) return nullptr;
  if (DialogFrame* existing = Of(dialog)) return existing;
  // The dialog and its frame together keep the centre the dialog had alone: a dialog
  // centred on the screen stays centred with its title line, the frame included.
  const QRect client = dialog->geometry();
  dialog->move(client.topLeft() + (client.center() - OuterFor(client).center()));
  return new DialogFrame(dialog, pinning);
}

DialogFrame* DialogFrame::Of(const QWidget* dialog) {
  if (!dialog) return nullptr;
  return dynamic_cast<DialogFrame*>(dialog->property(kFrameProperty).value<QObject*>());
}

QRect DialogFrame::OuterFor(const QRect& client) {
  return client.adjusted(-kBorder, -(kBorder + kTitleHeight), kBorder, kBorder);
}

DialogFrame::DialogFrame(QWidget* dialog, Pinning& pinning)
    // A window of its own (the flag), owned by the dialog (the parent): it goes with it.
    : QWidget(dialog, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                          Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      dialog_(dialog),
      pinning_(pinning) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setObjectName(dialog->objectName() + QStringLiteral("Frame"));
  dialog->setProperty(kFrameProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  dialog->installEventFilter(this);
  Follow();
  if (dialog->isVisible()) {
    pinning_.TopmostBelow(this, dialog_);
    show();
  }
}

void DialogFrame::Follow() {
  setGeometry(OuterFor(dialog_->geometry()));
  update();
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* e) {
  if (watched != dialog_) return false;
  switch (e->type()) {
    case QEvent::Show:
      // Before the dialog is mapped: the frame maps first, the dialog above it.
      Follow();
      pinning_.TopmostBelow(this, dialog_);
      show();
      break;
    case QEvent::Hide:
      pinning_.Forget(this);
      hide();
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowTitleChange:
      Follow();
      break;
    default:
      break;
  }
  return false;
}

void DialogFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect all = rect();
  // The border: a black outer line, grey, and a black line around title and client.
  p.fillRect(all, kFrameGrey);
  p.setPen(kBlack);
  p.drawRect(all.adjusted(0, 0, -1, -1));
  const QRect inner = all.adjusted(kBorder - 1, kBorder - 1, -kBorder, -kBorder);
  p.drawRect(inner);
  // The title line: the caption, white and bold, centred on the band, a black line below.
  const QRect band(kBorder, kBorder, width() - 2 * kBorder, kTitleHeight - 1);
  p.fillRect(band, kTitleBand);
  p.drawLine(band.left(), band.bottom() + 1, band.right(), band.bottom() + 1);
  QFont f = dialog_->font();
  f.setBold(true);
  p.setFont(f);
  p.setPen(kTitleText);
  p.drawText(band, Qt::AlignCenter | Qt::TextSingleLine, dialog_->windowTitle());
}

}  // namespace vantera::qt
