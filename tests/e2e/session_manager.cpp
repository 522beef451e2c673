// A stand-in for GNOME's session manager, for the end-to-end tests of the idle watcher
// under mutter: it owns org.gnome.SessionManager on the session bus
// ($DBUS_SESSION_BUS_ADDRESS) and answers IsInhibited(u flags) with true while the file
// named by its argument exists, prints "ready" once it owns the name, and runs until
// it is killed.
#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <cstdio>
#include <string>

namespace {

std::string flagFile;

int IsInhibited(sd_bus_message* m, void*, sd_bus_error*) {
  std::uint32_t flags = 0;
  const int r = sd_bus_message_read(m, "u", &flags);
  if (r < 0) return r;
  struct stat st {};
  const bool inhibited = (flags & 8) != 0 && ::stat(flagFile.c_str(), &st) == 0;
  return sd_bus_reply_method_return(m, "b", static_cast<int>(inhibited));
}

const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("IsInhibited", "u", "b", IsInhibited, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  flagFile = argv[1];
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/gnome/SessionManager", "org.gnome.SessionManager", kTable,
                               nullptr) < 0 ||
      sd_bus_request_name(bus, "org.gnome.SessionManager", 0) < 0)
    return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
