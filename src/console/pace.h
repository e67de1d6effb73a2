#pragma once
// The pace of the terminal renderer's updates during the run: how often an update may start and
// how many of its bytes may go out now, from what the terminal reports: the output speed it
// gives (a serial line's, or a remote session's), whether the last write had to wait, and the
// bytes still in its output queue where it shows them. A pure record of times and byte counts,
// so that it can be driven without a clock.

#include <cstddef>

namespace twin {

/// The shortest interval between updates: 100 a second at most, however fast the terminal.
inline constexpr long long MinFrameNanoseconds = 10'000'000;
/// The longest, after writes that had to wait one after another: still 4 a second.
inline constexpr long long MaxFrameNanoseconds = 250'000'000;

struct FramePace {
  /// Bytes a second the terminal takes, from its output speed; 0 when it does not say.
  long long rate = 0;
  long long interval = MinFrameNanoseconds;  ///< between the end of one update and the next
  long long nextFrame = 0;                   ///< no update starts before this time
  double credit = 0;                         ///< bytes the line has taken since they were sent
  long long creditAt = 0;                    ///< when `credit` was last brought up to date
  bool waited = false;                       ///< a write of the current update could not go whole
};

/// Bytes a second from the terminal's reported output speed in baud (ten bits a byte); 0 for no
/// speed and for 38400, the speed every pseudo-terminal reports unless told otherwise, which says
/// nothing about the link behind it.
long long BytesPerSecond(long long baud);

/// A pace for a terminal of `rate` bytes a second (0 unknown), starting at `now`.
FramePace StartPace(long long rate, long long now);

/// Whether an update may start at `now`, with `queued` bytes in the terminal's output queue (0
/// where it shows none): its interval has passed and the last update has drained.
bool UpdateDue(const FramePace& pace, long long now, long long queued);

/// How many bytes may go out at `now`: all when the rate is unknown, else what the line has
/// taken since the last write, up to 20 ms of it and at least 32 bytes (room for any control
/// sequence): the terminal's own queue then never holds more than that, so that what is still
/// to go can be put off whole when the final screen comes.
std::size_t Allowance(FramePace& pace, long long now);

/// The terminal took `taken` of the `offered` bytes written at `now`; `done` when the update is
/// all out. A write that could not go out whole doubles the interval up to its maximum; an
/// update that went out with every write whole brings it back to the minimum.
void Wrote(FramePace& pace, long long now, std::size_t offered, std::size_t taken, bool done);

}  // namespace twin
