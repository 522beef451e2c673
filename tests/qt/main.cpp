// Widget tests run offscreen inside one QApplication. Started as a video process, the
// binary acts out a scripted one instead (video_window_test.cpp).
#include <QApplication>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/media/video_process.h"
#include "platform/qt/qt_look.h"

namespace vantera::qt::testing {
int ScriptedVideoProcess(int socket);
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], vantera::media::kVideoProcessArgument) == 0)
    return vantera::qt::testing::ScriptedVideoProcess(3);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vantera::qt::PrepareApplication(app);  // every test sees the program's own look
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
