// Where the show loop's yield sleeps until: the next presentation, the next move of a
// steady float once it can be shown, or the longest nap of the moment.
#include "platform/qt/frame_clock.h"

#include <gtest/gtest.h>

#include <climits>

namespace vantera::qt::testing {
namespace {

using std::chrono::milliseconds;

struct NapCase {
  const char* what;
  bool seen, moving;
  long quantaToMove;
  int slotMs, pendingMs;  // from now; INT_MIN: none
  int wakeMs;             // from the yield's own due, a quantum after now
  long quantaPerMove = -1;
  int frameMs = INT_MIN;  // the clip's next frame expected, from now; INT_MIN: none
};

TEST(FrameClock, TheYieldWakesWhereTheScreenNextChanges) {
  const NapCase cases[] = {
      {"still, nothing pending: the longest nap", true, false, -1, INT_MIN, INT_MIN, 200},
      {"still, a new frame due", true, false, -1, INT_MIN, 5, 4},
      {"a presentation already due: at the quantum's end", true, true, 1, -5, -5, 0},
      {"moving without a rhythm: a refresh at most", true, true, -1, INT_MIN, INT_MIN, 17},
      {"fast float: the next presentation, not each move", true, true, 1, 15, INT_MIN, 14},
      {"a move every 10 quanta: when it may be shown", true, true, 8, 12, INT_MIN, 11},
      {"a move every 10 quanta: the move after the slot", true, true, 8, 3, INT_MIN, 8},
      {"slow float: its move", true, true, 99, 10, INT_MIN, 99},
      {"slow float: a new frame before the move", true, true, 99, 10, 12, 11},
      {"a move beyond the longest nap", true, true, 500, 10, INT_MIN, 200},
      {"nothing presented for long: no wakeup per move", true, true, 1, -1000, INT_MIN, 17},
      {"nothing seen: the longest nap, moves or not", false, true, 1, 15, INT_MIN, 200},
      // A refresh of 16 ms below. A slow float's move waits up to a refresh for a frame
      // due after it, so that one presentation shows both; the frame ends the nap.
      {"slow float, a frame soon after the move: a refresh later at most", true, true, 99, 10, INT_MIN, 115, 100,
       105},
      {"slow float, a frame due later than a refresh: its move", true, true, 99, 10, INT_MIN, 99, 100, 120},
      {"slow float, a frame before the move: its move", true, true, 99, 10, INT_MIN, 99, 100, 50},
      {"slow float, no steady frames: its move", true, true, 99, 10, INT_MIN, 99, 100, INT_MIN},
      {"a float of a move every refresh or two never waits for a frame", true, true, 8, 12, INT_MIN, 11, 20, 14},
      {"slow float waiting for a frame: a presentation asked for comes first", true, true, 99, 10, 40, 39, 100,
       105},
  };
  for (const NapCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameTime now = std::chrono::steady_clock::now();
    NoteMovement(now - (c.moving ? milliseconds(5) : milliseconds(5000)));
    NotePresented(c.slotMs == INT_MIN ? FrameTime{} : now + milliseconds(c.slotMs));
    CancelPresentation();
    if (c.pendingMs != INT_MIN) RequestPresentation(now + milliseconds(c.pendingMs), [] {});
    NapState s;
    s.now = now;
    s.due = now + milliseconds(1);
    s.seen = c.seen;
    s.quantaToMove = c.quantaToMove;
    s.quantaPerMove = c.quantaPerMove;
    if (c.frameMs != INT_MIN) s.frame = now + milliseconds(c.frameMs);
    s.refresh = milliseconds(16);
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(NapEnd(s) - s.due).count(), c.wakeMs);
  }
  CancelPresentation();
  NotePresented({});
  NoteMovement(std::chrono::steady_clock::now() - std::chrono::seconds(10));
}

}  // namespace
}  // namespace vantera::qt::testing
