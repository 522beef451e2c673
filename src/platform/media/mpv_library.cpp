/*
 * Fills a table of libmpv entry points at run time, so the program itself needs no link to the
 * library. Mpv() runs Load once and hands out the same table from then on; callers must check `ok`
 * before using a pointer.
 */
#include "platform/media/mpv_library.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/messages.h"

namespace vantera::media {

namespace {

// F is deduced from the table's field, so each symbol gets the type the mpv header declares for
// it.
template <typename F>
bool Find(void* handle, const char* name, F& entry) {
  entry = reinterpret_cast<F>(dlsym(handle, name));
  return entry != nullptr;
}

MpvLibrary Load() {
  MpvLibrary lib;
  void* h = dlopen("libmpv.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "%s: the video player library is missing: %s\n", ProgramName(), dlerror());
    return lib;
  }
  // The chain stops at the first missing symbol and leaves the later pointers null, so a table
  // without `ok` may be partly filled.
  lib.ok = Find(h, "mpv_command", lib.command) && Find(h, "mpv_command_async", lib.command_async) &&
           Find(h, "mpv_create", lib.create) && Find(h, "mpv_free", lib.free) &&
           Find(h, "mpv_get_property_string", lib.get_property_string) &&
           Find(h, "mpv_initialize", lib.initialize) &&
           Find(h, "mpv_observe_property", lib.observe_property) &&
           Find(h, "mpv_render_context_create", lib.render_context_create) &&
           Find(h, "mpv_render_context_free", lib.render_context_free) &&
           Find(h, "mpv_render_context_render", lib.render_context_render) &&
           Find(h, "mpv_render_context_set_update_callback", lib.render_context_set_update_callback) &&
           Find(h, "mpv_render_context_update", lib.render_context_update) &&
           Find(h, "mpv_set_option", lib.set_option) &&
           Find(h, "mpv_set_option_string", lib.set_option_string) &&
           Find(h, "mpv_set_property", lib.set_property) &&
           Find(h, "mpv_set_property_string", lib.set_property_string) &&
           Find(h, "mpv_set_wakeup_callback", lib.set_wakeup_callback) &&
           Find(h, "mpv_terminate_destroy", lib.terminate_destroy) &&
           Find(h, "mpv_wait_event", lib.wait_event);
  if (!lib.ok) std::fprintf(stderr, "%s: the video player library is incomplete\n", ProgramName());
  return lib;
}

}  // namespace

const MpvLibrary& Mpv() {
  // A failed load is kept as well: it is reported once and not tried again in this process.
  static const MpvLibrary lib = Load();
  return lib;
}

}  // namespace vantera::media
