// The fixture of vantera-desktop's end-to-end tests: a product that notes its starts, the
// choice written as the chooser writes it, a private session bus, the idle watcher.
#pragma once

#include <sys/stat.h>

#include <string>

#include "e2e/harness.h"

namespace vantera::e2e {

inline std::string DesktopBinary() { return VANTERA_DESKTOP_BINARY; }

inline int CountLines(const std::string& path) {
  if (!FileExists(path)) return 0;
  const std::string text = ReadFile(path);
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class Desktop : public E2eTest {
 protected:
  // A product that notes every start (its arguments, one line) and runs for a second (or
  // `seconds`).
  std::string MarkingProduct(int seconds = 1) {
    const std::string exe = WinDir() + "/marker.scr";
    WriteFile(exe, "#!/bin/sh\necho \"$*\" >> '" + Marks() + "'\nsleep " + std::to_string(seconds) + "\n");
    ::chmod(exe.c_str(), 0755);
    return exe;
  }
  std::string Marks() const { return Root() + "/starts.txt"; }
  int Starts() const { return CountLines(Marks()); }

  // Written as the chooser writes: a new file renamed over the old one.
  void Choose(const std::string& exe, int seconds, bool active = true) {
    auto replace = [](const std::string& path, const std::string& bytes) {
      WriteFile(path + ".new", bytes);
      ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    };
    replace(WinDir() + "/system.ini", "[boot]\r\nshell=progman.exe\r\nSCRNSAVE.EXE=" + exe + "\r\n");
    replace(WinDir() + "/win.ini", std::string("[windows]\r\nScreenSaveActive=") + (active ? "1" : "0") +
                                       "\r\nScreenSaveTimeOut=" + std::to_string(seconds) + "\r\n");
  }


  static StartOptions OnBus(const std::string& bus) {
    StartOptions o;
    o.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    return o;
  }

  Process& StartDaemon(const std::string& bus, StartOptions o = {}) {
    o.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    Process& daemon = StartProgram(DesktopBinary(), {"--daemon"}, o);
    EXPECT_TRUE(WaitUntil([&] { return daemon.Output().find("serving org.freedesktop.ScreenSaver") != std::string::npos; }, 5s))
        << daemon.Output();
    return daemon;
  }

  Process& StartClient(const std::string& bus) {
    Process& client = StartProgram(VANTERA_BUS_CLIENT, {}, OnBus(bus));
    EXPECT_TRUE(WaitUntil([&] { return client.Output().find("cookie") != std::string::npos; }, 5s))
        << client.Output();
    return client;
  }
};

}  // namespace vantera::e2e
