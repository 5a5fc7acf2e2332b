// ravix_transpose_demo: runs the three input transposes on synthetic buffers
// in which every sample holds its own index, and reports whether every sample
// arrived where its order puts it. Exit status 0 when all did, 1 otherwise.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

#include "device_array.h"
#include "ravix_cuda.h"

namespace {

using Words = std::vector<uint16_t>;

// Runs one transpose of `input` on the device; `expected_at(n)` is the value
// that output word n must hold. Prints the outcome and returns whether all
// samples were in place.
bool check_transpose(const char* title, const Words& input,
                     const std::function<int(cudaStream_t, const void*, void*, uint64_t)>& launch,
                     const std::function<uint16_t(size_t)>& expected_at) {
  Words output;
  try {
    const gpu::DeviceArray<uint16_t> in(input);
    gpu::DeviceArray<uint16_t> out(input.size());
    const gpu::Stream stream;
    gpu::check_cuda(launch(stream.get(), in.get(), out.get(), in.bytes()), title);
    stream.finish(title);
    output = out.download();
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "ravix_transpose_demo: %s\n", error.what());
    return false;
  }

  size_t misplaced = 0;
  for (size_t n = 0; n < output.size(); ++n) misplaced += output[n] != expected_at(n);
  if (misplaced == 0) {
    std::printf("%s: all %zu samples in place\n", title, output.size());
  } else {
    std::printf("%s: %zu of %zu samples misplaced\n", title, misplaced, output.size());
  }
  return misplaced == 0;
}

void print_usage(FILE* to) {
  std::fputs(
      "Usage: ravix_transpose_demo [-h]\n"
      "Runs the TFS to FST, FST to STF and FT to TF transposes on buffers whose\n"
      "samples hold their own index and prints one line per transpose. Exits 0\n"
      "when every sample arrived where its order puts it, 1 otherwise.\n"
      "  -h  print this help and exit\n",
      to);
}

Words numbered(size_t count) {
  Words words(count);
  for (size_t n = 0; n < count; ++n) words[n] = static_cast<uint16_t>(n);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  opterr = 0; /* our own message, without the path the program was started by */
  for (int option; (option = getopt(argc, argv, "h")) != -1;) {
    if (option == 'h') {
      print_usage(stdout);
      return 0;
    }
    std::fprintf(stderr, "ravix_transpose_demo: unknown option -%c\n", optopt);
    print_usage(stderr);
    return 1;
  }
  if (optind < argc) {
    std::fprintf(stderr, "ravix_transpose_demo: unexpected argument '%s'\n", argv[optind]);
    print_usage(stderr);
    return 1;
  }

  const uint32_t nchan = 4, nant = 3;
  const uint64_t ndat = 100;
  const Words tfs = numbered(nchan * nant * ndat);
  // FST word (f, s, t) must hold the TFS index of the same sample, (t * nchan + f) * nant + s.
  Words fst(tfs.size());
  for (uint64_t f = 0; f < nchan; ++f)
    for (uint64_t s = 0; s < nant; ++s)
      for (uint64_t t = 0; t < ndat; ++t)
        fst[(f * nant + s) * ndat + t] = static_cast<uint16_t>((t * nchan + f) * nant + s);

  const bool tfs_ok = check_transpose(
      "TFS to FST, 4 channels x 3 antennas x 100 samples", tfs,
      [&](cudaStream_t stream, const void* in, void* out, uint64_t bytes) {
        return ravix_input_transpose_TFS_to_FST(stream, in, out, bytes, nchan, nant);
      },
      [&](size_t n) { return fst[n]; });

  const Words fst_numbered = numbered(fst.size());
  const bool stf_ok = check_transpose(
      "FST to STF, 4 channels x 3 antennas x 100 samples", fst_numbered,
      [&](cudaStream_t stream, const void* in, void* out, uint64_t bytes) {
        return ravix_input_transpose_FST_to_STF(stream, in, out, bytes, nchan, nant);
      },
      [&](size_t n) {  // STF word n is sample (s, t, f); its FST index is (f * nant + s) * ndat + t
        const uint64_t f = n % nchan, t = n / nchan % ndat, s = n / nchan / ndat;
        return static_cast<uint16_t>((f * nant + s) * ndat + t);
      });

  const uint32_t ft_nchan = 9;
  const uint64_t ft_ndat = 33;
  const bool tf_ok = check_transpose(
      "FT to TF, 9 channels x 33 samples", numbered(ft_nchan * ft_ndat),
      [&](cudaStream_t stream, const void* in, void* out, uint64_t bytes) {
        return ravix_input_transpose_FT_to_TF(stream, in, out, bytes, ft_nchan);
      },
      [&](size_t n) {  // TF word n is sample (t, f); its FT index is f * ndat + t
        return static_cast<uint16_t>(n % ft_nchan * ft_ndat + n / ft_nchan);
      });

  return tfs_ok && stf_ok && tf_ok ? 0 : 1;
}
