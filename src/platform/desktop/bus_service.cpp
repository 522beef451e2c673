/*
 * Puts IdleEvents on the session bus as a screen-saver object. sd-bus calls the static handlers
 * with the BusService as their user data; method calls go through Method to Call, which unpacks
 * the arguments, asks IdleEvents and replies. A caller that inhibits is also watched, so that its
 * leaving the bus reaches OwnerGone even if it never sent UnInhibit. The handlers run while the
 * owner of the connection processes it, and the connection must outlive the object.
 */
#include "platform/desktop/bus_service.h"
#include "platform/messages.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace vantera::desktop {

namespace {

constexpr char kServiceName[] = "org.freedesktop.ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";

#define VANTERA_SAVER_METHOD(name, in, out) \
  SD_BUS_METHOD(name, in, out, &BusService::Method, SD_BUS_VTABLE_UNPRIVILEGED)

// The texts are D-Bus signatures, arguments first and result second: s is a string, u a 32-bit
// unsigned number, b a boolean. The reads and replies in Call have to use the same ones.
const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    VANTERA_SAVER_METHOD("Inhibit", "ss", "u"),
    VANTERA_SAVER_METHOD("UnInhibit", "u", ""),
    VANTERA_SAVER_METHOD("SimulateUserActivity", "", ""),
    VANTERA_SAVER_METHOD("GetActive", "", "b"),
    VANTERA_SAVER_METHOD("SetActive", "b", "b"),
    VANTERA_SAVER_METHOD("GetSessionIdleTime", "", "u"),
    SD_BUS_VTABLE_END,
};

#undef VANTERA_SAVER_METHOD

}  // namespace

