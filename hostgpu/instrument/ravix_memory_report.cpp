// ravix_memory_report: the memory profile of every kernel of the beamformer
// (ravix_cuda) and calibration (ravix_calib_cuda) modules, as Markdown on
// standard output. Needs the instrumented build (RAVIX_INSTRUMENTED=ON).
//
//   ravix_memory_report [SOURCE_ROOT]
//
// Source paths in the tables are shown relative to SOURCE_ROOT (default: the
// source tree this program was built from). Sections: the pipeline's default
// shapes (16 antennas, 32 channels, blocks of 4096 samples) through each
// launcher, then the TFS to FST transpose at the signal counts where its
// unpadded tile is predicted to conflict, with predicted and measured degrees.
// Every launch runs under the device checks as well; a finding fails its
// launch. Exits with 1, after a message, when a launch or kernel fails.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_array.h"
#include "instrument/check_observer.h"
#include "instrument/memory_profile.h"
#include "instrument/memory_report.h"
#include "ravix_calib_cuda.h"
#include "ravix_cuda.h"

namespace {

using gpu::check_cuda;
using gpu::DeviceArray;
using ravix_host::instrument::KernelProfile;
using ravix_host::instrument::MemoryProfile;

// Deterministic sample codes and values: the access patterns do not depend on
// them, only the decisions of the excision kernels do.
std::vector<int8_t> codes(size_t n, uint32_t seed) {
  std::vector<int8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<int8_t>(static_cast<int>(seed >> 24) % 41 - 20);
  }
  return v;
}
std::vector<float> values(size_t n, float lo, float hi, uint32_t seed) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
  }
  return v;
}
std::vector<float2> complex_values(size_t n, uint32_t seed) {
  std::vector<float> f = values(2 * n, -1.0f, 1.0f, seed);
  std::vector<float2> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = float2{f[2 * i], f[2 * i + 1]};
  return v;
}

void finish(const char* step) {
  check_cuda(cudaDeviceSynchronize(), step);
  check_cuda(cudaGetLastError(), step);
}

struct Shape {
  uint32_t nant, nchan, ndat;
  uint64_t block_bytes() const { return uint64_t{2} * nant * nchan * ndat; }
  uint64_t channel_bytes() const { return uint64_t{2} * nant * ndat; }
};

constexpr uint32_t kDelayTaps = 33;
constexpr uint32_t kBeams = 24;
constexpr uint32_t kSkWindow = 256;
constexpr float kSkLower = 0.698159f, kSkUpper = 1.49597f;
constexpr uint32_t kFine = 64;

void run_beamformer(const Shape& s) {
  const uint32_t nsignal = s.nant * s.nchan;
  DeviceArray<int8_t> tfs(codes(s.block_bytes(), 1)), fst(s.block_bytes()), delayed(s.block_bytes());
  check_cuda(ravix_input_transpose_TFS_to_FST(nullptr, tfs.get(), fst.get(), tfs.bytes(), s.nchan, s.nant), "TFS to FST");
  DeviceArray<int8_t> overlap(codes(2 * nsignal * kDelayTaps, 2));
  DeviceArray<float> delays(values(nsignal, -2.0f, 2.0f, 3));
  check_cuda(ravix_input_delay_fractional(nullptr, fst.get(), delayed.get(), overlap.get(), delays.get(), fst.bytes(),
                                          s.nchan, s.nant, kDelayTaps),
             "fractional delay");
  std::vector<float> scales(s.nant, 1.0f);
  check_cuda(ravix_input_rephase_scales(nullptr, scales.data(), sizeof(float) * scales.size()), "rephase scales");
  DeviceArray<float2> phasors(complex_values(uint64_t{s.nchan} * 32, 4));
  check_cuda(ravix_input_rephase(nullptr, delayed.get(), phasors.get(), delayed.bytes(), s.nchan, s.nant), "rephase");
  check_cuda(ravix_input_rephase_TFS(nullptr, tfs.get(), tfs.bytes(), s.nchan, s.nant, 0), "rephase TFS");
  DeviceArray<int8_t> ft(uint64_t{2} * s.nchan * s.ndat), tf(ft.count());
  check_cuda(ravix_input_sum_ant(nullptr, delayed.get(), ft.get(), delayed.bytes(), s.nchan, s.nant), "antenna sum");
  check_cuda(ravix_input_transpose_FT_to_TF(nullptr, ft.get(), tf.get(), ft.bytes(), s.nchan), "FT to TF");
  DeviceArray<int8_t> stf(s.block_bytes());
  check_cuda(ravix_input_transpose_FST_to_STF(nullptr, delayed.get(), stf.get(), delayed.bytes(), s.nchan, s.nant),
             "FST to STF");
  // One channel's ST samples, as the pipeline forms its beams.
  DeviceArray<float> beams(uint64_t{kBeams} * s.ndat);
  DeviceArray<float> fan(values(uint64_t{2} * kBeams * s.nant, -1.0f, 1.0f, 5));
  check_cuda(ravix_tile_beams_precomp(nullptr, delayed.get(), beams.get(), fan.get(), s.channel_bytes(), kBeams, s.nant),
             "fan beams");
  DeviceArray<float> beam_values(values(kBeams, -1.0f, 1.0f, 6)), antenna_values(values(s.nant, -1.0f, 1.0f, 7));
  check_cuda(ravix_tile_beams(nullptr, delayed.get(), beams.get(), beam_values.get(), antenna_values.get(),
                              s.channel_bytes(), kBeams, s.nant),
             "fan beams with a fixed phasor");
  DeviceArray<float2> tied(s.ndat), tie(complex_values(s.nant, 8));
  check_cuda(ravix_tie_beam(nullptr, delayed.get(), tied.get(), tie.get(), s.channel_bytes(), s.nant), "tied beam");
  finish("beamformer kernels");
}

