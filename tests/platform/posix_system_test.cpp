// The real program facts: the instance lock across processes, the program's path as
// invoked, and the Windows directory from the environment.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/posix/posix_system.h"
#include "settings/data_dir.h"

namespace vantera {
namespace {

using posix::PosixSystem;

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  // The old value is saved at the first call for a name only, so setting the same variable twice
  // still restores what was there before the test. No value removes the variable, which differs
  // from setting it to an empty string.
  void Set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // Copied into a string because the setenv below may invalidate the pointer that getenv
      // returned.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      // A variable that did not exist before is removed again, not left behind as an empty one.
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  // A key in the map means the variable was touched; an empty optional under it means it was not
  // set before.
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh folder for one test or one table row, deleted with its contents at the end of the scope.
// Deletion removes symbolic links themselves and does not follow them.
class TempRoot {
 public:
  TempRoot() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vantera-sys-XXXXXX";
    // mkdtemp replaces the X characters in place, hence the writable buffer and the copy to path
    // afterwards. The folder gets mode 0700, so it can serve as a private cache folder in the
    // tests below.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// The argv pointers refer to the parameters and to a local vector, none of which outlive the
// calling expression, so PosixSystem has to take what it needs from them in its constructor. The
// count leaves out the closing null pointer. The result is built directly in the caller's
// variable, without a copy or move.
PosixSystem Started(std::string argv0, std::vector<std::string> args = {}) {
  std::vector<char*> argv{argv0.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return PosixSystem(static_cast<int>(argv.size() - 1), argv.data());
}

std::string OwnExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST(InstanceLock, SeenFromAnotherProcessAndReleasedByKill9) {
  TempRoot root;
  ScopedEnv env;
  const std::string runtime = root.path + "/run";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  // Set before the fork, so that the holder and the parent look for the lock in the same folder.
  env.Set("XDG_RUNTIME_DIR", runtime);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    PosixSystem first = Started("/opt/products/acme.scr", {"/s"});
    // Asking is also what takes the lock: the holder does nothing else before the parent's second
    // start finds it running.
    const char answer = first.AnotherInstanceRuns() ? '1' : '0';
    (void)!::write(ready[1], &answer, 1);
    // Keeps `first` alive, and with it the lock, and keeps the child from returning into the test
    // runner.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 'x';
  // Blocks until the child has asked, so the lock is held before the parent tries it. The parent
  // has closed its own write end, so a child that dies early gives end of file here instead of a
  // hang.
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(answer, '0') << "the first start must find no other instance";

  {
    // Whatever the arguments and wherever the copy lies: the same program runs.
    PosixSystem second = Started("/elsewhere/acme.scr", {"/c"});
    EXPECT_TRUE(second.AnotherInstanceRuns());
    EXPECT_TRUE(second.AnotherInstanceRuns()) << "the answer holds for the process's life";
    // Another product has a lock of its own.
    PosixSystem other = Started("/opt/products/vantera.scr", {"/s"});
    // The lock goes by the program's file name: acme.scr in two different folders shares one,
    // vantera.scr beside it does not.
    EXPECT_FALSE(other.AnotherInstanceRuns());
  }

  // SIGKILL cannot be caught, so no destructor or handler in the holder runs; the lock has to
  // vanish with the process.
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  // Waiting makes sure the holder is really gone before the next start asks; without it the check
  // below could run too early.
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFSIGNALED(status));

  PosixSystem next = Started("/opt/products/acme.scr", {"/s"});
  EXPECT_FALSE(next.AnotherInstanceRuns()) << "a killed holder must not keep the lock";
  PosixSystem after = Started("/opt/products/acme.scr", {"/c"});
  // `next` is still alive and holds the lock, so a second object is refused even within the same
  // process.
  EXPECT_TRUE(after.AnotherInstanceRuns());
  EXPECT_TRUE(std::filesystem::exists(runtime + "/" + posix::InstanceLockName("acme.scr")));
}

// Without a usable runtime folder the locks go to "vantera" in this user's cache folder,
// a place no other user can make first (as anyone can make a name in /tmp).
TEST(InstanceLock, FallbackFolderIsPrivateOrRefused) {
  const std::string own = "vantera";
  enum class Before { Nothing, Link, OpenFolder, GroupReadable, ForeignFolder, File, SharedCache, NoCache };
  struct Row {
    const char* runtimeDir;
    Before before;
    bool usable;
  } rows[] = {
      {"", Before::Nothing, true},          {"relative/run", Before::Nothing, true},
      {"", Before::Link, false},            {"", Before::OpenFolder, false},
      {"", Before::GroupReadable, false},   {"", Before::ForeignFolder, false},
      {"", Before::File, false},            {"", Before::SharedCache, false},
      {"", Before::NoCache, true},
  };
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    TempRoot root;
    // The cache folder itself; a missing one is made.
    const std::string cache = root.path + "/cache";
    // In the NoCache row the folder stays missing, and InstanceLockFolder has to create both it
    // and the lock folder inside.
    if (r.before != Before::NoCache) {
      ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    }
    const std::string folder = cache + "/" + own;
    const std::string target = root.path + "/elsewhere";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    switch (r.before) {
      case Before::Nothing: break;
      case Before::Link: ASSERT_EQ(::symlink(target.c_str(), folder.c_str()), 0); break;
      case Before::OpenFolder:
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // mkdir's mode is cut by the umask (022 would turn 0777 into 0755), so the open modes are
        // set with chmod.
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        break;
      case Before::GroupReadable:
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
        break;
      // Here the lock folder does not exist yet; the refusal has to come from the mode of the
      // cache folder around it.
      case Before::SharedCache: ASSERT_EQ(::chmod(cache.c_str(), 01777), 0); break;
      case Before::NoCache: break;
      case Before::ForeignFolder:
        // Inside the switch, continue moves on to the next row of the loop, so the checks below
        // are skipped as well.
        if (::geteuid() != 0) continue;  // only root can make a folder someone else owns
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        break;
      case Before::File: std::ofstream(folder) << "x"; break;
    }
    const auto got = posix::InstanceLockFolder(r.runtimeDir, cache);
    EXPECT_EQ(got.has_value(), r.usable) << "row " << row << ": expected the folder to be "
                                         << (r.usable ? "used" : "refused");
    if (r.usable && got) {
      EXPECT_EQ(*got, folder) << "row " << row;
      struct stat st {};
      // lstat looks at the name itself, so a link to a folder would not pass as a folder.
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << "row " << row;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << "row " << row;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << "row " << row;
    }
    // The target is made in each row but linked to in one; there it shows that nothing was created
    // through the link.
    EXPECT_TRUE(std::filesystem::is_empty(target)) << "row " << row << ": the link was followed";
  }
}

// $XDG_RUNTIME_DIR counts only when it is this user's and nobody else can write to it: in
// a shared one another user could hold the lock and keep the show from ever starting.
TEST(InstanceLock, RuntimeFolderOnlyWhenPrivate) {
  const std::string fallback = "vantera";
  enum class Runtime { Private, GroupWritable, WorldWritable, Foreign, Link, Missing, File };
  // Each kind of runtime folder is paired with whether it is to be used; the rest must lead to the
  // fallback.
  const std::pair<Runtime, bool> rows[] = {
      {Runtime::Private, true},  {Runtime::GroupWritable, false}, {Runtime::WorldWritable, false},
      {Runtime::Foreign, false}, {Runtime::Link, false},          {Runtime::Missing, false},
      {Runtime::File, false},
  };
  int row = 0;
  for (const auto& [kind, used] : rows) {
    ++row;
    TempRoot root;
    const std::string runtime = root.path + "/run";
    const std::string target = root.path + "/elsewhere";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    switch (kind) {
      case Runtime::Private: ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0); break;
      case Runtime::GroupWritable:
      case Runtime::WorldWritable:
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(runtime.c_str(), kind == Runtime::GroupWritable ? 0770 : 01777), 0);
        break;
      case Runtime::Foreign:
        if (::geteuid() != 0) continue;  // only root can make a folder someone else owns
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
        break;
      // The target is a private folder of the same user, so being a link is the one reason left to
      // refuse it.
      case Runtime::Link: ASSERT_EQ(::symlink(target.c_str(), runtime.c_str()), 0); break;
      case Runtime::Missing: break;
      case Runtime::File: std::ofstream(runtime) << "x"; break;
    }
    // The temporary root plays the cache folder, so the fallback is "vantera" directly inside it.
    // An empty result compares unequal to either path, so refusing both folders fails the row too.
    const auto got = posix::InstanceLockFolder(runtime, root.path);
    EXPECT_EQ(got, used ? runtime : root.path + "/" + fallback)
        << "row " << row << ": expected " << (used ? "the runtime folder" : "the fallback");
  }
}

