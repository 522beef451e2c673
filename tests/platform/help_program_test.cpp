// The help program's files and its one window per file, on the real POSIX layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/help_program.h"

namespace vantera::posix {
namespace {

using Status = FileRead::Status;

class HelpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vantera-help-test-XXXXXX";
    // mkdtemp fills in the X's in place, so the template must be a writable array and not a string
    // literal.
    root_ = ::mkdtemp(templ);
    help_ = root_ + "/data";
    ::mkdir(help_.c_str(), 0700);
    ::mkdir((help_ + "/pics").c_str(), 0700);
    Write(help_ + "/sshelp.hlp", "<html><img src=pic.png></html>");
    Write(help_ + "/pic.png", "PNG");
    Write(help_ + "/pics/deep.png", "DEEP");
    // 2000 bytes is over the limit of 1000 used in the table test and exactly one over the 1999
    // used for the help file itself.
    Write(help_ + "/big.png", std::string(2000, 'x'));
    Write(root_ + "/secret.txt", "secret");
    ::mkfifo((help_ + "/fifo.png").c_str(), 0600);
    ASSERT_EQ(::symlink((root_ + "/secret.txt").c_str(), (help_ + "/link.png").c_str()), 0);
    // This link leads back to the parent of help_, so linkdir/secret.txt would exist if folder
    // links were followed; the table expects Missing for it.
    ASSERT_EQ(::symlink(root_.c_str(), (help_ + "/linkdir").c_str()), 0);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before a
  // test reads them.
  static void Write(const std::string& path, const std::string& bytes) { std::ofstream(path) << bytes; }

  std::string root_, help_;
};

TEST_F(HelpFiles, OnlyRegularFilesInsideTheFolderAreRead) {
  struct Row {
    const char* name;
    Status status;
    const char* bytes;
  } rows[] = {
      {"pic.png", Status::Ok, "PNG"},
      {"pics/deep.png", Status::Ok, "DEEP"},
      {"pics%2Fdeep.png", Status::Ok, "DEEP"},
      {"pics\\deep.png", Status::Ok, "DEEP"},
      {"none.png", Status::Missing, ""},
      {"fifo.png", Status::NotAFile, ""},  // opened without blocking, then refused
      {"pics", Status::NotAFile, ""},
      {"big.png", Status::TooLarge, ""},
      {"link.png", Status::Refused, ""},
      {"linkdir/secret.txt", Status::Missing, ""},
      {"/etc/hostname", Status::Refused, ""},
      {"/dev/zero", Status::Refused, ""},
      {"../secret.txt", Status::Refused, ""},
      {"pics/../pic.png", Status::Refused, ""},
      {"%2e%2e/secret.txt", Status::Refused, ""},
      {"./pic.png", Status::Refused, ""},
      {"pics//deep.png", Status::Refused, ""},
      {"", Status::Refused, ""},
      {"file:pic.png", Status::Refused, ""},
      {"http://example.org/pic.png", Status::Refused, ""},
      {"pic.png?x=1", Status::Refused, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const FileRead r = ReadFileInside(help_, row.name, 1000);
    EXPECT_EQ(static_cast<int>(r.status), static_cast<int>(row.status));
    EXPECT_EQ(r.bytes, row.bytes);
  }
}

TEST_F(HelpFiles, TheHelpFileItselfIsARegularFileOfBoundedSize) {
  EXPECT_EQ(ReadHelpFile(help_ + "/sshelp.hlp").status, Status::Ok);
  EXPECT_EQ(ReadHelpFile(help_ + "/missing.hlp").status, Status::Missing);
  EXPECT_EQ(ReadHelpFile(help_ + "/fifo.png").status, Status::NotAFile);
  // A device that never ends has to be turned down by its kind, since reading until the end would
  // not finish. The absolute path is no obstacle here, unlike in ReadFileInside.
  EXPECT_EQ(ReadHelpFile("/dev/zero").status, Status::NotAFile);
  EXPECT_EQ(ReadHelpFile(help_).status, Status::NotAFile);
  EXPECT_EQ(ReadHelpFile(help_ + "/big.png", 1999).status, Status::TooLarge);
  EXPECT_EQ(ReadHelpFile(help_ + "/link.png").bytes, "secret") << "the help file's own path may be a link";
}

TEST_F(HelpFiles, OneWindowPerFileAndTheSecondAsksTheFirstToRaiseIt) {
  const std::string file = help_ + "/sshelp.hlp";
  HelpWindowClaim first(root_, file);
  ASSERT_FALSE(first.AnotherShowsIt());
  ASSERT_GE(first.ListenFd(), 0);
  EXPECT_FALSE(first.TakeRequests());
  {
    // The path is spelled differently on purpose: a claim must go by the file and not by the text
    // of its path. The inner scope ends this claim before the first one looks for requests, so the
    // request has to outlive its sender.
    HelpWindowClaim second(root_, help_ + "/../data/sshelp.hlp");  // the same file
    EXPECT_TRUE(second.AnotherShowsIt());
  }
  EXPECT_TRUE(first.TakeRequests());
  // Taking a request uses it up; without that, one request would raise the window again and again.
  EXPECT_FALSE(first.TakeRequests());
  HelpWindowClaim other(root_, help_ + "/pic.png");
  EXPECT_FALSE(other.AnotherShowsIt()) << "another file has a window of its own";
}

TEST_F(HelpFiles, AClaimLeftByAnEndedWindowIsTakenOver) {
  const std::string file = help_ + "/sshelp.hlp";
  // A real second process is needed, because a claim destroyed normally in this one would clean up
  // after itself.
  const pid_t child = ::fork();
  if (child == 0) {
    HelpWindowClaim holder(root_, file);
    ::_exit(holder.ListenFd() >= 0 ? 0 : 1);  // ends without removing its socket
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // If the child never got as far as listening, nothing stale is left behind and the checks below
  // would prove nothing.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  HelpWindowClaim next(root_, file);
  EXPECT_FALSE(next.AnotherShowsIt());
  EXPECT_GE(next.ListenFd(), 0);
}

}  // namespace
}  // namespace vantera::posix
