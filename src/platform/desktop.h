// What the desktop's screen-saver settings and its idle watcher ask of the system,
// besides the windows (platform/toolkit.h) and the initialisation files (platform/files.h).
//
// Manual
// ------
// Single-threaded, like the rest of the platform: every call returns at once, none waits
// for the program it starts. Paths are plain texts with "/" between folders.
//
// ListFiles() names the regular files of one folder (not its subfolders) whose name ends
// in `suffix` without regard to letter case, sorted by name, full paths; a missing or
// unreadable folder gives an empty list. ReadHead() gives at most `limit` bytes from the
// start of a regular file; nothing when it cannot be opened.
//
// StartProgram() runs an executable file with one argument, detached: the child lives on
// in a session of its own and is reaped by nobody here. It answers false, and starts
// nothing, when the file is not an executable regular file or the start failed. The path
// is run as it is, never through a shell.
//
// StartProductLook() begins a look at the products the chooser lists, on a thread of its
// own, so that no folder or file holds the interface up: every "*.scr" file of the
// request's folders (as ListFiles, in that order) and its extra paths, each once, and for
// each whether its data directory (request.dataDirOf(path), called on that thread) is a
// folder and the first bytes of the settings file there (at most settingsLimit; FIFOs and
// devices are not waited on). A new look replaces one still under way. TakeProductLook()
// gives the answer once, when the look has ended; nothing before.
//
// StartWatchedProgram() starts as StartProgram() does, and keeps an eye on the product's
// first seconds (kQuickEndMs): when it ends within them having written something on its
// standard error, TakeQuickEnds() gives that text (at most kQuickEndTextLimit bytes),
// once. The product's standard error goes on to this program's own, before and after,
// whether or not this program still runs. Watching() is true while a start is watched.
//
// RunningProducts() gives the command texts (the arguments after the program's own name,
// joined by single blanks) of this user's processes started as "NAME.scr", directly or
// through an interpreter, on the same X display; a product's "/s" among them means that
// its show runs. RunningProductProcesses() gives the same with each process's id and
// the product's path as invoked.
//
// The idle watcher's session (RunIdleSession in platform/desktop/idle_session.h) is an
// event loop of its own, without the widget toolkit: an idle source (the X server's own
// screen-saver timer, or the Wayland compositor's idle notifications, or GNOME's idle
// monitor on the session bus) tells when the user has been idle for the chosen time-out
// and when input came back; it serves org.freedesktop.ScreenSaver on the session bus
// when no other program does, watches the initialisation files, and calls the
// IdleEvents below, one at a time on its one thread, until SIGTERM or SIGINT arrives or
// the display goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantera {

struct ProductLookRequest {
  std::vector<std::string> folders;
  std::vector<std::string> extraPaths;
  std::function<std::string(const std::string& productPath)> dataDirOf;
  std::size_t settingsLimit = 0;
};

struct ProductFile {
  std::string path;
  bool hasDataDir = false;
  std::optional<std::string> settings;  // nothing: no settings file that can be read
  friend bool operator==(const ProductFile&, const ProductFile&) = default;
};

struct QuickEnd {
  std::string path;    // the product started
  std::string stderrText;
};

