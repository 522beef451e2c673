// OK in the setup dialog when settings.ini cannot be written: the data directory on a
// full filesystem, on one out of inodes, or on a read-only one (each a tiny tmpfs of
// its own, mounted by the test, which runs as root). The dialog stays open and says so,
// the old file keeps its bytes, and the program's end reports the failure.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/setup_dialog.h"

namespace vantera::e2e {
namespace {

class WriteFailure : public SetupDialogTest {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    SetupDialogTest::TearDown();
  }

  // A tmpfs of `options` on the data directory; false (and the test skipped) when this
  // machine does not let the test mount one.
  bool Mount(const Product& p, const std::string& options) {
    if (::mount("tmpfs", p.dataDir.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounted_ = p.dataDir;
    return true;
  }
  bool RemountReadOnly(const Product& p) {
    return ::mount("tmpfs", p.dataDir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills the filesystem: blocks until a write fails, then inodes until a file cannot be
  // made.
  static void FillBlocks(const std::string& dir) {
    std::ofstream filler(dir + "/filler", std::ios::binary);
    const std::string chunk(4096, 'x');
    for (int i = 0; i < 100000 && filler.write(chunk.data(), chunk.size()); ++i) filler.flush();
  }
  static void FillInodes(const std::string& dir) {
    for (int i = 0; i < 1000; ++i) {
      std::ofstream f(dir + "/n" + std::to_string(i));
      if (!f) break;
    }
  }

  std::string mounted_;
};

TEST_F(WriteFailure, OkStaysOpenSaysWhyAndKeepsTheOldFile) {
  const struct {
    const char* name;
    const char* options;
    int fill;  // 0 blocks, 1 inodes, 2 read-only
  } rows[] = {
      {"full", "size=64k,nr_inodes=64", 0},
      {"out of inodes", "size=1m,nr_inodes=4", 1},
      {"read-only", "size=64k,nr_inodes=64", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Product p = MakeProduct(std::string("acme") + std::to_string(row.fill));
    if (!Mount(p, row.options)) GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(errno);
    WriteSettings(p, {{"mute", "yes"}, {"panelname", ""}, {"password", "Secret1"}});
    const std::string before = ReadSettings(p);
    if (row.fill == 0) FillBlocks(p.dataDir);
    if (row.fill == 1) FillInodes(p.dataDir);
    if (row.fill == 2) {
      ASSERT_TRUE(RemountReadOnly(p)) << std::strerror(errno);
    }

    Process* run = nullptr;
    const auto dialog = OpenDialog(run, p);
    ASSERT_TRUE(dialog) << run->Output();
    Key("Return");  // OK has the focus
    std::optional<WindowInfo> box;
    ASSERT_TRUE(WaitUntil([&] {
      for (const auto& w : Windows(run))
        if (w.id != dialog->id) box = w;
      return box.has_value();
    }, 5s)) << "no message box after the failed write\n" << run->Output();
    EXPECT_TRUE(run->Running()) << "the dialog closed after a failed write";
    Sleep(200ms);
    Key("Return");  // the box's OK
    ASSERT_TRUE(WaitUntil([&] { return Windows(run).size() == 1; }, 5s)) << "the box stayed";
    EXPECT_TRUE(run->Running());
    EXPECT_EQ(ReadSettings(p), before) << "the old file changed";
    for (const auto& e : std::filesystem::directory_iterator(p.dataDir))
      EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
    // Cancel then ends the program with a failure, not with success.
    Sleep(200ms);
    KeyDown("Alt_L");
    Key("c");
    KeyUp("Alt_L");
    EXPECT_EQ(run->WaitExit(10s), 1) << run->Output();
    EXPECT_EQ(ReadSettings(p), before);
    ::umount2(mounted_.c_str(), MNT_DETACH);
    mounted_.clear();
  }
}

}  // namespace
}  // namespace vantera::e2e
