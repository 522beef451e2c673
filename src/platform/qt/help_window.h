// The help window of the help program (`vantera-help FILE`), in the look of its time.
//
// Manual
// ------
// A menu bar (File, Edit, Bookmark, Help), a button bar (Contents, Search, Back,
// History, "<<" and ">>") and the topic below. The title is the help file's own title
// and nothing else ("Help" when the file has none). Search lists the file's keywords
// (a legacy file's keyword index; an HTML page's headings and <meta name="keywords">)
// and goes to the topic chosen; Back and History go over the topics shown; "<<" and
// ">>" follow the browse sequence. Esc and Ctrl+W close the window.
//
// What the window opens: the help file (posix::ReadHelpFile) and, for an HTML page, the
// pictures it names that are regular files inside the help file's folder
// (posix::ReadFileInside), decoded only when their size is within kMaxPictureSide and
// all the pictures of the file together stay within kMaxPicturePixels (the first ones
// in page order are shown); a picture that cannot be shown gives way to its alternative
// text (a legacy file's to nothing). The text layout never
// loads anything itself. Links inside the file are followed; a web or mail link is
// offered to the desktop's browser after the user says yes; nothing else leaves the file.
//
// The book and its pages are bounded before layout (help/help_book.h); the process's
// limits (posix::StartHelpProgram) catch whatever is left.
#pragma once

#include <string>

class QMainWindow;

namespace vantera::help {
struct HelpBook;
}

namespace vantera::qt {

constexpr int kMaxPictureSide = 4096;
constexpr long kMaxPicturePixels = 8l << 20;  // all of a file's pictures together
constexpr std::size_t kMaxPictures = 256;       // of a legacy file's own

// Makes the window on a help file, not yet shown; the caller owns it.
QMainWindow* NewHelpWindow(const std::string& path);
// The window on a book already read; an HTML page's pictures are looked for in `folder`.
QMainWindow* NewHelpWindow(help::HelpBook book, const std::string& folder);

// The help program: one window per help file (a second start raises the first one's
// window), shown until it is closed. The exit status.
int RunHelpProgram(int argc, char** argv);

}  // namespace vantera::qt
