#include "util/stop_signal.h"

#include <csignal>

namespace util {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

void restore_default(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Only async-signal-safe work: note the signal, and let the next one take its default action.
void on_stop_signal(int signal) {
  g_stop_signal = signal;
  restore_default(SIGTERM);
  restore_default(SIGINT);
  restore_default(SIGHUP);
}

}  // namespace

void install_stop_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A terminal hanging up ends the pass as a stop does, its sessions logged out.
  sigaction(SIGHUP, &action, nullptr);
}

int stop_signal() { return g_stop_signal; }

const char* signal_name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void set_stop_signal_for_test(int signal) { g_stop_signal = signal; }

}  // namespace util
