// The show and a settings file it cannot read: no show without the settings it was given.
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"

namespace vantera::e2e {
namespace {

class UnreadableSettings : public E2eTest {};

// A settings file that is there but cannot be read would silently drop the password, and
// a key would end a show that should have asked for it: the show ends at once instead and
// says why. A pipe of that name cannot be read by anyone, root included; a file without
// read permission can be read by root, so that case runs for other users only.
TEST_F(UnreadableSettings, EndTheShowAtOnceWithAMessage) {
  const Product p = MakeProduct("acme");
  InstallFile(p, SolidClip(0x00ff00), "~~flogo.avi");
  ASSERT_EQ(::mkfifo(p.SettingsPath().c_str(), 0600), 0);
  for (bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a pipe" : "no read permission");
    if (!pipe) {
      if (::geteuid() == 0) continue;
      ::unlink(p.SettingsPath().c_str());
      WriteSettings(p, {{"password", "secret"}});
      ASSERT_EQ(::chmod(p.SettingsPath().c_str(), 0200), 0);
    }
    Process& show = Start(p, {"/s"});
    EXPECT_EQ(show.WaitExit(10s), 0) << show.Output();
    EXPECT_NE(show.Output().find("settings.ini cannot be read"), std::string::npos) << show.Output();
    EXPECT_TRUE(PointerVisible());
  }
}

}  // namespace
}  // namespace vantera::e2e
