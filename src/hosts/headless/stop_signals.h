// SIGTERM, SIGINT and SIGHUP end a headless run cleanly: their handlers only note the signal,
// and the program ends at its next call to the host (a wait for a key or for time is cut
// short), so that the transcript gets its end line and no file is left half written. The
// status is 128 + the signal.
#pragma once

namespace nailfall {

// Catches the three signals from now on; one that was ignored when the program started stays
// ignored (as nohup and background jobs ask).
void catch_stop_signals();
// The signal caught, or 0.
int stop_signal();
// A descriptor that becomes readable once a signal has been caught, for poll; -1 before
// catch_stop_signals.
int stop_signal_fd();
// Throws ProgramEnd with status 128 + the signal if one has been caught.
void end_if_stopped();

}  // namespace nailfall
