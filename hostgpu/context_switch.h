// Execution contexts for the threads of a block: each runs on a stack of its
// own and hands the core to another one by a symmetric switch. On x86-64 the
// switch is a few instructions of our own that always return to the one call
// site in switch_context, so the return after a switch is predicted; other
// platforms use Boost.Context. Every switch is annotated for AddressSanitizer.
#ifndef RAVIX_HOSTGPU_CONTEXT_SWITCH_H
#define RAVIX_HOSTGPU_CONTEXT_SWITCH_H

#include <cstddef>
#include <utility>

#include "address_sanitizer.h"

#if defined(__x86_64__) && defined(__ELF__) && !defined(RAVIX_HOSTGPU_BOOST_SWITCH)
#define RAVIX_HOSTGPU_OWN_SWITCH 1
#else
#include <boost/context/fiber.hpp>
#endif

// With the layer's own switch and no sanitizer, nothing needs to run after a
// switch on the context switched to: a context may pass the core on as its
// very last act and, when continued, return straight into its caller.
#if defined(RAVIX_HOSTGPU_OWN_SWITCH) && !defined(RAVIX_HOSTGPU_ASAN)
#define RAVIX_HOSTGPU_SWITCH_IS_LAST_ACT 1
#endif

namespace ravix_host {

struct StackRange {
  const void* bottom = nullptr;
  size_t size = 0;
};

// A suspended context, continued at most once; empty once continued.
class Context {
 public:
  Context() = default;
  Context(Context&& other) noexcept { *this = std::move(other); }
  Context& operator=(Context&& other) noexcept {
#ifdef RAVIX_HOSTGPU_OWN_SWITCH
    sp_ = std::exchange(other.sp_, nullptr);
#else
    fiber_ = std::move(other.fiber_);
#endif
    stack_ = other.stack_;
    return *this;
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Starts loading what continuing this context reads first (the top of
  // its saved frames), so that a switch to it later finds them in cache.
  void prefetch() const {
#ifdef RAVIX_HOSTGPU_OWN_SWITCH
    const char* top = static_cast<const char*>(sp_);
    for (int line = 0; line < kPrefetchLines; ++line) __builtin_prefetch(top + 64 * line);
#endif
  }

 private:
  friend struct ContextAccess;
  // The saved registers and the frame the switch returns into. (More lines
  // measured no faster: the frames further up are read later, in time.)
  static constexpr int kPrefetchLines = 2;
#ifdef RAVIX_HOSTGPU_OWN_SWITCH
  void* sp_ = nullptr;  // where its registers were saved
#else
  boost::context::fiber fiber_;
#endif
  StackRange stack_;  // the stack it runs on, for the sanitizer's annotations
};

// Internal to the library: called directly, not through the symbol table.
#define RAVIX_HOSTGPU_INTERNAL __attribute__((visibility("hidden")))

// Suspends the running context into `*mine` and continues `*target`, which
// is left empty; returns when somebody continues `*mine`.
RAVIX_HOSTGPU_INTERNAL void switch_context(Context* target, Context* mine);

#ifdef RAVIX_HOSTGPU_SWITCH_IS_LAST_ACT
// Makes `*suspended`, when continued, call `entry` from the point where it
// switched away, as if that point had called it, instead of going on there.
RAVIX_HOSTGPU_INTERNAL void divert(Context* suspended, void (*entry)());
#endif

// As switch_context, but `target` is continued by a jump to where it
// suspended, not by a return. A return is predicted to go back to the caller
// of the switch, which it does only when the target suspended from that same
// call; a jump is predicted from where this call's targets went before. So
// it suits a call whose targets suspend at one or a few places that are not
// its own: runners parked between blocks, or the threads that wait at one
// barrier, continued by a runner whose thread has returned.
RAVIX_HOSTGPU_INTERNAL void switch_by_jump(Context* target, Context* mine);

// A context on a stack of its own that, once continued, runs `body`, then
// continues the context `body` returns and gives its stack back for reuse.
RAVIX_HOSTGPU_INTERNAL Context new_context(Context (*body)());

}  // namespace ravix_host

#endif
