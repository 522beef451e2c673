// The help viewer that stands in for the design's help program.
//
// It shows a product's help file in a window of its own beside the window that asked
// for it (one viewer per owner; asking again reloads it and raises it). It reads plain
// text (UTF-8, else Windows Latin-1) and HTML. A missing or unreadable file is reported
// inside the viewer window in words; of a file in the legacy compiled help format it shows
// the title and copyright line the file carries, and says that its topics are not shown. The
// viewer never runs, opens or fetches anything the file names, and follows only links to
// anchors inside the file.
#pragma once

#include <QString>

class QWidget;

namespace vantera::qt {

struct HelpContent {
  enum Kind { Missing, Unreadable, TooLarge, LegacyHelp, Html, Text } kind = Missing;
  QString text;  // what the viewer shows: the file's text, or the report
};

// Largest help file shown, in bytes.
constexpr qint64 kMaxHelpFileBytes = 16 * 1024 * 1024;

// What the viewer makes of a file.
HelpContent ReadHelpFile(const QString& path);

// Opens (or reloads and raises) the owner's viewer on the file's contents; answers the
// viewer window, which lives until it is closed or its owner is destroyed.
QWidget* OpenHelpViewer(QWidget* owner, const QString& path);

}  // namespace vantera::qt
