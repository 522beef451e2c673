/*
 * Turns the X server's replies into one record per screen. QueryScreens walks the roots, gathers
 * the monitor rectangles of each, lets PickPrimary choose among them and widens the area to hold
 * them all. Every query waits for its reply; a source that is absent or fails gives an empty list,
 * and the choice falls to the next one. WatchMonitorChanges and IsMonitorChange tell a caller when
 * to query again. Nothing is kept between calls.
 */
#include "platform/qt/x11_monitors.h"

#include <xcb/randr.h>
#include <xcb/xinerama.h>

#include <cstdlib>
#include <memory>

namespace vantera::qt {

namespace {

// xcb hands a reply over as malloc memory, so the deleter is free rather than delete; a null reply
// is never passed to it.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Own(T* reply) {
  return Reply<T>(reply, &std::free);
}

// The extension data belongs to xcb's own cache: unlike a reply, it must not be freed.
bool HasExtension(xcb_connection_t* conn, xcb_extension_t* ext) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(conn, ext);
  return data && data->present;
}

std::vector<Monitor> RandrMonitors(xcb_connection_t* conn, xcb_window_t root) {
  std::vector<Monitor> out;
  if (!HasExtension(conn, &xcb_randr_id)) return out;
  // The monitor request came with RandR 1.5, so the version is agreed on first: an answer of 1.4
  // ends here with an empty list, 1.5 goes on.
  auto version = Own(xcb_randr_query_version_reply(conn, xcb_randr_query_version(conn, 1, 5), nullptr));
  if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
    return out;
  // The last argument asks for active monitors only.
  auto monitors = Own(xcb_randr_get_monitors_reply(conn, xcb_randr_get_monitors(conn, root, 1), nullptr));
  if (!monitors) return out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* m = it.data;
    if (m->width == 0 || m->height == 0) continue;
    out.push_back({QRect(m->x, m->y, m->width, m->height), m->primary != 0});
  }
  return out;
}

std::vector<QRect> XineramaHeads(xcb_connection_t* conn) {
  std::vector<QRect> out;
  if (!HasExtension(conn, &xcb_xinerama_id)) return out;
  auto active = Own(xcb_xinerama_is_active_reply(conn, xcb_xinerama_is_active(conn), nullptr));
  // The extension can be present while Xinerama is switched off; its heads count only when it is
  // active.
  if (!active || !active->state) return out;
  auto heads = Own(xcb_xinerama_query_screens_reply(conn, xcb_xinerama_query_screens(conn), nullptr));
  if (!heads) return out;
  for (auto it = xcb_xinerama_query_screens_screen_info_iterator(heads.get()); it.rem;
       xcb_xinerama_screen_info_next(&it))
    if (it.data->width && it.data->height)
      out.emplace_back(it.data->x_org, it.data->y_org, it.data->width, it.data->height);
  return out;
}

}  // namespace

QRect PickPrimary(const std::vector<Monitor>& randr, const std::vector<QRect>& xinerama, const QRect& root) {
  for (const Monitor& m : randr)
    if (m.primary) return m.area;
  if (!xinerama.empty()) return xinerama.front();
  if (!randr.empty()) return randr.front().area;
  return root;
}

std::vector<X11Screen> QueryScreens(xcb_connection_t* conn) {
  std::vector<X11Screen> out;
  if (!conn) return out;
  int number = 0;
  // The count runs in step with the iterator, so it is the N of a display name such as ":0.N".
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(conn)); it.rem; xcb_screen_next(&it), ++number) {
    X11Screen s;
    s.number = number;
    s.root = it.data->root;
    s.colormap = it.data->default_colormap;
    // The root's size now: the setup block keeps the size the server started with.
    auto geometry = Own(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, s.root), nullptr));
    s.area = geometry ? QRect(0, 0, geometry->width, geometry->height)
                      : QRect(0, 0, it.data->width_in_pixels, it.data->height_in_pixels);
    // Xinerama joins the screens into one: its heads belong to the first.
    const std::vector<QRect> heads = number == 0 ? XineramaHeads(conn) : std::vector<QRect>{};
    const std::vector<Monitor> monitors = RandrMonitors(conn, s.root);
    s.primary = PickPrimary(monitors, heads, s.area);
    // The root can report less than its heads span (one head resized under Xinerama):
    // what is covered is all of them.
    for (const QRect& h : heads) s.area = s.area.united(h);
    // A 1920x1080 root with a 1280x1024 monitor at x = 1920 gives an area of 3200x1080.
    for (const Monitor& m : monitors) s.area = s.area.united(m.area);
    out.push_back(s);
  }
  return out;
}

// The request is only queued here: the caller must flush the connection.
void WatchMonitorChanges(xcb_connection_t* conn, xcb_window_t root) {
  if (!conn || !HasExtension(conn, &xcb_randr_id)) return;
  xcb_randr_select_input(conn, root,
                         XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                             XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
}

bool IsMonitorChange(xcb_connection_t* conn, const xcb_generic_event_t* event, const std::vector<X11Screen>& screens) {
  // The top bit marks an event another client sent; without the mask such an event would match no
  // type.
  const int type = event->response_type & 0x7F;
  if (type == XCB_CONFIGURE_NOTIFY) {
    const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
    for (const X11Screen& s : screens)
      if (configure->window == s.root) return true;  // a root's own size
    return false;
  }
  // Extension events are numbered from a base the server assigns: with a base of 89, the two types
  // are 89 and 90.
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(conn, &xcb_randr_id);
  return randr && randr->present &&
         (type == randr->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr->first_event + XCB_RANDR_NOTIFY);
}

}  // namespace vantera::qt
