// cuFFT's complex transforms, checked against a plain DFT in double
// precision: lengths and batches, both directions, in place and out of place,
// the advanced layout, stream order with kernels before and after, and the
// error codes. The same tests run against the toolkit's cuFFT in the nvcc
// build.
#include <gtest/gtest.h>

#include <cufft.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "device_array.h"
#include "ravix_calib_cuda.h"

namespace {

using Complex = std::complex<double>;

// X_k = sum_j x_j exp(sign * 2 pi i j k / n), unnormalised.
std::vector<Complex> dft(const std::vector<Complex>& x, int sign) {
  const size_t n = x.size();
  std::vector<Complex> out(n);
  for (size_t k = 0; k < n; ++k)
    for (size_t j = 0; j < n; ++j)
      out[k] += x[j] * std::polar(1.0, sign * 2.0 * M_PI * static_cast<double>(j * k % n) / static_cast<double>(n));
  return out;
}

// A single-precision FFT's error in any output is within a few units of
// rounding per stage times the transform's L2 norm (sqrt(n) |x|): 8 eps
// log2(n) sqrt(n) |x|, with room to spare. A wrong sign, scale, order or
// row is off by the order of |X| itself.
double tolerance(const std::vector<Complex>& x) {
  double norm = 0.0;
  for (const Complex& v : x) norm += std::norm(v);
  const double n = static_cast<double>(x.size());
  return 8.0 * std::ldexp(1.0, -24) * std::max(1.0, std::log2(n)) * std::sqrt(n * norm) + 1e-30;
}

std::vector<float2> signal(size_t count, unsigned seed) {
  std::vector<float2> v(count);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i * 7 + seed);
    v[i] = make_float2(static_cast<float>(std::sin(0.37 * t) + 0.25 * std::cos(1.9 * t)),
                       static_cast<float>(std::cos(0.11 * t * t / (count + 1.0)) - 0.5));
  }
  return v;
}

Complex at(const std::vector<float2>& v, size_t i) { return {v[i].x, v[i].y}; }

// Expects out[o + k * ostride] to be the DFT of in[i + j * istride].
void expect_transform(const std::vector<float2>& in, size_t i, int istride, const std::vector<float2>& out, size_t o,
                      int ostride, int n, int sign) {
  std::vector<Complex> x;
  for (int j = 0; j < n; ++j) x.push_back(at(in, i + static_cast<size_t>(j) * istride));
  const std::vector<Complex> want = dft(x, sign);
  const double tol = tolerance(x);
  for (int k = 0; k < n; ++k) {
    const Complex got = at(out, o + static_cast<size_t>(k) * ostride);
    ASSERT_LE(std::abs(got - want[k]), tol) << "point " << k << " of the row at " << o;
  }
}

struct Shape {
  int n;
  int batch;
  int direction;
  bool in_place;
};

class Transform : public ::testing::TestWithParam<Shape> {};

TEST_P(Transform, MatchesThePlainDft) {
  const Shape s = GetParam();
  const size_t count = static_cast<size_t>(s.n) * s.batch;
  const std::vector<float2> in = signal(count, static_cast<unsigned>(s.n + s.batch));
  gpu::DeviceArray<float2> d_in(in);
  gpu::DeviceArray<float2> d_out(count, make_float2(-7.0f, -7.0f));
  cufftHandle plan;
  ASSERT_EQ(cufftPlan1d(&plan, s.n, CUFFT_C2C, s.batch), CUFFT_SUCCESS);
  float2* out = s.in_place ? d_in.get() : d_out.get();
  ASSERT_EQ(cufftExecC2C(plan, d_in.get(), out, s.direction), CUFFT_SUCCESS);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
  const std::vector<float2> result = s.in_place ? d_in.download() : d_out.download();
  if (!s.in_place) {
    const std::vector<float2> input_after = d_in.download();
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(input_after[i].x == in[i].x && input_after[i].y == in[i].y);
  }
  for (int b = 0; b < s.batch; ++b) {
    const size_t row = static_cast<size_t>(b) * s.n;
    expect_transform(in, row, 1, result, row, 1, s.n, s.direction);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Transform,
    ::testing::Values(Shape{64, 3, CUFFT_FORWARD, true}, Shape{64, 3, CUFFT_INVERSE, true},
                      Shape{64, 3, CUFFT_FORWARD, false}, Shape{512, 2, CUFFT_INVERSE, false},
                      Shape{512, 5, CUFFT_INVERSE, true}, Shape{12, 4, CUFFT_FORWARD, false},
                      Shape{7, 3, CUFFT_INVERSE, true}, Shape{1, 2, CUFFT_FORWARD, false}),
    [](const auto& info) {
      const Shape& s = info.param;
      return "n" + std::to_string(s.n) + "x" + std::to_string(s.batch) +
             (s.direction == CUFFT_FORWARD ? "Forward" : "Inverse") + (s.in_place ? "InPlace" : "OutOfPlace");
    });

// Point x of transform b at b * dist + x * stride; what lies between is not
// touched.
TEST(TransformLayout, AdvancedLayoutReadsAndWritesOnlyItsPoints) {
  int n = 8;
  const int batch = 3, istride = 2, idist = 20, ostride = 3, odist = 25;
  int inembed = 10, onembed = 8;
  const std::vector<float2> in = signal(static_cast<size_t>(idist) * batch, 5);
  const float2 untouched = make_float2(-7.0f, 3.0f);
  gpu::DeviceArray<float2> d_in(in);
  gpu::DeviceArray<float2> d_out(static_cast<size_t>(odist) * batch, untouched);
  cufftHandle plan;
  ASSERT_EQ(cufftPlanMany(&plan, 1, &n, &inembed, istride, idist, &onembed, ostride, odist, CUFFT_C2C, batch),
            CUFFT_SUCCESS);
  ASSERT_EQ(cufftExecC2C(plan, d_in.get(), d_out.get(), CUFFT_FORWARD), CUFFT_SUCCESS);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
  const std::vector<float2> out = d_out.download();
  for (int b = 0; b < batch; ++b) expect_transform(in, b * idist, istride, out, b * odist, ostride, n, CUFFT_FORWARD);
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t within = i % odist;
    if (within % ostride == 0 && within / ostride < static_cast<size_t>(n)) continue;
    EXPECT_TRUE(out[i].x == untouched.x && out[i].y == untouched.y) << "value " << i << " was written";
  }
}

