// The session bus's org.freedesktop.ScreenSaver object, forwarding to IdleEvents, on an
// sd-bus connection. Internal to the idle session.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <map>
#include <string>

#include "platform/desktop.h"

namespace vantera::desktop {

class BusService {
 public:
  // Serves the object at /org/freedesktop/ScreenSaver and /ScreenSaver on `bus` and asks
  // for the name (queued when another program holds it: it is ours when that one leaves;
  // a later desktop service may take it over). `idleMs`: the user's idle time now.
  // Says on `log` what became of the name.
  BusService(sd_bus* bus, IdleEvents& events, std::function<std::int64_t()> idleMs, std::ostream& log);
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

 // Every method of the object (sd-bus's handler for the vtable).
  static int Method(sd_bus_message* m, void* self, sd_bus_error* error);

 private:
  static int OwnerChanged(sd_bus_message* m, void* self, sd_bus_error* error);
  static int NameAcquired(sd_bus_message* m, void* self, sd_bus_error* error);
  static int NameLost(sd_bus_message* m, void* self, sd_bus_error* error);
  void Owned(bool owned);
  int Call(sd_bus_message* m, sd_bus_error* error);
  // Watches the caller until it leaves the bus; a caller already gone is gone at once.
  void Watch(const std::string& caller);

  sd_bus* bus_;
  IdleEvents& events_;
  std::function<std::int64_t()> idleMs_;
  std::ostream& log_;
  sd_bus_slot* objects_[2] = {nullptr, nullptr};
  sd_bus_slot* acquired_ = nullptr;
  sd_bus_slot* lost_ = nullptr;
  bool owned_ = false;
  std::map<std::string, sd_bus_slot*> watched_;
};

}  // namespace vantera::desktop
