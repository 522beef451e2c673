// The help program's POSIX side: starting it under limits, its one window per file, and
// the only files it opens.
//
// Manual
// ------
// StartHelpProgram is what the setup dialog's process calls: it starts the help program
// (`vantera-help` in the folder of the running program, /proc/self/exe) on a help file
// and returns at once. The program runs in a process of its own, a grandchild that is
// never waited for (the short-lived child between is reaped at once), with an address
// space of at most kHelpAddressSpace, at most kHelpCpuSeconds of processor time, no
// core file, and no file descriptor of the caller but the standard three; a file that
// cannot be shown is said in its window (kReportInWindow). False when the
// program is missing or cannot be started; nothing else is reported.
//
// HelpWindowClaim is what the help program calls first: one window per help file and
// user. The first program on a file holds a lock and listens on a socket beside it in
// the instance folder ($XDG_RUNTIME_DIR); a later one on the same file (the same file
// after links are resolved) tells the first to raise its window and ends.
//
// ReadHelpFile and ReadFileInside are the only ways the help program reads a file: a
// regular file (never a pipe, a device or a folder), opened without blocking and never
// through a symbolic link inside the help file's folder, size-capped. ReadFileInside
// takes a relative name as an HTML page writes it and refuses absolute names, "..",
// ".", empty parts, schemes ("http:", "file:") and queries.
//
// Single-threaded use; no call keeps a file open except the claim's lock and socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantera::posix {

constexpr std::uint64_t kHelpAddressSpace = 1024ull << 20;  // bytes
constexpr unsigned kHelpCpuSeconds = 300;
constexpr std::size_t kMaxHelpFileBytes = 16u << 20;
constexpr std::size_t kMaxHelpPictureBytes = 8u << 20;
// The help program's option by which StartHelpProgram asks it to say in its window, not
// on stderr, that the file cannot be shown (the setup dialog reports nothing itself).
constexpr char kReportInWindow[] = "--report-in-window";

// The help program beside the running one; empty when it is not there.
std::string HelpProgramPath();
bool StartHelpProgram(std::string_view helpFile);

struct FileRead {
  enum class Status { Ok, Missing, NotAFile, TooLarge, Refused, Unreadable } status = Status::Missing;
  std::string bytes;
};
// A help file, by its path (a link to it is followed: the path is the caller's).
FileRead ReadHelpFile(const std::string& path, std::size_t maxBytes = kMaxHelpFileBytes);
// A file named by a page, inside `folder` (the help file's folder), no link followed.
FileRead ReadFileInside(const std::string& folder, std::string_view relative,
                        std::size_t maxBytes = kMaxHelpPictureBytes);

class HelpWindowClaim {
 public:
  // Claims the window for `helpFile` in `folder` (InstanceLockFolder()).
  HelpWindowClaim(const std::string& folder, const std::string& helpFile);
  ~HelpWindowClaim();
  HelpWindowClaim(const HelpWindowClaim&) = delete;
  HelpWindowClaim& operator=(const HelpWindowClaim&) = delete;

  // True when another program shows this file (it was asked to raise its window).
  bool AnotherShowsIt() const { return another_; }
  // The listening socket to watch for readability (-1: none, the window stands alone).
  int ListenFd() const { return listen_; }
  // Takes every pending request; true when one asked for the window to be raised.
  bool TakeRequests();

 private:
  int lock_ = -1, listen_ = -1;
  bool another_ = false;
  std::string socketPath_;
};

// The socket's and the lock's name for a help file: "vantera-help-<hash>" of its path.
std::string HelpClaimName(const std::string& helpFile);

}  // namespace vantera::posix
