#include "context_switch.h"

#include <utility>

#include "address_sanitizer.h"
#include "fiber_stack.h"

#ifdef RAVIX_HOSTGPU_ASAN
#include <sanitizer/common_interface_defs.h>
#define RAVIX_ASAN_FIBERS 1
#endif

#ifdef RAVIX_HOSTGPU_OWN_SWITCH
// Saves the callee-saved registers on the running stack, stores the stack
// pointer in *save, loads `next` and restores the registers saved there. The
// control words of the floating-point units are not switched: every context
// of a worker thread runs with the same ones.
extern "C" void ravix_host_switch_stack(void** save, void* next);
// As ravix_host_switch_stack, but continues `next` by a jump to the address
// its call returns to, not by a return.
extern "C" void ravix_host_jump_stack(void** save, void* next);
// Where a new context begins: calls r13(r12), which never returns.
extern "C" void ravix_host_context_start();
asm(R"(
  .text
  # Saves the callee-saved registers on this stack, stores its top in
  # *save (rdi) and takes the stack at next (rsi), whose registers it
  # restores: what both entry points share.
  .macro RAVIX_HOST_TRADE_STACKS
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  .endm

  .p2align 4
  .hidden ravix_host_switch_stack
  .globl ravix_host_switch_stack
  .type ravix_host_switch_stack, @function
ravix_host_switch_stack:
  RAVIX_HOST_TRADE_STACKS
  ret
  .size ravix_host_switch_stack, .-ravix_host_switch_stack

  .p2align 4
  .hidden ravix_host_jump_stack
  .globl ravix_host_jump_stack
  .type ravix_host_jump_stack, @function
ravix_host_jump_stack:
  RAVIX_HOST_TRADE_STACKS
  popq %r11
  jmp *%r11
  .size ravix_host_jump_stack, .-ravix_host_jump_stack

  .p2align 4
  .hidden ravix_host_context_start
  .globl ravix_host_context_start
  .type ravix_host_context_start, @function
ravix_host_context_start:
  .cfi_startproc
  .cfi_undefined rip
  movq %r12, %rdi
  callq *%r13
  ud2
  .cfi_endproc
  .size ravix_host_context_start, .-ravix_host_context_start
)");
#endif

namespace ravix_host {

namespace {
// The context that switched away last: whoever it continued records it
// there (its stack and, with Boost.Context, the handle to continue it).
// Null when the context that switched away ended.
thread_local Context* handoff = nullptr;

// `fake` keeps this context's fake stack while it is away; null when the
// context ends with the switch.
void leaving_for(void** fake, const StackRange& target) {
#ifdef RAVIX_ASAN_FIBERS
  __sanitizer_start_switch_fiber(fake, target.bottom, target.size);
#else
  (void)fake;
  (void)target;
#endif
}
}  // namespace

struct ContextAccess {
  // Runs right after every switch, on the stack switched to.
  static void arrived(void* fake, Context* from, Context&& switched_from) {
    (void)from;
#ifdef RAVIX_ASAN_FIBERS
    StackRange stack;
    __sanitizer_finish_switch_fiber(fake, &stack.bottom, &stack.size);
    if (from) from->stack_ = stack;
#else
    (void)fake;
#endif
#ifdef RAVIX_HOSTGPU_OWN_SWITCH
    (void)switched_from;
#else
    if (from) from->fiber_ = std::move(switched_from.fiber_);
#endif
  }

  static void leave(Context& target, Context* mine, bool by_jump) {
    void* fake = nullptr;
    leaving_for(&fake, target.stack_);
    handoff = mine;
#ifdef RAVIX_HOSTGPU_OWN_SWITCH
    void* sp = std::exchange(target.sp_, nullptr);
    if (by_jump)
      ravix_host_jump_stack(&mine->sp_, sp);
    else
      ravix_host_switch_stack(&mine->sp_, sp);
    arrived(fake, handoff, Context{});
#else
    (void)by_jump;
    Context from;
    from.fiber_ = std::move(target.fiber_).resume();
    arrived(fake, handoff, std::move(from));
#endif
  }

#ifdef RAVIX_HOSTGPU_SWITCH_IS_LAST_ACT
  // A suspended context holds the six registers ravix_host_switch_stack
  // saved, then the address its call returns to. They move down one word and
  // `entry` goes between: the switch then returns into `entry`, which finds
  // that address where a call would have left it.
  static void divert(Context& c, void (*entry)()) {
    void** saved = static_cast<void**>(c.sp_);
    void** moved = saved - 1;
    for (int i = 0; i < 6; ++i) moved[i] = saved[i];
    moved[6] = reinterpret_cast<void*>(entry);
    c.sp_ = moved;
  }
#endif

#ifdef RAVIX_HOSTGPU_OWN_SWITCH
  // Kept at the top of a new context's stack.
  struct Start {
    Context (*body)();
    boost::context::stack_context stack;
  };

  [[noreturn]] static void begin(Start* start) {
    arrived(nullptr, handoff, Context{});
    Context next = start->body();
    // The stack goes back to the cache before the switch away from it; it is
    // handed out again only by a later allocation, on another stack.
    boost::context::stack_context stack = start->stack;
    FiberStackAllocator{nullptr, nullptr}.deallocate(stack);
    handoff = nullptr;
    leaving_for(nullptr, next.stack_);
    void* ended;
    ravix_host_switch_stack(&ended, std::exchange(next.sp_, nullptr));
    __builtin_unreachable();
  }

  static Context create(Context (*body)()) {
    Context c;
    boost::context::stack_context stack = FiberStackAllocator{&c.stack_.bottom, &c.stack_.size}.allocate();
    char* top = static_cast<char*>(stack.sp);
    auto* start = reinterpret_cast<Start*>(top - 32);
    *start = Start{body, stack};
    static_assert(sizeof(Start) <= 32);
    // Registers r15, r14, r13, r12, rbx, rbp, then the return address, placed
    // so that the stack is 16-byte aligned at the call in
    // ravix_host_context_start, as the ABI requires.
    void** frame = reinterpret_cast<void**>(top - 32 - 72);
    frame[0] = nullptr;
    frame[1] = nullptr;
    frame[2] = reinterpret_cast<void*>(&begin);
    frame[3] = start;
    frame[4] = nullptr;
    frame[5] = nullptr;
    frame[6] = reinterpret_cast<void*>(&ravix_host_context_start);
    c.sp_ = frame;
    return c;
  }
#else
  static Context create(Context (*body)()) {
    Context c;
    c.fiber_ = boost::context::fiber(std::allocator_arg, FiberStackAllocator{&c.stack_.bottom, &c.stack_.size},
                                     [body](boost::context::fiber&& from) {
                                       Context switched_from;
                                       switched_from.fiber_ = std::move(from);
                                       arrived(nullptr, handoff, std::move(switched_from));
                                       Context next = body();
                                       handoff = nullptr;
                                       leaving_for(nullptr, next.stack_);
                                       return std::move(next.fiber_);
                                     });
    return c;
  }
#endif
};

void switch_context(Context* target, Context* mine) { ContextAccess::leave(*target, mine, false); }

void switch_by_jump(Context* target, Context* mine) { ContextAccess::leave(*target, mine, true); }

#ifdef RAVIX_HOSTGPU_SWITCH_IS_LAST_ACT
void divert(Context* suspended, void (*entry)()) { ContextAccess::divert(*suspended, entry); }
#endif

Context new_context(Context (*body)()) { return ContextAccess::create(body); }

}  // namespace ravix_host
