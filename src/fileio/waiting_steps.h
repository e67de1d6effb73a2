#pragma once
// Private to fileio: the steps handed over by SetWaitingSteps, as the platform's file calls take
// them.

namespace twin {

/// Before a call that can wait: the screen brought up to date and a pending break acted on.
void BeforeWaitingCall();

/// After a call that a signal interrupted: a pending break acted on.
void ActOnInterruption();

}  // namespace twin