void run_calibration(const Shape& s) {
  const uint64_t samples = uint64_t{s.nant} * s.ndat;  // of one channel
  DeviceArray<int8_t> tfs(codes(s.block_bytes(), 9)), fts(s.block_bytes());
  DeviceArray<float> floats(s.block_bytes());
  check_cuda(ravix_byte_to_float(tfs.get(), floats.get(), tfs.bytes(), nullptr), "byte to float");
  check_cuda(ravix_transpose_TFS_to_FTS(tfs.get(), fts.get(), fts.bytes(), s.nchan, s.nant, nullptr), "TFS to FTS");
  DeviceArray<float2> st(samples);
  check_cuda(ravix_transpose_TS_to_ST(fts.get(), st.get(), s.channel_bytes(), s.nant, nullptr), "TS to ST");
  DeviceArray<uint8_t> flags(samples / kSkWindow);
  ravix_skzap_flagged(st.get(), flags.get(), st.bytes(), s.nant, kSkWindow, kSkLower, kSkUpper, nullptr);
  ravix_skzap(st.get(), st.bytes(), s.nant, kSkWindow, kSkLower, kSkUpper, nullptr);
  float2* scratch = nullptr;
  uint64_t scratch_bytes = 0;
  ravix_skzap2(st.get(), &scratch, &scratch_bytes, st.bytes(), s.nant, kSkWindow, nullptr);
  finish("excision");
  cudaFree(scratch);
  std::vector<ravix_baseline_t> cross, autos;
  for (uint32_t a = 0; a < s.nant; ++a) {
    autos.push_back({a, a});
    for (uint32_t b = a + 1; b < s.nant; ++b) cross.push_back({a, b});
  }
  const auto nbaseline = static_cast<uint32_t>(cross.size());
  DeviceArray<ravix_baseline_t> d_cross(cross), d_autos(autos);
  DeviceArray<float2> spectra(complex_values(samples, 10));
  DeviceArray<float2> cc(uint64_t{nbaseline} * kFine), ac(uint64_t{s.nant} * kFine), products(samples);
  // The accumulations add to what these hold; from garbage, the lag search's
  // peaks (and so the addresses it reads) would change from run to run.
  cc.clear();
  ac.clear();
  check_cuda(ravix_accumulate_cp_spectra(spectra.get(), cc.get(), d_cross.get(), kFine, s.ndat / kFine, nbaseline,
                                         s.ndat, nullptr),
             "cross-power spectra");
  check_cuda(ravix_multiply_baselines(products.get(), spectra.get(), d_autos.get(), s.ndat, s.nant, nullptr),
             "baseline products");
  check_cuda(ravix_accumulate_bandpass(products.get(), ac.get(), s.nant, s.ndat, kFine, nullptr), "bandpass");
  // The lag search: spectra of every baseline padded 8 times, then the peaks.
  constexpr uint32_t kPadded = 8 * kFine;
  DeviceArray<float2> padded(uint64_t{nbaseline} * kPadded);
  check_cuda(ravix_zero_pad_spectra(cc.get(), padded.get(), nbaseline, kFine, kPadded, nullptr), "zero padding");
  DeviceArray<float> lags(nbaseline), snrs(nbaseline);
  check_cuda(ravix_static_delay(padded.get(), lags.get(), snrs.get(), nbaseline, kPadded, nullptr), "lag search");
  finish("calibration kernels");
}

