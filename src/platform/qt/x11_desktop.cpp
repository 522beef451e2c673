#include "platform/qt/x11_desktop.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantera::qt {

namespace {

xcb_connection_t* Connection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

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
  xcb_connection_t* c = Connection();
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
  xcb_connection_t* c = Connection();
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

double XftDpiOf(std::string_view resources) {
  constexpr std::string_view kKey = "Xft.dpi:";
  for (std::size_t at = 0; at < resources.size();) {
    std::size_t end = resources.find('\n', at);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    const std::string value(line.substr(kKey.size()));
    char* stop = nullptr;
    const double dpi = std::strtod(value.c_str(), &stop);
    if (stop == value.c_str() || !std::isfinite(dpi) || dpi <= 0) return 0;
    return dpi;
  }
  return 0;
}

int ScaleForDpi(double dpi) {
  if (!(dpi >= 144) || !std::isfinite(dpi)) return 1;
  const double nearest = std::floor(dpi / 96 + 0.5);
  return nearest >= 2 ? (nearest > 16 ? 16 : static_cast<int>(nearest)) : 2;
}

int ApplyDesktopScale() {
  if (std::getenv("QT_SCALE_FACTOR") || std::getenv("QT_SCREEN_SCALE_FACTORS")) return 1;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::strncmp(platform, "xcb", 3) != 0) return 1;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return 1;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return 1;
  }
  std::string resources;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (it.rem) {
    // The resource database is small text; a megabyte is far beyond any real one.
    auto cookie = xcb_get_property(c, 0, it.data->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                                   1024 * 1024 / 4);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
      resources.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      std::free(reply);
    }
  }
  xcb_disconnect(c);
  const int scale = ScaleForDpi(XftDpiOf(resources));
  if (scale > 1) setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
  return scale;
}

}  // namespace vantera::qt
