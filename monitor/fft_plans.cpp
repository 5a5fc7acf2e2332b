#include "fft_plans.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace graftel {

namespace {

// What went wrong and the number it concerns, then exit: the callers have
// no way to report a failure.
[[noreturn]] void fail(const char *what, uint64_t count) {
  std::fprintf(stderr, "graftel: %s: %lu\n", what, static_cast<unsigned long>(count));
  std::exit(EXIT_FAILURE);
}

struct FftwFree {
  void operator()(float *p) const { fftwf_free(p); }
};

struct WorkArray {
  std::unique_ptr<float, FftwFree> data;
  uint64_t floats = 0;
};

// Plans are made with FFTW_ESTIMATE: planning costs microseconds instead of
// seconds, and the same length always gets the same plan, so results do not
// change from run to run. The cache's mutex serialises graftel's planning;
// FFTW is also told to serialise its planner against other FFTW users in the
// process. Executing a plan is thread-safe in FFTW.
class PlanCache {
 public:
  PlanCache() { fftwf_make_planner_thread_safe(); }
  PlanCache(const PlanCache &) = delete;
  PlanCache &operator=(const PlanCache &) = delete;
  ~PlanCache() {
    for (auto &entry : plans_) fftwf_destroy_plan(entry.second);
  }

  fftwf_plan get(Transform kind, uint64_t length) {
    if (length > INT_MAX) fail("too many points for one transform", length);
    const std::lock_guard lock(mutex_);
    const auto key = std::make_pair(kind, length);
    if (const auto found = plans_.find(key); found != plans_.end()) return found->second;
    fftwf_plan plan = make(kind, length);
    if (plan == nullptr) fail("FFTW could not plan a transform of this many points", length);
    plans_.emplace(key, plan);
    return plan;
  }

 private:
  // Planned on the calling thread's work array, which has the length's size
  // and the alignment of every work array. FFTW_ESTIMATE leaves it untouched.
  static fftwf_plan make(Transform kind, uint64_t length) {
    const int n = static_cast<int>(length);
    constexpr unsigned flags = FFTW_ESTIMATE;
    switch (kind) {
      case Transform::ComplexMinus:
      case Transform::ComplexPlus: {
        auto *array = reinterpret_cast<fftwf_complex *>(work_array(2 * length));
        const int sign = kind == Transform::ComplexMinus ? FFTW_FORWARD : FFTW_BACKWARD;
        return fftwf_plan_dft_1d(n, array, array, sign, flags);
      }
      case Transform::RealToComplex: {
        float *array = work_array(length + 2);
        return fftwf_plan_dft_r2c_1d(n, array, reinterpret_cast<fftwf_complex *>(array), flags);
      }
      case Transform::ComplexToReal: {
        float *array = work_array(length + 2);
        return fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex *>(array), array, flags);
      }
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::map<std::pair<Transform, uint64_t>, fftwf_plan> plans_;
};

}  // namespace

float *work_array(uint64_t floats) {
  thread_local WorkArray work;
  if (work.floats < floats) {
    work.data.reset();
    work.data.reset(fftwf_alloc_real(floats));
    if (work.data == nullptr) fail("not enough memory for the transform's work array of this many floats", floats);
    work.floats = floats;
  }
  return work.data.get();
}

fftwf_plan cached_plan(Transform kind, uint64_t length) {
  static PlanCache cache;
  return cache.get(kind, length);
}

}  // namespace graftel