TEST(ProgramPath, AsInvokedWithLinksKept) {
  TempRoot root;
  ScopedEnv env;
  const std::string bin = root.path + "/bin";
  const std::string real = root.path + "/real";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(real);
  std::filesystem::create_directories(root.path + "/empty");
  std::ofstream(real + "/vantera.scr") << "#!/bin/sh\n";
  std::filesystem::permissions(real + "/vantera.scr", std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(real + "/vantera.scr", bin + "/acme.scr");
  std::ofstream(root.path + "/empty/notexec.scr") << "data";
  // The folder with the non-executable file comes first, so the search has to pass over a match
  // that cannot be run.
  env.Set("PATH", root.path + "/empty:" + bin);
  env.Set("WINDIR", root.path + "/win/");
  const std::string cwd = std::filesystem::current_path().string();

  // A name with a slash is not searched in PATH: "sub/Show.SCR" is joined to the current folder
  // though no such file exists. The link's name acme decides the data folder and code, not its
  // target vantera.scr. An empty dataDir limits the row to the ExeName check.
  struct Row {
    std::optional<std::string> argv0;  // nothing: no argv[0] at all
    std::string exeName;
    std::string dataDir;
    std::string productCode;
  } rows[] = {
      {bin + "/acme.scr", bin + "/acme.scr", root.path + "/win/acme", "ACME"},
      {"acme.scr", bin + "/acme.scr", root.path + "/win/acme", "ACME"},
      {"sub/Show.SCR", cwd + "/sub/Show.SCR", root.path + "/win/Show", "SHOW"},
      {"notexec.scr", OwnExecutable(), "", ""},
      {std::nullopt, OwnExecutable(), "", ""},
  };
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    std::string argv0 = r.argv0.value_or("");
    std::vector<char*> argv;
    // Without argv[0] the array holds just the null pointer and the count passed below is 0.
    if (r.argv0) argv.push_back(argv0.data());
    argv.push_back(nullptr);
    PosixSystem system(static_cast<int>(argv.size() - 1), argv.data());
    EXPECT_EQ(system.ExeName(), r.exeName) << "row " << row;
    if (r.dataDir.empty()) continue;
    const auto where = WorkOutDataDirectory(system.ExeName(), system.WindowsDirectory());
    EXPECT_EQ(where.dataDir, r.dataDir) << "row " << row;
    EXPECT_EQ(where.productCode, r.productCode) << "row " << row;
  }

  // Arguments are joined with one space each: the two spaces inside "a  b" stay, and the empty
  // last argument leaves a trailing space.
  EXPECT_EQ(Started("/x/vantera.scr", {"/c:1234", "a  b", ""}).CommandText(), "/c:1234 a  b ");
  EXPECT_EQ(Started("/x/vantera.scr").CommandText(), "");
}

