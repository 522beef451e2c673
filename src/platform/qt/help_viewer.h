// The help viewer that stands in for the design's help program.
#pragma once

class QString;
class QWidget;

namespace vantera::qt {

// Opens the viewer on the help file's contents; reports a missing or unreadable file
// itself.
void OpenHelpViewer(QWidget* owner, const QString& path);

}  // namespace vantera::qt
