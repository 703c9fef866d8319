#include "util/stop_signal.h"

#include <poll.h>

#include <chrono>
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

bool wait_unless_stopped(long milliseconds) {
  // The stop signals are held back between the look at the flag and the wait, and let through
  // only inside ppoll, so that one arriving in between cuts the wait short instead of being
  // noted after it.
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  sigprocmask(SIG_BLOCK, &stops, &before);
  sigset_t during = before;
  sigdelset(&during, SIGTERM);
  sigdelset(&during, SIGINT);
  sigdelset(&during, SIGHUP);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (g_stop_signal == 0) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) break;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(ns / 1'000'000'000),
                        static_cast<long>(ns % 1'000'000'000)};
    ppoll(nullptr, 0, &wait, &during);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return g_stop_signal == 0;
}

void set_stop_signal_for_test(int signal) { g_stop_signal = signal; }

}  // namespace util
