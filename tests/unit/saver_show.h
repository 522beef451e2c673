// A whole show on the fake platform: a product directory with its clip and settings,
// started as "/s" and run until the program ends or the virtual time runs out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "fake/fake_platform.h"
#include "startup/program.h"
#include "startup/program_start.h"

namespace vantera::testing {

struct Show {
  fake::FakePlatform fake;
  std::unique_ptr<Program> program;
  std::optional<std::int64_t> endedAt;  // when the program ended

  Show() { fake.commandText = "/s"; }

  std::string ClipPath() const { return fake.DataDir() + "/~~flogo.avi"; }
  // The clip exists and opens with this frame size.
  void Clip(Size frame) {
    fake.AddFile(ClipPath(), "RIFF");
    fake.clipFrames[ClipPath()] = frame;
  }
  // settings.ini with these "key=value" lines in section "settings".
  void Settings(const std::string& lines) {
    fake.AddFile(fake.DataDir() + "/settings.ini", "[settings]\r\n" + lines);
  }

  // Runs the program; false when it was still running at `limitMs`.
  bool Run(std::int64_t limitMs = 2000) {
    fake.limitMs = limitMs;
    program = std::make_unique<Program>(fake.platform());
    try {
      ProgramStart(*program);
      fake.Run();
    } catch (const fake::ProgramEnded& e) {
      endedAt = e.at;
      return true;
    } catch (const fake::TimeLimitReached&) {
      return false;
    }
    return false;
  }

  fake::FakeControl& Video() { return fake.Open("frmSaver").Ctl("imgPicture"); }
  Rect VideoPixels() { return static_cast<Control&>(Video()).Bounds(Unit::Pixels); }
};

}  // namespace vantera::testing