// Without embeddings the strides and distances are ignored: rows follow each
// other.
TEST(TransformLayout, NullEmbeddingMeansContiguousRows) {
  int n = 16;
  const int batch = 2;
  const std::vector<float2> in = signal(static_cast<size_t>(n) * batch, 9);
  gpu::DeviceArray<float2> d_data(in);
  cufftHandle plan;
  ASSERT_EQ(cufftPlanMany(&plan, 1, &n, nullptr, 5, 99, nullptr, 3, 77, CUFFT_C2C, batch), CUFFT_SUCCESS);
  ASSERT_EQ(cufftExecC2C(plan, d_data.get(), d_data.get(), CUFFT_INVERSE), CUFFT_SUCCESS);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
  const std::vector<float2> out = d_data.download();
  for (int b = 0; b < batch; ++b) expect_transform(in, b * n, 1, out, b * n, 1, n, CUFFT_INVERSE);
}

// Holds a stream's work until released, so that the order of what is
// enqueued behind it does not depend on timing.
struct Gate {
  std::atomic<bool> open{false};
  static void wait(void* self) {
    while (!static_cast<Gate*>(self)->open.load()) std::this_thread::yield();
  }
};

// Bytes to floats (a kernel), the transform, then |X|^2 (a kernel), all on
// one stream behind a closed gate: a transform that ran when called, or out
// of the stream's order, would see the floats unwritten, and the last kernel
// would square untransformed values.
TEST(TransformOnAStream, RunsInOrderBetweenKernels) {
  const int n = 64, batch = 2;
  const size_t count = static_cast<size_t>(n) * batch;
  std::vector<int8_t> bytes(2 * count);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<int8_t>((i * 37 + 11) % 255 - 127);
  gpu::DeviceArray<int8_t> d_bytes(bytes);
  gpu::DeviceArray<float2> d_values(count, make_float2(0.0f, 0.0f));
  gpu::DeviceArray<float2> d_power(count, make_float2(0.0f, 0.0f));
  gpu::DeviceArray<ravix_baseline_t> d_self(std::vector<ravix_baseline_t>{{0, 0}});
  gpu::Stream stream;
  cufftHandle plan;
  ASSERT_EQ(cufftPlan1d(&plan, n, CUFFT_C2C, batch), CUFFT_SUCCESS);
  ASSERT_EQ(cufftSetStream(plan, stream.get()), CUFFT_SUCCESS);

  Gate gate;
  ASSERT_EQ(cudaLaunchHostFunc(stream.get(), Gate::wait, &gate), cudaSuccess);
  ravix_byte_to_float(d_bytes.get(), reinterpret_cast<float*>(d_values.get()), 2 * count, stream.get());
  ASSERT_EQ(cufftExecC2C(plan, d_values.get(), d_values.get(), CUFFT_FORWARD), CUFFT_SUCCESS);
  // Destroyed before its transform ran: the transform is still done.
  ASSERT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
  ravix_multiply_baselines(d_power.get(), d_values.get(), d_self.get(), static_cast<uint32_t>(count), 1,
                           stream.get());
  gate.open = true;
  stream.finish("transform between kernels");

  std::vector<float2> values(count);
  for (size_t i = 0; i < count; ++i)
    values[i] = make_float2((bytes[2 * i] + 0.5f) / 127.5f, (bytes[2 * i + 1] + 0.5f) / 127.5f);
  const std::vector<float2> power = d_power.download();
  for (int b = 0; b < batch; ++b) {
    std::vector<Complex> x;
    for (int j = 0; j < n; ++j) x.push_back(at(values, static_cast<size_t>(b) * n + j));
    const std::vector<Complex> want = dft(x, CUFFT_FORWARD);
    // |X|^2 within 2 |X| tol + tol^2 of the exact square.
    const double tol = tolerance(x);
    for (int k = 0; k < n; ++k) {
      const float2 got = power[static_cast<size_t>(b) * n + k];
      const double a = std::abs(want[k]);
      ASSERT_NEAR(got.x, a * a, 2.0 * a * tol + tol * tol + 1e-6 * a * a) << "row " << b << " point " << k;
    }
  }
}

