// The memory profile of the kernels that run while it exists: what each warp
// asks of global, shared and constant memory, per kernel and per
// instruction.
//
// Warp accesses: the accesses of the lanes of one warp to the same
// instruction at the same occurrence (the n-th time each lane runs it since
// its last __syncthreads) form one warp access, as the lanes of a warp issue
// an instruction together. A warp access is complete when every lane of the
// warp took part, or else at the next __syncthreads that all threads reach,
// or at the end of the block (lanes that took another branch, or returned,
// are missing from it, as masked-off lanes are on a device).
//
// The host compiler may read a float2 (or any aligned pair) as two halves
// where a GPU's compiler reads it whole: two consecutive accesses of one
// thread to the two halves of an aligned 8- or 16-byte unit count as one
// access of the unit, at the first half's instruction.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_MEMORY_PROFILE_H
#define RAVIX_HOSTGPU_INSTRUMENT_MEMORY_PROFILE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instrument/access_trace.h"

namespace ravix_host::instrument {

// One instruction's warp accesses to one memory space.
struct InstructionProfile {
  uintptr_t pc = 0;
  MemorySpace space = MemorySpace::global;
  AccessKind kind = AccessKind::load;
  uint64_t warp_accesses = 0;
  uint64_t lane_accesses = 0;
  uint64_t bytes = 0;  // distinct bytes requested, summed over warp accesses
  // global: sectors moved, and the least that the bytes requested need
  uint64_t sectors = 0;
  uint64_t minimum_sectors = 0;
  // shared: passes over the banks (sum of conflict degrees), the least the
  // distinct words need, and the worst degree of one warp access
  uint64_t bank_passes = 0;
  uint64_t minimum_bank_passes = 0;
  uint64_t worst_conflict_degree = 0;
  // constant: distinct addresses, summed and the most of one warp access
  uint64_t constant_addresses = 0;
  uint64_t worst_constant_addresses = 0;

  void add(const InstructionProfile& other);
};

struct KernelProfile {
  std::string module;
  std::string kernel;
  uint64_t launches = 0;
  // Global memory: bytes moved (32 per sector) and the least a kernel must
  // move, every byte it reads read once and every byte it writes written once.
  uint64_t global_bytes_moved = 0;
  uint64_t global_bytes_minimum = 0;
  std::vector<InstructionProfile> instructions;  // by pc, space and kind
};

class MemoryProfile final : public Observer {
 public:
  MemoryProfile();  // registered for the launches that start from now on
  ~MemoryProfile() override;
  MemoryProfile(const MemoryProfile&) = delete;
  MemoryProfile& operator=(const MemoryProfile&) = delete;

  // In the order the kernels first ran. Call when no launch runs.
  std::vector<KernelProfile> kernels() const;

  void launch_begin(const LaunchInfo& launch) override;
  cudaError_t launch_end(const LaunchInfo& launch) override;
  void block_begin(const BlockInfo& block) override;
  void access(const Access& access) override;
  void barrier(const BarrierEvent& event) override;
  void block_barrier_released(const BlockInfo& block) override;
  void thread_returned(const BlockInfo& block, unsigned thread_linear, uint64_t block_barriers) override;
  void block_end(const BlockInfo& block, bool deadlocked) override;

  struct LaunchState;
  struct BlockState;

 private:
  BlockState& block_state();

  mutable std::mutex mutex_;
  std::map<const LaunchInfo*, std::unique_ptr<LaunchState>> launches_;
  std::vector<KernelProfile> kernels_;
};

}  // namespace ravix_host::instrument

#endif
