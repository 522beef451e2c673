#include "platform/qt/x11_fill.h"
#include "platform/qt/x11_connection.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <map>
#include <utility>

namespace vantera::qt {

namespace {

// The pixel of a colour in the colormap of a window. The answers are kept: a window made
// anew, and every line drawn, costs the server no further round trips.
uint32_t WindowPixel(xcb_connection_t* c, xcb_window_t w, const QColor& colour) {
  static xcb_window_t knownWindow = XCB_NONE;
  static xcb_colormap_t knownColormap = XCB_NONE;
  static std::map<std::pair<xcb_colormap_t, QRgb>, uint32_t> pixels;
  if (w != knownWindow) {
    xcb_colormap_t colormap = XCB_NONE;
    if (auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)) {
      colormap = attrs->colormap;
      free(attrs);
    }
    if (colormap == XCB_NONE) colormap = xcb_setup_roots_iterator(xcb_get_setup(c)).data->default_colormap;
    knownWindow = w;
    knownColormap = colormap;
  }
  auto [it, fresh] = pixels.try_emplace({knownColormap, colour.rgb()}, 0);
  if (fresh) it->second = PixelOf(c, knownColormap, colour);
  return it->second;
}

}  // namespace

uint32_t PixelOf(xcb_connection_t* c, xcb_colormap_t colormap, const QColor& colour) {
  auto cookie = xcb_alloc_color(c, colormap, static_cast<uint16_t>(colour.red() * 257),
                                static_cast<uint16_t>(colour.green() * 257), static_cast<uint16_t>(colour.blue() * 257));
  xcb_alloc_color_reply_t* reply = xcb_alloc_color_reply(c, cookie, nullptr);
  const uint32_t pixel = reply ? reply->pixel : 0;
  free(reply);
  return pixel;
}

// The native window of the moment: the toolkit may make it anew (a change of the window's
// kind) under the same widget and window handle.
xcb_window_t ServerWindowOf(QWidget* window) {
  if (!window || !window->testAttribute(Qt::WA_WState_Created)) return XCB_NONE;
  const QWindow* handle = window->windowHandle();
  return handle && handle->handle() ? static_cast<xcb_window_t>(handle->winId()) : XCB_NONE;
}

bool ServerFills() { return QGuiApplication::platformName() == QLatin1String("xcb") && ToolkitConnection(); }

xcb_window_t SetServerBackground(QWidget* window, const QColor& colour, Refill refill) {
  xcb_connection_t* c = ToolkitConnection();
  const xcb_window_t w = ServerWindowOf(window);
  if (!c || w == XCB_NONE) return XCB_NONE;
  const uint32_t pixel = WindowPixel(c, w, colour);
  xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXEL, &pixel);
  if (refill != Refill::kNo) xcb_clear_area(c, refill == Refill::kExposed ? 1 : 0, w, 0, 0, 0, 0);
  xcb_flush(c);
  return w;
}

void DrawServerLines(QWidget* window, const std::vector<ServerLine>& lines, const QRegion& clip) {
  xcb_connection_t* c = ToolkitConnection();
  const xcb_window_t w = ServerWindowOf(window);
  if (!c || w == XCB_NONE || lines.empty()) return;
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const uint32_t values[] = {0};
  xcb_create_gc(c, gc, w, XCB_GC_GRAPHICS_EXPOSURES, values);
  if (!clip.isEmpty()) {
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : clip)
      rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                       static_cast<uint16_t>(r.height())});
    xcb_set_clip_rectangles(c, XCB_CLIP_ORDERING_UNSORTED, gc, 0, 0, static_cast<uint32_t>(rects.size()), rects.data());
  }
  // One request per run of lines of one colour, in the order they were drawn.
  for (std::size_t i = 0; i < lines.size();) {
    const QColor colour = lines[i].colour;
    std::vector<xcb_segment_t> segments;
    std::vector<xcb_point_t> ends;
    for (; i < lines.size() && lines[i].colour == colour; ++i) {
      const ServerLine& l = lines[i];
      segments.push_back({static_cast<int16_t>(l.a.x()), static_cast<int16_t>(l.a.y()), static_cast<int16_t>(l.b.x()),
                          static_cast<int16_t>(l.b.y())});
      ends.push_back({static_cast<int16_t>(l.b.x()), static_cast<int16_t>(l.b.y())});
    }
    const uint32_t pixel = WindowPixel(c, w, colour);
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
    xcb_poly_segment(c, w, gc, static_cast<uint32_t>(segments.size()), segments.data());
    // A zero-width segment may leave out its last point: the end point belongs to the line.
    xcb_poly_point(c, XCB_COORD_MODE_ORIGIN, w, gc, static_cast<uint32_t>(ends.size()), ends.data());
  }
  xcb_free_gc(c, gc);
  xcb_flush(c);
}

}  // namespace vantera::qt
