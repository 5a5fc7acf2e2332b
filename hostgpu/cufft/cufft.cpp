// cuFFT's complex transforms as stream work of the host execution layer,
// computed by FFTW.
#include "cufft.h"

#include <fftw3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "stream.h"

namespace {

// The shape of a batch of transforms, in complex values.
struct Layout {
  int n;
  int batch;
  int istride, idist, ostride, odist;

  int64_t extent(int stride, int dist) const { return int64_t{batch - 1} * dist + int64_t{n - 1} * stride + 1; }
  // Only then can a transform run in place.
  bool same_in_and_out() const { return istride == ostride && idist == odist; }
};

// FFTW plans of one layout for both directions, out of place and (when the
// input and output layouts are the same) in place: an FFTW plan runs only on
// arrays placed as those it was made for.
class Transforms {
 public:
  explicit Transforms(const Layout& l) {
    // FFTW's planner is not reentrant; the plans are made before any
    // transform of them runs, and a made plan runs on any thread.
    static std::mutex planner;
    std::lock_guard lock(planner);
    // FFTW_ESTIMATE leaves the planning arrays untouched, so uninitialised
    // ones will do; FFTW_UNALIGNED lets the plans run on any caller's array.
    const int64_t in_extent = l.extent(l.istride, l.idist);
    const int64_t out_extent = l.extent(l.ostride, l.odist);
    const int64_t both = in_extent > out_extent ? in_extent : out_extent;
    std::unique_ptr<fftwf_complex[]> a(new fftwf_complex[static_cast<size_t>(both)]);
    std::unique_ptr<fftwf_complex[]> b(new fftwf_complex[static_cast<size_t>(out_extent)]);
    for (int d = 0; d < 2; ++d) {
      const int sign = d == 0 ? FFTW_FORWARD : FFTW_BACKWARD;
      if (l.same_in_and_out()) plans_[d][0] = plan(l, a.get(), a.get(), sign);
      plans_[d][1] = plan(l, a.get(), b.get(), sign);
    }
  }
  ~Transforms() {
    for (auto& by_place : plans_)
      for (fftwf_plan p : by_place)
        if (p) fftwf_destroy_plan(p);
  }
  Transforms(const Transforms&) = delete;
  Transforms& operator=(const Transforms&) = delete;

  bool complete(const Layout& l) const {
    for (const auto& by_place : plans_)
      if ((l.same_in_and_out() && !by_place[0]) || !by_place[1]) return false;
    return true;
  }

  // The plan for data in place or not; null for a transform in place whose
  // input and output layouts differ.
  fftwf_plan find(bool in_place, int direction) const {
    return plans_[direction == CUFFT_FORWARD ? 0 : 1][in_place ? 0 : 1];
  }

 private:
  static fftwf_plan plan(const Layout& l, fftwf_complex* in, fftwf_complex* out, int sign) {
    return fftwf_plan_many_dft(1, &l.n, l.batch, in, nullptr, l.istride, l.idist, out, nullptr, l.ostride, l.odist,
                               sign, FFTW_ESTIMATE | FFTW_UNALIGNED);
  }

  fftwf_plan plans_[2][2] = {};  // [forward, inverse][in place, out of place]
};

struct Plan {
  std::shared_ptr<const Transforms> transforms;  // shared with enqueued work
  cudaStream_t stream = nullptr;
};

struct Plans {
  std::mutex mutex;
  std::map<cufftHandle, Plan> by_handle;
  cufftHandle next = 1;
};
Plans& plans() {
  static Plans& p = *new Plans;
  return p;
}

bool known_type(cufftType type) {
  switch (type) {
    case CUFFT_R2C:
    case CUFFT_C2R:
    case CUFFT_C2C:
    case CUFFT_D2Z:
    case CUFFT_Z2D:
    case CUFFT_Z2Z:
      return true;
  }
  return false;
}

cufftResult make_plan(cufftHandle* handle, cufftType type, const Layout& layout) {
  if (!handle) return CUFFT_INVALID_VALUE;
  if (!known_type(type)) return CUFFT_INVALID_TYPE;
  if (layout.n < 1 || layout.batch < 1) return CUFFT_INVALID_SIZE;
  if (layout.istride < 1 || layout.idist < 1 || layout.ostride < 1 || layout.odist < 1) return CUFFT_INVALID_VALUE;
  if (type != CUFFT_C2C) return CUFFT_NOT_IMPLEMENTED;
  auto transforms = std::make_shared<const Transforms>(layout);
  if (!transforms->complete(layout)) return CUFFT_SETUP_FAILED;
  Plans& p = plans();
  std::lock_guard lock(p.mutex);
  *handle = p.next++;
  p.by_handle[*handle] = Plan{std::move(transforms), nullptr};
  return CUFFT_SUCCESS;
}

}  // namespace

extern "C" {

cufftResult cufftPlan1d(cufftHandle* plan, int nx, cufftType type, int batch) {
  return make_plan(plan, type, Layout{nx, batch, 1, nx, 1, nx});
}

cufftResult cufftPlanMany(cufftHandle* plan, int rank, int* n, int* inembed, int istride, int idist, int* onembed,
                          int ostride, int odist, cufftType type, int batch) {
  if (!n) return CUFFT_INVALID_VALUE;
  if (rank < 1 || rank > 3) return CUFFT_INVALID_SIZE;
  if (rank != 1) return CUFFT_NOT_IMPLEMENTED;
  if (!inembed || !onembed) return make_plan(plan, type, Layout{n[0], batch, 1, n[0], 1, n[0]});
  return make_plan(plan, type, Layout{n[0], batch, istride, idist, ostride, odist});
}

cufftResult cufftSetStream(cufftHandle plan, cudaStream_t stream) {
  Plans& p = plans();
  std::lock_guard lock(p.mutex);
  auto it = p.by_handle.find(plan);
  if (it == p.by_handle.end()) return CUFFT_INVALID_PLAN;
  it->second.stream = stream;
  return CUFFT_SUCCESS;
}

cufftResult cufftExecC2C(cufftHandle plan, cufftComplex* idata, cufftComplex* odata, int direction) {
  Plan found;
  {
    Plans& p = plans();
    std::lock_guard lock(p.mutex);
    auto it = p.by_handle.find(plan);
    if (it == p.by_handle.end()) return CUFFT_INVALID_PLAN;
    found = it->second;
  }
  if (!idata || !odata) return CUFFT_INVALID_VALUE;
  if (direction != CUFFT_FORWARD && direction != CUFFT_INVERSE) return CUFFT_INVALID_VALUE;
  const fftwf_plan p = found.transforms->find(idata == odata, direction);
  if (!p) return CUFFT_INVALID_VALUE;
  // The work holds the plans: a plan destroyed before its transforms ran
  // still completes them.
  auto* in = reinterpret_cast<fftwf_complex*>(idata);
  auto* out = reinterpret_cast<fftwf_complex*>(odata);
  const cudaError_t status = ravix_host::enqueue(found.stream, [t = found.transforms, p, in, out] {
    fftwf_execute_dft(p, in, out);
    return cudaSuccess;
  });
  return status == cudaSuccess ? CUFFT_SUCCESS : CUFFT_EXEC_FAILED;
}

cufftResult cufftDestroy(cufftHandle plan) {
  Plans& p = plans();
  std::lock_guard lock(p.mutex);
  return p.by_handle.erase(plan) == 1 ? CUFFT_SUCCESS : CUFFT_INVALID_PLAN;
}

}  // extern "C"
