/*
 * Looks the connection up afresh on every call, so no pointer outlives the application object.
 */
#include "platform/qt/x11_connection.h"

#include <QGuiApplication>

namespace vantera::qt {

xcb_connection_t* ToolkitConnection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace vantera::qt