inline constexpr int kQuickEndMs = 2000;
inline constexpr std::size_t kQuickEndTextLimit = 4096;

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  virtual std::vector<std::string> ListFiles(const std::string& folder,
                                             const std::string& suffix) const = 0;
  virtual std::optional<std::string> ReadHead(const std::string& path, std::size_t limit) const = 0;
  // The chooser's look at the products and its watched starts (the idle watcher has no
  // use for them: a plain look done at once, and plain starts, by default).
  virtual bool IsFolder(const std::string& path) const {
    (void)path;
    return false;
  }
  virtual void StartProductLook(ProductLookRequest request);
  virtual std::optional<std::vector<ProductFile>> TakeProductLook();
  virtual bool StartWatchedProgram(const std::string& path, const std::string& argument) {
    return StartProgram(path, argument);
  }
  virtual std::vector<QuickEnd> TakeQuickEnds() { return {}; }
  virtual bool Watching() const { return false; }

 private:
  std::optional<std::vector<ProductFile>> look_;  // the default look's answer

 public:
  // The folder the package installs its products in: the one that holds this program.
  virtual std::string SystemDirectory() const = 0;
  virtual bool StartProgram(const std::string& path, const std::string& argument) = 0;
  virtual std::vector<std::string> RunningProducts() const = 0;
  // The same processes with their ids and the product's path as it was started.
  struct Running {
    int pid = 0;
    std::string program;  // the NAME.scr it was invoked as
    std::string text;     // as RunningProducts gives it
  };
  virtual std::vector<Running> RunningProductProcesses() const = 0;
  // Asks that process to end (SIGTERM); false when it is gone or not ours.
  virtual bool EndProcess(int pid) = 0;
};

// What the idle watcher asks of its session's idle source. Every call returns at once.
class IdleSource {
 public:
  virtual ~IdleSource() = default;
  // Tell IdleEvents::Idled once the user has been idle for `timeOutMs` (counted from the
  // last input), and once again only after the next input; 0: tell nothing. Replaces the
  // earlier time-out.
  virtual void Arm(std::int64_t timeOutMs) = 0;
  // Counts as the user's input: the idle time starts from 0 now.
  virtual void Reset() = 0;
  // Programs hold the screen saver off (true) or no longer do: a source that can, holds
  // the desktop's own blanking and locking off too.
  virtual void Hold(bool held) = 0;
  // Milliseconds since the user's last input, as far as the source knows; -1: unknown.
  virtual std::int64_t IdleMs() = 0;
};

// The look of StartProductLook(), done here and now with ListFiles(), IsFolder() and
// ReadHead().
std::vector<ProductFile> LookAtProducts(const DesktopServices& services, const ProductLookRequest& request);

// What the idle watcher's session loop calls. Bus names are the callers' unique names.
class IdleEvents {
 public:
  virtual ~IdleEvents() = default;
  // The source the session watches with, for the rest of its run; the daemon arms it at
  // once. nullptr before the session ends.
  virtual void Attach(IdleSource* source) = 0;
  // The user has been idle for the time-out (`forced`: the desktop was asked to start its
  // screen saver now, as "xset s activate" and "xdg-screensaver activate" do). Answers
  // whether a show was started (the source then keeps the desktop's blanking off it).
  virtual bool Idled(bool forced) = 0;
  // Input came back after Idled.
  virtual void Resumed() = 0;
  // Somebody switched the desktop's own screen saver off ("xset s off", as
  // xdg-screensaver does to hold screen savers off) or on again.
  virtual void SwitchedOff(bool off) = 0;
  // One of the watched files (or their folder) changed.
  virtual void FilesChanged() = 0;
  // The files and folders to watch.
  virtual std::vector<std::string> WatchedPaths() const = 0;
  // org.freedesktop.ScreenSaver: Inhibit answers the cookie; UnInhibit is refused (false)
  // for a cookie the caller does not hold. OwnerGone: that caller left the bus.
  virtual std::uint32_t Inhibit(const std::string& caller, const std::string& application,
                                const std::string& reason) = 0;
  virtual bool UnInhibit(std::uint32_t cookie, const std::string& caller) = 0;
  virtual void OwnerGone(const std::string& caller) = 0;
  virtual void SimulateUserActivity() = 0;
  // GetActive: whether a show runs. SetActive(true): the chosen product's show now,
  // answering whether it started (a show that runs already counts as started).
  // SetActive(false): ends the shows that run without a password, answering whether no
  // show runs any more.
  virtual bool ShowActive() = 0;
  virtual bool ActivateShow() = 0;
  virtual bool DeactivateShow() = 0;
};

}  // namespace vantera