TEST(TransformErrors, AnswerAsCufftDoes) {
  cufftHandle plan;
  EXPECT_EQ(cufftPlan1d(&plan, 0, CUFFT_C2C, 1), CUFFT_INVALID_SIZE);
  EXPECT_EQ(cufftPlan1d(&plan, 16, CUFFT_C2C, 0), CUFFT_INVALID_SIZE);
  EXPECT_EQ(cufftPlan1d(&plan, 16, static_cast<cufftType>(0x7f), 1), CUFFT_INVALID_TYPE);

  ASSERT_EQ(cufftPlan1d(&plan, 16, CUFFT_C2C, 1), CUFFT_SUCCESS);
  gpu::DeviceArray<float2> d_data(16, make_float2(1.0f, 0.0f));
  EXPECT_EQ(cufftExecC2C(plan, d_data.get(), d_data.get(), 0), CUFFT_INVALID_VALUE);
  EXPECT_EQ(cufftExecC2C(plan, d_data.get(), d_data.get(), 2), CUFFT_INVALID_VALUE);
  ASSERT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);

  // A destroyed plan, as one never made, is not a plan.
  EXPECT_EQ(cufftExecC2C(plan, d_data.get(), d_data.get(), CUFFT_FORWARD), CUFFT_INVALID_PLAN);
  EXPECT_EQ(cufftSetStream(plan, nullptr), CUFFT_INVALID_PLAN);
  EXPECT_EQ(cufftDestroy(plan), CUFFT_INVALID_PLAN);
  EXPECT_EQ(cufftDestroy(-12345), CUFFT_INVALID_PLAN);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

#if !RAVIX_CUDA_RUNTIME
// What the host layer's stand-in leaves out, it says so; it takes no null
// arguments and enqueues nothing on a stream that does not exist.
TEST(TransformErrors, HostLayerNamesWhatItLeavesOut) {
  cufftHandle plan;
  int n = 16;
  int embed = 16;
  EXPECT_EQ(cufftPlan1d(&plan, 16, CUFFT_R2C, 1), CUFFT_NOT_IMPLEMENTED);
  EXPECT_EQ(cufftPlanMany(&plan, 2, &n, nullptr, 1, 1, nullptr, 1, 1, CUFFT_C2C, 1), CUFFT_NOT_IMPLEMENTED);
  EXPECT_EQ(cufftPlanMany(&plan, 0, &n, nullptr, 1, 1, nullptr, 1, 1, CUFFT_C2C, 1), CUFFT_INVALID_SIZE);
  EXPECT_EQ(cufftPlanMany(&plan, 1, &n, &embed, 0, 16, &embed, 1, 16, CUFFT_C2C, 1), CUFFT_INVALID_VALUE);
  EXPECT_EQ(cufftPlan1d(nullptr, 16, CUFFT_C2C, 1), CUFFT_INVALID_VALUE);

  // In place, the output cannot be laid out other than the input.
  ASSERT_EQ(cufftPlanMany(&plan, 1, &n, &embed, 1, 16, &embed, 2, 32, CUFFT_C2C, 1), CUFFT_SUCCESS);
  gpu::DeviceArray<float2> d_wide(32, make_float2(1.0f, 0.0f));
  EXPECT_EQ(cufftExecC2C(plan, d_wide.get(), d_wide.get(), CUFFT_FORWARD), CUFFT_INVALID_VALUE);
  EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);

  ASSERT_EQ(cufftPlan1d(&plan, 16, CUFFT_C2C, 1), CUFFT_SUCCESS);
  gpu::DeviceArray<float2> d_data(16, make_float2(1.0f, 0.0f));
  EXPECT_EQ(cufftExecC2C(plan, nullptr, d_data.get(), CUFFT_FORWARD), CUFFT_INVALID_VALUE);
  cudaStream_t gone;
  ASSERT_EQ(cudaStreamCreate(&gone), cudaSuccess);
  ASSERT_EQ(cudaStreamDestroy(gone), cudaSuccess);
  ASSERT_EQ(cufftSetStream(plan, gone), CUFFT_SUCCESS);
  EXPECT_EQ(cufftExecC2C(plan, d_data.get(), d_data.get(), CUFFT_FORWARD), CUFFT_EXEC_FAILED);
  (void)cudaGetLastError();
  EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
}
#endif

}  // namespace
