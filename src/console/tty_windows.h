#pragma once
// What the Windows console layer offers its tests beyond tty.h.

namespace twin {

/// From here on standard output is taken for a console of `columns` x `rows` that speaks VT,
/// whatever it is: the colour screen's bytes go to it as they are, so that a test reads from a
/// pipe what a console would be sent. The console's modes are left alone.
void ForceTerminalForTests(int columns, int rows);

}  // namespace twin
