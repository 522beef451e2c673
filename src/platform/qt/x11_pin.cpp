#include "platform/qt/x11_pin.h"

#include <QWidget>

namespace vantera::qt {

struct Pinning::Impl {};

Pinning::Pinning() : impl_(new Impl) {}
Pinning::~Pinning() { delete impl_; }

void Pinning::Topmost(QWidget* window) {
  window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint |
                         Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
}

void Pinning::SystemModal(QWidget*) {}
void Pinning::Forget(QWidget*) {}

}  // namespace vantera::qt