std::string profile_section(const std::function<void()>& run, std::vector<KernelProfile>* kernels,
                            const std::string& root) {
  MemoryProfile profile;
  run();
  *kernels = profile.kernels();
  return ravix_host::instrument::markdown_report(*kernels, root);
}

// The worst and mean conflict degree of the kernel's shared loads (the
// tile's read in the transposes' store phase).
std::pair<uint64_t, double> shared_load_conflicts(const KernelProfile& k) {
  ravix_host::instrument::InstructionProfile loads;
  for (const auto& p : k.instructions)
    if (p.space == ravix_host::instrument::MemorySpace::shared && p.kind == ravix_host::instrument::AccessKind::load)
      loads.add(p);
  return {loads.worst_conflict_degree,
          loads.warp_accesses ? static_cast<double>(loads.bank_passes) / static_cast<double>(loads.warp_accesses) : 0};
}

// The degree predicted for a tile row of `nsignal` 2-byte words: the 32
// lanes read words nsignal / 2 apart, which fall in 32 / gcd(nsignal / 2, 32)
// distinct banks, gcd(nsignal / 2, 32) words in each.
unsigned predicted_degree(uint32_t nsignal) { return std::gcd(nsignal / 2, 32u); }

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? std::string(argv[1]) : std::string(RAVIX_SOURCE_ROOT);
  if (!root.empty() && root.back() != '/') root += '/';
  try {
    ravix_host::instrument::enable_checks();
    std::string md = "## Memory profile of the kernels on the host layer\n\n";
    const Shape pipeline{16, 32, 4096};
    std::vector<KernelProfile> run;
    md += "### The pipeline's shapes: 16 antennas, 32 channels, 4096 samples a block\n\n";
    md += profile_section([&] { run_beamformer(pipeline); }, &run, root);
    std::set<std::string> profiled;
    for (const KernelProfile& k : run) profiled.insert(k.kernel);
    md += profile_section([&] { run_calibration(pipeline); }, &run, root);
    for (const KernelProfile& k : run) profiled.insert(k.kernel);

    md += "### TFS to FST where its unpadded tile conflicts\n\n"
          "The tile's reads in the write phase, 1024 samples a signal, as specified (unpadded) and through "
          "`ravix_input_transpose_TFS_to_FST_padded`.\n\n"
          "| nchan x nant | channels | antennas | predicted degree | measured worst | measured mean | "
          "padded worst | padded mean |\n"
          "|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    std::string tables;
    for (uint32_t nchan : {40u, 20u, 16u, 8u, 10u}) {
      const Shape s{16, nchan, 1024};
      const uint32_t nsignal = s.nant * s.nchan;
      std::pair<uint64_t, double> measured[2];
      for (bool padded : {false, true}) {
        auto launch = padded ? ravix_input_transpose_TFS_to_FST_padded : ravix_input_transpose_TFS_to_FST;
        std::vector<KernelProfile> k;
        std::string table = profile_section(
            [&] {
              DeviceArray<int8_t> in(codes(s.block_bytes(), 11)), out(s.block_bytes());
              check_cuda(launch(nullptr, in.get(), out.get(), in.bytes(), s.nchan, s.nant), "TFS to FST");
              finish("TFS to FST");
            },
            &k, root);
        if (!padded)
          tables += "**" + std::to_string(nsignal) + " signals (" + std::to_string(nchan) +
                    " channels x 16 antennas):**\n\n" + table;
        measured[padded] = k.empty() ? std::pair<uint64_t, double>{0, 0} : shared_load_conflicts(k.front());
      }
      char row[200];
      std::snprintf(row, sizeof row, "| %u | %u | %u | %u | %llu | %.2f | %llu | %.2f |\n", nsignal, nchan, s.nant,
                    predicted_degree(nsignal), static_cast<unsigned long long>(measured[0].first), measured[0].second,
                    static_cast<unsigned long long>(measured[1].first), measured[1].second);
      md += row;
    }
    md += "\n" + tables;

    std::string missing;
    for (const char* module : {"ravix_cuda", "ravix_calib_cuda"})
      for (const std::string& name : ravix_host::registered_kernels(module))
        if (!profiled.count(name)) missing += (missing.empty() ? "" : ", ") + name;
    if (!missing.empty()) md += "Registered kernels that no launcher runs (not profiled): " + missing + ".\n";
    md += "\nEvery launch above also ran under the device checks (shared-memory races, barriers, addresses out of "
          "bounds or misaligned) and none had a finding.\n";
    std::fputs(md.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ravix_memory_report: %s\n", e.what());
    return 1;
  }
}
