#pragma once

// SIGTERM, SIGINT and SIGHUP as a request to stop: the first one is noted and the pass ends at
// its next safe point (transfers give up, open sessions are logged out); a second one ends the
// process at once, as the signal's default action does.
namespace util {

// Installs the handlers for SIGTERM, SIGINT and SIGHUP.
void install_stop_handlers();

// The signal that asked the process to stop, 0 while none has.
int stop_signal();

// "SIGTERM", "SIGINT", "SIGHUP" or "a signal", for messages.
const char* signal_name(int signal);

// Waits `milliseconds`, or until a stop is asked for, whichever comes first; a stop that came
// before the call ends it at once. False when it ended for a stop.
bool wait_unless_stopped(long milliseconds);

// As if `signal` had arrived (0 takes the request back); for tests.
void set_stop_signal_for_test(int signal);

}  // namespace util
