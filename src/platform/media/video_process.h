// The show's video process: it loads the player library, opens the clip, decodes it
// (and plays its sound when allowed) and hands the pictures to the show, which owns
// every window. A fault in a decoder ends this process, never the show.
//
// Manual
// ------
// In "/s" mode the program forks its video process first thing, before the window
// system starts (PrestartVideoProcess): the clip's path is known from the program's own
// name and the Windows directory alone, so loading the library and opening the clip
// overlap the toolkit's start. The show's video window takes that process over
// (TakePrestartedVideo) or, for a later clip or after a crash, starts a new one by
// running the program itself with kVideoProcessArgument (StartVideoProcess).
//
// The clip is opened by the show, as a regular file only (OpenClip), and handed over as
// a file handle: the video process never opens a file by name, follows no reference
// inside the clip (no playlists, no external tracks, no network), and reads no
// configuration of the player. It dies with the show (the kernel's parent-death signal)
// and ends when its socket closes. See video_protocol.h for what the two say.
//
// Threads: the spawning calls are for the user-interface thread; none of them waits for
// the video process.
#pragma once

#include <sys/types.h>

#include <string>

namespace vantera::media {

// argv[1] of a program started as a video process; its socket is then handle 3.
inline constexpr const char kVideoProcessArgument[] = "--video-process";

// The video process's whole life on `socket`; its exit status.
int VideoProcessMain(int socket);

struct VideoChild {
  pid_t pid = -1;
  int socket = -1;  // ours: non-blocking, close-on-exec
  explicit operator bool() const { return pid > 0 && socket >= 0; }
};

// Opens a clip for reading the way the show allows: a regular file (a link to one
// counts), never blocking on a FIFO or a device. -1 for anything else.
int OpenClip(const std::string& path);

// For main() in "/s" mode while the process has a single thread: forks the video process
// on the clip when it opens, else does nothing.
void PrestartVideoProcess(const std::string& clipPath);
// The process prestarted for exactly that clip, handed over once; an empty one else.
VideoChild TakePrestartedVideo(const std::string& clipPath);
// A new video process on an open clip (the handle stays the caller's); empty on failure.
VideoChild StartVideoProcess(int clipFd);
// Kills it and forgets it; its exit is collected in the background.
void EndVideoProcess(VideoChild& child);

}  // namespace vantera::media
