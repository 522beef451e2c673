// Real files: a write is atomic, a crash or a full disk leaves the old file whole, and
// odd things on disk read as missing instead of hanging or failing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ini_backends.h"
#include "settings/profile.h"

namespace vantera {
namespace {

using testing_ini::PosixFilesBackend;
using testing_ini::SameBytes;

const std::string kOld = "; keep me\r\n[settings]\r\nmute=no\r\npanelname=8A1F\r\n";

std::vector<std::string> TempFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
  return found;
}

// Runs `child` in a forked process and gives back its wait status.
template <typename F>
int InChild(F child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    child();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(PosixFiles, CrashBeforeTheRenameLeavesTheOldFile) {
  PosixFilesBackend disk;
  disk.Put(kOld);
  const int status = InChild([&] {
    disk.files().beforeRename = [](const std::string&) { ::raise(SIGKILL); };
    WritePrivateProfileString(disk.files(), "settings", "mute", "yes", disk.Path());
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "expected the writer to die at the rename, got status " << status;
  EXPECT_TRUE(SameBytes(kOld, disk.Get()));
  // The crash came after the new contents were complete on disk, beside the old file.
  const auto temps = TempFilesIn(disk.Root() + "/vantera");
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_TRUE(SameBytes("; keep me\r\n[settings]\r\nmute=yes\r\npanelname=8A1F\r\n", disk.Get(temps[0])));
  // The next write goes through and takes the stray temporary file away.
  EXPECT_TRUE(WritePrivateProfileString(disk.files(), "settings", "mute", "yes", disk.Path()));
  EXPECT_EQ(GetPrivateProfileString(disk.files(), disk.Path(), "settings", "mute", "d"), "yes");
  EXPECT_EQ(TempFilesIn(disk.Root() + "/vantera"), std::vector<std::string>{});
}

// The setup dialog's eight keys go in one replacement: a crash leaves all old or all new.
TEST(PosixFiles, SeveralKeysInOneReplacement) {
  PosixFilesBackend disk;
  disk.Put(kOld);
  const ProfileEntry keys[] = {{"mousemove", "1"}, {"mute", "yes"}, {"floatspeed", "250"},
                               {"bad=key", "x"},   {"password", "$argon2id$v=19$x"}};
  const std::string all = "; keep me\r\n[settings]\r\nmute=yes\r\npanelname=8A1F\r\nmousemove=1\r\n"
                          "floatspeed=250\r\npassword=$argon2id$v=19$x\r\n";
  int renames = 0;
  disk.files().beforeRename = [&](const std::string&) { ++renames; };
  const int status = InChild([&] {
    disk.files().beforeRename = [](const std::string&) { ::raise(SIGKILL); };
    WritePrivateProfileKeys(disk.files(), "settings", keys, disk.Path());
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_TRUE(SameBytes(kOld, disk.Get()));
  // The refused key is left out, the others are written, and the result says so.
  EXPECT_FALSE(WritePrivateProfileKeys(disk.files(), "settings", keys, disk.Path()));
  EXPECT_EQ(renames, 1);
  EXPECT_TRUE(SameBytes(all, disk.Get()));
  EXPECT_EQ(TempFilesIn(disk.Root() + "/vantera"), std::vector<std::string>{});
  // Writing the same again changes nothing and does not touch the file.
  EXPECT_TRUE(WritePrivateProfileKeys(disk.files(), "settings", std::span(keys, 3), disk.Path()));
  EXPECT_EQ(renames, 1);
}

// A temporary file whose writer still runs is no stray: its lock keeps it.
TEST(PosixFiles, TemporaryOfAWriterAtWorkIsKept) {
  PosixFilesBackend disk;
  disk.Put(kOld);
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    disk.files().beforeRename = [&](const std::string&) {
      (void)!::write(toParent[1], "w", 1);
      char c;
      (void)!::read(toChild[0], &c, 1);
    };
    const bool ok = WritePrivateProfileString(disk.files(), "settings", "mute", "yes", disk.Path());
    ::_exit(ok ? 0 : 1);
  }
  char c;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  ASSERT_EQ(TempFilesIn(disk.Root() + "/vantera").size(), 1u);
  EXPECT_TRUE(WritePrivateProfileString(disk.files(), "settings", "panelname", "77", disk.Path()));
  EXPECT_EQ(TempFilesIn(disk.Root() + "/vantera").size(), 1u) << "a live writer's file was taken";
  ASSERT_EQ(::write(toChild[1], "go", 1), 1);
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's rename failed: " << status;
  EXPECT_EQ(GetPrivateProfileString(disk.files(), disk.Path(), "settings", "mute", "d"), "yes");
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

// The file holds the password hash: a new one is the user's alone, whatever the umask; an
// existing one keeps the mode it was given.
TEST(PosixFiles, NewFileIsPrivateAndAnExistingOneKeepsItsMode) {
  const mode_t umaskBefore = ::umask(022);
  PosixFilesBackend fresh;
  EXPECT_TRUE(WritePrivateProfileString(fresh.files(), "settings", "mute", "no", fresh.Path()));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  PosixFilesBackend shared;
  shared.Put(kOld);
  ASSERT_EQ(::chmod(shared.Path().c_str(), 0644), 0);
  EXPECT_TRUE(WritePrivateProfileString(shared.files(), "settings", "mute", "yes", shared.Path()));
  ASSERT_EQ(::stat(shared.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ::umask(umaskBefore);
}

TEST(PosixFiles, FullDiskLeavesTheOldFileAndNoTemporary) {
  PosixFilesBackend disk;
  disk.Put(kOld);
  const int status = InChild([&] {
    // Files of this process may not grow beyond 16 bytes: the temporary file cannot be
    // written in full.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool ok = WritePrivateProfileString(disk.files(), "settings", "mute", "yes", disk.Path());
    ::_exit(ok ? 1 : 0);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "expected the write to report failure";
  EXPECT_TRUE(SameBytes(kOld, disk.Get()));
  EXPECT_EQ(TempFilesIn(disk.Root() + "/vantera"), std::vector<std::string>{});
}

TEST(PosixFiles, ReplaceKeepsPermissionsAndRefusesWhatIsNoFile) {
  PosixFilesBackend disk;
  disk.Put(kOld);
  ASSERT_EQ(::chmod(disk.Path().c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  // Root writing a user's file leaves it the user's.
  if (root) {
    ASSERT_EQ(::chown(disk.Path().c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(disk.files().Replace(disk.Path(), "[settings]\r\n"));
  struct stat st {};
  ASSERT_EQ(::stat(disk.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }

  // A folder in the file's place, and an empty name.
  const std::string folder = disk.Root() + "/vantera/sub";
  std::filesystem::create_directory(folder);
  EXPECT_FALSE(disk.files().Replace(folder, "x"));
  EXPECT_FALSE(disk.files().FileExists(folder));
  EXPECT_EQ(disk.files().Read(folder), std::nullopt);
  EXPECT_FALSE(disk.files().Replace("", "x"));
  EXPECT_EQ(disk.files().Read(""), std::nullopt);
}

TEST(PosixFiles, APipeNamedLikeTheFileReadsAsMissingWithoutBlocking) {
  PosixFilesBackend disk;
  ASSERT_EQ(::mkfifo(disk.Path().c_str(), 0600), 0);
  // Nobody writes to the pipe: a blocking open would never return.
  EXPECT_EQ(disk.files().Read(disk.Path()), std::nullopt);
  EXPECT_EQ(GetPrivateProfileString(disk.files(), disk.Path(), "settings", "mute", "no"), "no");
  EXPECT_FALSE(WritePrivateProfileString(disk.files(), "settings", "mute", "yes", disk.Path()));
}

TEST(PosixFiles, FileWithoutReadOrWritePermissionIsLeftAlone) {
  const std::string changed = "; keep me\r\n[settings]\r\nmute=yes\r\npanelname=8A1F\r\n";
  struct Row {
    mode_t mode;
    bool writes;
  } rows[] = {
      {0200, false},  // cannot be read: writing would lose the other lines
      {0444, false},  // made read-only by its owner
      {0644, true},
  };
  const bool root = ::geteuid() == 0;
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    PosixFilesBackend disk;
    disk.Put(kOld);
    ASSERT_EQ(::chmod(disk.Path().c_str(), r.mode), 0);
    if (root) {
      // Root may read and write every file: the writer runs as nobody, who owns the file.
      ASSERT_EQ(::chown(disk.Path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(disk.Root().c_str(), 0777), 0);
      ASSERT_EQ(::chmod((disk.Root() + "/vantera").c_str(), 0777), 0);
    }
    const int status = InChild([&] {
      if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
      const bool ok = WritePrivateProfileString(disk.files(), "settings", "mute", "yes", disk.Path());
      ::_exit(ok ? 1 : 0);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "row " << row << ": status " << status;
    EXPECT_EQ(WEXITSTATUS(status), r.writes ? 1 : 0)
        << "row " << row << ": expected the write to " << (r.writes ? "succeed" : "fail");
    ::chmod(disk.Path().c_str(), 0600);
    EXPECT_TRUE(SameBytes(r.writes ? changed : kOld, disk.Get())) << "row " << row;
  }
}

TEST(PosixFiles, WriteThroughASymbolicLinkKeepsTheLink) {
  PosixFilesBackend disk;
  const std::string shared = disk.Root() + "/shared.ini";
  std::ofstream(shared, std::ios::binary) << kOld;
  ASSERT_EQ(::symlink("../shared.ini", disk.Path().c_str()), 0);
  EXPECT_TRUE(WritePrivateProfileString(disk.files(), "settings", "mute", "yes", disk.Path()));
  EXPECT_TRUE(std::filesystem::is_symlink(disk.Path()));
  EXPECT_TRUE(SameBytes("; keep me\r\n[settings]\r\nmute=yes\r\npanelname=8A1F\r\n", disk.Get(shared)));
  EXPECT_EQ(TempFilesIn(disk.Root() + "/vantera"), std::vector<std::string>{});
  EXPECT_EQ(TempFilesIn(disk.Root()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantera
