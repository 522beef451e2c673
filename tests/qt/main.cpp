// Widget tests run offscreen inside one QApplication.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/qt/qt_look.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vantera::qt::PrepareApplication(app);  // every test sees the program's own look
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
