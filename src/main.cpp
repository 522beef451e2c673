// The program: the real platform wired to the behaviour.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "platform/media/video_process.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/qt/framework_window.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/qt/qt_start.h"
#include "platform/wayland/wayland_show.h"
#include "saver/video.h"
#include "settings/data_dir.h"
#include "settings/store.h"
#include "startup/program.h"
#include "startup/program_start.h"

// The module description the desktop's screen-saver list reads: "SCRNSAVE:" and the
// product title padded with blanks to 24 characters.
namespace {
constexpr char kTitle[] = VANTERA_PRODUCT_TITLE;
static_assert(sizeof(kTitle) - 1 <= 15, "the product title fits the 24-character description");
struct Description {
  char text[25];
};
constexpr Description MakeDescription() {
  Description d{};
  const char prefix[] = "SCRNSAVE:";
  int i = 0;
  for (; prefix[i]; ++i) d.text[i] = prefix[i];
  for (int k = 0; kTitle[k]; ++k) d.text[i++] = kTitle[k];
  while (i < 24) d.text[i++] = ' ';
  d.text[24] = '\0';
  return d;
}
[[gnu::used]] constexpr Description kModuleDescription = MakeDescription();
}  // namespace

int main(int argc, char** argv) {
  // The prompt and the password change hold typed passwords: no core file, no reading of
  // this memory by another process, from the start to the end, the video process included.
  vantera::posix::KeepMemoryPrivate();
  // The show's video process, started again after a crash: nothing else of the program.
  if (argc == 2 && std::strcmp(argv[1], vantera::media::kVideoProcessArgument) == 0)
    return vantera::media::VideoProcessMain(3);
  vantera::posix::PosixSystem system(argc, argv);
  // "--window-id ID" or "--root" (one dash or two): the show inside a window of the
  // desktop's screen-saver framework (these command lines hold neither "/s" nor "/c").
  const auto framework = vantera::qt::FrameworkWindowFromArguments(argc, argv, std::cerr);
  if (framework == vantera::qt::kBadWindow) return 2;
  // The show's clip starts loading in its own process first thing, while the rest of the
  // program starts (it ends with the program, whatever ends that). In a framework's
  // window the one-instance rule does not apply.
  if (framework ||
      (vantera::ModeFor(system.CommandText()) == vantera::Mode::Saver && !system.AnotherInstanceRuns())) {
    const auto location = vantera::WorkOutDataDirectory(system.ExeName(), system.WindowsDirectory());
    vantera::media::PrestartVideoProcess(location.dataDir + "/" + std::string(vantera::kClipName));
  }
  if (framework) {
    if (!vantera::qt::DisplayOpens(std::cerr)) return 1;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    vantera::qt::QtPlatform real(argc, argv, system);
    vantera::qt::QtToolkit& toolkit = real.toolkit();
    toolkit.ShowInside(std::make_unique<vantera::qt::FrameworkHost>(*framework, [&toolkit] { toolkit.EndProgram(); }));
    vantera::Program program(real.platform());
    vantera::StartShowInFramework(program);
    return real.ui().Run();
  }
  // --help, --version, a command line that asks for no window and a display that does
  // not open end here, before the window system is touched; whether another instance
  // runs makes no difference to that.
  if (const auto status = vantera::qt::CheckArguments(argc, argv, system, std::cout, std::cerr)) return *status;
  // In a Wayland session the show is a client of the compositor itself when that
  // answers and offers a way to cover the outputs; else it runs through Xwayland.
  std::unique_ptr<vantera::wayland::WaylandShow> native;
  const bool show = vantera::ModeFor(system.CommandText()) == vantera::Mode::Saver;
  if (show && vantera::wayland::WaylandSession() && !system.AnotherInstanceRuns()) {
    vantera::posix::PosixFiles files;
    const auto location = vantera::WorkOutDataDirectory(system.ExeName(), system.WindowsDirectory());
    const vantera::SettingsStore settings(files, location.dataDir + "/settings.ini");
    native = vantera::wayland::WaylandShow::Connect(!settings.ReadText("password", "").empty(), std::cerr);
  }
  if (native) vantera::qt::UseOffscreenToolkit();
  else if (const auto status = vantera::qt::CheckStart(argc, argv, system, show && vantera::wayland::WaylandSession()))
    return *status;
  vantera::qt::QtPlatform real(argc, argv, system);
  if (native) native->Attach(real.toolkit());
  vantera::Program program(real.platform());
  vantera::ProgramStart(program);
  const int status = real.ui().Run();
  return status != 0 ? status : program.exitStatus;
}