BusService::BusService(sd_bus* bus, IdleEvents& events, std::function<std::int64_t()> idleMs, std::ostream& log)
    : bus_(bus), events_(events), idleMs_(std::move(idleMs)), log_(log) {
  // sd-bus keeps `this` for its callbacks, so the object must stay at one address. The objects and
  // both signal matches are in place before the name is requested, so a client that finds the name
  // finds the object too.
  sd_bus_add_object_vtable(bus_, &objects_[0], "/org/freedesktop/ScreenSaver", kInterface, kTable, this);
  sd_bus_add_object_vtable(bus_, &objects_[1], "/ScreenSaver", kInterface, kTable, this);
  sd_bus_match_signal(bus_, &acquired_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameAcquired", &BusService::NameAcquired, this);
  sd_bus_match_signal(bus_, &lost_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameLost", &BusService::NameLost, this);
  // A positive answer means the name is ours now, 0 that the request is queued, and a negative one
  // is an errno.
  const int r = sd_bus_request_name(bus_, kServiceName, SD_BUS_NAME_QUEUE | SD_BUS_NAME_ALLOW_REPLACEMENT);
  if (r < 0)
    log_ << vantera::ProgramName() << ": cannot ask for " << kServiceName << " on the session bus: " << std::strerror(-r)
         << '\n';
  else if (r > 0)
    Owned(true);
  else
    log_ << vantera::ProgramName() << ": " << kServiceName << " belongs to another program; it is ours when that one leaves\n";
  log_.flush();
}

// Runs while bus_ is still open. Dropping the slots unregisters the callbacks, which would
// otherwise be called with a destroyed object.
BusService::~BusService() {
  sd_bus_release_name(bus_, kServiceName);
  for (auto& [name, slot] : watched_) sd_bus_slot_unref(slot);
  sd_bus_slot_unref(acquired_);
  sd_bus_slot_unref(lost_);
  for (sd_bus_slot* s : objects_) sd_bus_slot_unref(s);
}

// The bus sends this signal for every name the connection gets, its unique name included, hence
// the comparison.
int BusService::NameAcquired(sd_bus_message* m, void* self, sd_bus_error*) {
  const char* name = nullptr;
  if (sd_bus_message_read(m, "s", &name) >= 0 && name && std::strcmp(name, kServiceName) == 0)
    static_cast<BusService*>(self)->Owned(true);
  return 0;
}

int BusService::NameLost(sd_bus_message* m, void* self, sd_bus_error*) {
  const char* name = nullptr;
  if (sd_bus_message_read(m, "s", &name) >= 0 && name && std::strcmp(name, kServiceName) == 0)
    static_cast<BusService*>(self)->Owned(false);
  return 0;
}

void BusService::Owned(bool owned) {
  // An immediate grant is reported by the constructor and again by the NameAcquired signal; only
  // the first is logged.
  if (owned == owned_) return;
  owned_ = owned;
  log_ << vantera::ProgramName() << (owned ? ": serving " : ": another program took over ") << kServiceName
       << " on the session bus\n";
  log_.flush();
}

int BusService::OwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
  const char *name = nullptr, *from = nullptr, *to = nullptr;
  // An empty new owner means that the name left the bus; any other change is ignored.
  if (sd_bus_message_read(m, "sss", &name, &from, &to) < 0 || !name || (to && *to)) return 0;
  auto* me = static_cast<BusService*>(self);
  const auto it = me->watched_.find(name);
  if (it == me->watched_.end()) return 0;
  // Copied because the erase below destroys the key, and OwnerGone still needs the text.
  const std::string gone = it->first;
  sd_bus_slot_unref(it->second);
  me->watched_.erase(it);
  me->events_.OwnerGone(gone);
  return 0;
}

void BusService::Watch(const std::string& caller) {
  // One match serves all inhibits of a caller, so a second Inhibit from it adds nothing here.
  if (caller.empty() || watched_.count(caller)) return;
  sd_bus_slot* slot = nullptr;
  const std::string match = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                            "member='NameOwnerChanged',arg0='" + caller + "'";
  if (sd_bus_add_match(bus_, &slot, match.c_str(), &BusService::OwnerChanged, this) < 0) return;
  watched_[caller] = slot;
  // Watched from the call on: a caller that already left is gone at once.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // Asked only after the match is in place: a caller that leaves later is caught by the signal,
  // one that left earlier by this call failing. The other order would leave a gap between the two.
  const int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetNameOwner", &error, &reply, "s", caller.c_str());
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  if (r < 0) {
    // With the slot dropped first, a leave signal already queued finds no handler, and OwnerGone
    // is not called twice.
    sd_bus_slot_unref(slot);
    watched_.erase(caller);
    events_.OwnerGone(caller);
  }
}

int BusService::Method(sd_bus_message* m, void* self, sd_bus_error* error) {
  return static_cast<BusService*>(self)->Call(m, error);
}

// A negative return makes sd-bus answer the caller with an error, so failed reads just hand their
// code back.
int BusService::Call(sd_bus_message* m, sd_bus_error* error) {
  const std::string member = sd_bus_message_get_member(m);
  const char* sender = sd_bus_message_get_sender(m);
  const std::string caller = sender ? sender : "";
  if (member == "Inhibit") {
    const char *application = nullptr, *reason = nullptr;
    const int r = sd_bus_message_read(m, "ss", &application, &reason);
    if (r < 0) return r;
    // The inhibit is registered before the watch, because Watch may call OwnerGone at once and
    // that must find the inhibit to drop.
    const std::uint32_t cookie = events_.Inhibit(caller, application, reason);
    Watch(caller);
    return sd_bus_reply_method_return(m, "u", cookie);
  }
  if (member == "UnInhibit") {
    std::uint32_t cookie = 0;
    const int r = sd_bus_message_read(m, "u", &cookie);
    if (r < 0) return r;
    if (!events_.UnInhibit(cookie, caller))
      return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no inhibit of this caller has that cookie");
    return sd_bus_reply_method_return(m, "");
  }
  if (member == "SimulateUserActivity") {
    events_.SimulateUserActivity();
    return sd_bus_reply_method_return(m, "");
  }
  if (member == "GetActive") return sd_bus_reply_method_return(m, "b", static_cast<int>(events_.ShowActive()));
  if (member == "SetActive") {
    // sd-bus reads a "b" into an int; a bool here would be too small for what it writes.
    int active = 0;
    const int r = sd_bus_message_read(m, "b", &active);
    if (r < 0) return r;
    const bool done = active ? events_.ActivateShow() : events_.DeactivateShow();
    return sd_bus_reply_method_return(m, "b", static_cast<int>(done));
  }
  if (member == "GetSessionIdleTime") {
    // An unknown idle time (-1) is reported as 0, and part seconds are dropped: 2999 ms gives 2.
    const std::uint32_t seconds = static_cast<std::uint32_t>(std::max<std::int64_t>(0, idleMs_()) / 1000);
    return sd_bus_reply_method_return(m, "u", seconds);
  }
  // Each name in kTable has its branch above; a method added to the table alone would end here.
  return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_METHOD, "no such method");
}

}  // namespace vantera::desktop