TEST(WindowsDirectory, FromTheEnvironment) {
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  // Copied at once, because getpwuid returns shared storage that a later call may overwrite.
  const std::string passwdHome = pw->pw_dir;
  const std::optional<std::string> unset;
  // WINDIR wins and is returned as given, trailing slash included; an empty one counts as unset.
  // XDG_DATA_HOME follows if it is absolute, then .local/share under HOME, and with HOME unset
  // under the home folder from the user database.
  struct Row {
    std::optional<std::string> windir, dataHome, home;
    std::string expected;
  } rows[] = {
      {"/w", "/x", "/h", "/w"},
      {"/w/", "/x", "/h", "/w/"},
      {unset, "/x", "/h", "/x"},
      {"", "/x", "/h", "/x"},
      {unset, "relative", "/h", "/h/.local/share"},
      {unset, "", "/h", "/h/.local/share"},
      {unset, unset, "/h", "/h/.local/share"},
      {unset, unset, unset, passwdHome + "/.local/share"},
  };
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    // Built anew for each row, so the previous row's values are undone before the next ones are
    // set.
    ScopedEnv env;
    env.Set("WINDIR", r.windir);
    env.Set("XDG_DATA_HOME", r.dataHome);
    env.Set("HOME", r.home);
    const std::string got = Started("/x/vantera.scr").WindowsDirectory();
    EXPECT_EQ(got, r.expected) << "row " << row << ": expected " << r.expected << ", got " << got;
  }
}

}  // namespace
}  // namespace vantera
