#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <clocale>

#include "platform/media/media_devices.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/qt/qt_look.h"
#include "platform/qt/qt_toolkit.h"

namespace vantera::qt {

struct QtPlatform::Impl {
  // The program's facts come from the command line as invoked, before Qt takes out the
  // options it knows.
  Impl(int& argc, char** argv, posix::PosixSystem& facts) : system(facts), app(argc, argv) {
    // The video player needs the C conventions for numbers.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("vantera"));
    PrepareApplication(app);
    media = media::CreateMedia();
    toolkit = std::make_unique<QtToolkit>();
    toolkit->SetShutdown([this] { media.reset(); });
  }
  ~Impl() {
    // Windows and devices go before the application object.
    toolkit.reset();
    media.reset();
  }

  posix::PosixSystem& system;
  // The scale rule is set before the application reads the desktop's resolution.
  struct Scaling {
    Scaling() { PrepareScaling(); }
  } scaling;
  QApplication app;
  posix::PosixFiles files;
  std::unique_ptr<Media> media;
  std::unique_ptr<QtToolkit> toolkit;
};

QtPlatform::QtPlatform(int& argc, char** argv, posix::PosixSystem& system)
    : impl_(std::make_unique<Impl>(argc, argv, system)) {}

QtPlatform::~QtPlatform() = default;

Platform QtPlatform::platform() { return {*impl_->toolkit, impl_->files, *impl_->media, impl_->system}; }

Toolkit& QtPlatform::ui() { return *impl_->toolkit; }

QtToolkit& QtPlatform::toolkit() { return *impl_->toolkit; }

}  // namespace vantera::qt
