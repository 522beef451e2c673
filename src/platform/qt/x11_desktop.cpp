#include "platform/qt/x11_desktop.h"
#include "platform/qt/x11_connection.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantera::qt {

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// The native window of a top-level widget, once it exists.
xcb_window_t NativeOf(QWidget* window) {
  if (!window || !window->testAttribute(Qt::WA_WState_Created)) return XCB_NONE;
  return static_cast<xcb_window_t>(window->winId());
}

// The Motif hints' fields and bits.
constexpr std::uint32_t kHintFunctions = 1, kHintDecorations = 2;
constexpr std::uint32_t kFuncMove = 4, kFuncClose = 32;
constexpr std::uint32_t kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16;

}  // namespace

void SetFrameCommands(QWidget* window, bool closeCommand) {
  xcb_connection_t* c = ToolkitConnection();
  const xcb_window_t w = NativeOf(window);
  if (!c || w == XCB_NONE) return;
  const std::uint32_t hints[5] = {
      kHintFunctions | kHintDecorations,
      kFuncMove | (closeCommand ? kFuncClose : 0),
      kDecorBorder | kDecorTitle | (closeCommand ? kDecorMenu : 0),
      0,
      0,
  };
  const xcb_atom_t atom = Atom(c, "_MOTIF_WM_HINTS");
  if (atom == XCB_ATOM_NONE) return;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom, atom, 32, 5, hints);
  xcb_flush(c);
}

void SetExactTitle(QWidget* window, std::string_view title) {
  xcb_connection_t* c = ToolkitConnection();
  const xcb_window_t w = NativeOf(window);
  if (!c || w == XCB_NONE) return;
  const auto length = static_cast<std::uint32_t>(title.size());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 8,
                      length, title.data());
  // The legacy name of an untitled window is one blank: a manager that finds no name
  // at all puts a stand-in of its own on the title bar ("Unnamed Window").
  if (title.empty())
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, " ");
  else
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, Atom(c, "UTF8_STRING"), 8, length,
                        title.data());
  xcb_flush(c);
}

}  // namespace vantera::qt
