#include "signal_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace ravix_tools {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A null-terminated array of C strings, read by the handler; replaced and
// freed only with the signals blocked, so the handler never sees freed memory.
std::atomic<char**> doomed{nullptr};

extern "C" void remove_and_reraise(int signal_number) {
  // unlink and raise are async-signal-safe. SA_RESETHAND has restored the
  // default action; the raised signal is delivered when the handler returns.
  if (char** paths = doomed.load())
    for (; *paths != nullptr; ++paths) ::unlink(*paths);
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

void free_list(char** paths) {
  if (paths == nullptr) return;
  for (char** p = paths; *p != nullptr; ++p) std::free(*p);
  std::free(paths);
}

sigset_t cleanup_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kSignals) sigaddset(&set, s);
  return set;
}

// Puts `paths` (owned, or null) in place of the current list and frees the
// old one with the signals blocked.
void replace_list(char** paths) {
  with_cleanup_signals_blocked([paths] { free_list(doomed.exchange(paths)); });
}

}  // namespace

void remove_on_signal(const std::vector<std::string>& paths) {
  static_assert(std::atomic<char**>::is_always_lock_free);
  install_handlers_once();
  char** list = static_cast<char**>(std::calloc(paths.size() + 1, sizeof(char*)));
  if (list == nullptr) return;
  for (size_t i = 0; i < paths.size(); ++i) list[i] = ::strdup(paths[i].c_str());
  replace_list(list);
}

void remove_on_signal(const std::string& path) { remove_on_signal(std::vector<std::string>{path}); }

void keep_on_signal() { replace_list(nullptr); }

void with_cleanup_signals_blocked(const std::function<void()>& f) {
  const sigset_t block = cleanup_signals();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &block, &previous);
  f();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace ravix_tools
