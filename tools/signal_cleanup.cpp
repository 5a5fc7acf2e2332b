#include "signal_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ravix_tools {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler, so it is a lock-free atomic pointer to a C string
// that is replaced or freed only while the signals are blocked.
std::atomic<char*> doomed_path{nullptr};

extern "C" void remove_and_reraise(int signal_number) {
  // unlink and raise are async-signal-safe. SA_RESETHAND has restored the
  // default action; the raised signal is delivered when the handler returns.
  if (const char* path = doomed_path.load()) ::unlink(path);
  ::raise(signal_number);
}

void install_handlers_once() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = remove_and_reraise;
  action.sa_flags = SA_RESETHAND;
  sigfillset(&action.sa_mask);
  for (const int s : kSignals) {
    struct sigaction previous {};
    if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

// Puts `path` (owned, or null) in place of the current one and frees the old
// one with the signals blocked, so the handler never sees freed memory.
void replace_doomed_path(char* path) {
  sigset_t block;
  sigset_t previous;
  sigemptyset(&block);
  for (const int s : kSignals) sigaddset(&block, s);
  ::sigprocmask(SIG_BLOCK, &block, &previous);
  std::free(doomed_path.exchange(path));
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void remove_on_signal(const std::string& path) {
  static_assert(std::atomic<char*>::is_always_lock_free);
  install_handlers_once();
  replace_doomed_path(::strdup(path.c_str()));
}

void keep_on_signal() { replace_doomed_path(nullptr); }

}  // namespace ravix_tools
