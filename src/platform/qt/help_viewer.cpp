#include "platform/qt/help_viewer.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QString>

namespace vantera::qt {

// Placeholder: reports the file it would show.
void OpenHelpViewer(QWidget* owner, const QString& path) {
  if (!QFileInfo(path).isFile()) {
    QMessageBox::warning(owner, "Help", "Cannot find the help file " + path + ".");
    return;
  }
  QMessageBox::information(owner, "Help", "Help file: " + path);
}

}  // namespace vantera::qt
