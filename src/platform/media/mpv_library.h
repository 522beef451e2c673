// The player library, opened at run time with dlopen: a program that shows no video
// never loads it, and the video process loads it while the show starts.
#pragma once

#include <mpv/client.h>
#include <mpv/render.h>

namespace vantera::media {

struct MpvLibrary {
  bool ok = false;  // every entry below was found
  decltype(&::mpv_command) command = nullptr;
  decltype(&::mpv_command_async) command_async = nullptr;
  decltype(&::mpv_create) create = nullptr;
  decltype(&::mpv_free) free = nullptr;
  decltype(&::mpv_get_property_string) get_property_string = nullptr;
  decltype(&::mpv_initialize) initialize = nullptr;
  decltype(&::mpv_observe_property) observe_property = nullptr;
  decltype(&::mpv_render_context_create) render_context_create = nullptr;
  decltype(&::mpv_render_context_free) render_context_free = nullptr;
  decltype(&::mpv_render_context_render) render_context_render = nullptr;
  decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
  decltype(&::mpv_render_context_update) render_context_update = nullptr;
  decltype(&::mpv_set_option) set_option = nullptr;
  decltype(&::mpv_set_option_string) set_option_string = nullptr;
  decltype(&::mpv_set_property) set_property = nullptr;
  decltype(&::mpv_set_property_string) set_property_string = nullptr;
  decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
  decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
  decltype(&::mpv_wait_event) wait_event = nullptr;
};

// Loaded on the first call (from any thread; later calls wait for the first).
const MpvLibrary& Mpv();

}  // namespace vantera::media
