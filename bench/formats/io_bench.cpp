// Reading a DADA recording into TFS frames against cat reading the same
// file, and writing a filterbank file against cat writing the same bytes.
// The files (256 MiB each) live in /tmp and stay in the page cache, so both
// sides measure the copying and reordering, not the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ravix_formats.h"

namespace {

constexpr uint64_t kBytes = 256ull << 20;
constexpr uint64_t kChunkBytes = 8ull << 20;  // what ravix_convert reads at once

std::string dada_path(unsigned nchan) { return "/tmp/ravix_formats_bench_" + std::to_string(nchan) + ".dada"; }
const std::string kFilPath = "/tmp/ravix_formats_bench.fil";
const std::string kCatSource = "/tmp/ravix_formats_bench_payload";

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::abort();
}

// A DADA file of nchan channels x 2 polarisations (baseband's order, which
// must be reordered into TFS when there are several channels).
void make_dada(unsigned nchan) {
  if (access(dada_path(nchan).c_str(), R_OK) == 0) return;
  ravix_recording_info_t info{};
  info.nchan = nchan;
  info.nsig = 2;
  info.freq_mhz = 1400;
  info.chan_bw_mhz = 1;
  info.tsamp_s = 1e-6;
  info.mjd_start = 60000;
  info.nsamp = kBytes / (nchan * 4);
  char error[RAVIX_FORMAT_ERROR_BYTES];
  const int fd = ravix_dada_create(dada_path(nchan).c_str(), &info, error);
  if (fd < 0) std::abort();
  std::vector<int8_t> chunk(kChunkBytes);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = int8_t(i * 37 + i / 4096);
  for (uint64_t done = 0; done < kBytes; done += chunk.size())
    if (ravix_write_all(fd, chunk.data(), chunk.size(), "bench", error) != 0) std::abort();
  ravix_file_close(fd, "bench", error);
}

void BM_ReadDadaFrames(benchmark::State& state) {
  const auto nchan = unsigned(state.range(0));
  make_dada(nchan);
  std::vector<int8_t> frames(kChunkBytes);
  char error[RAVIX_FORMAT_ERROR_BYTES];
  for (auto _ : state) {
    ravix_recording_t* rec = ravix_recording_open(dada_path(nchan).c_str(), nullptr, error);
    if (rec == nullptr) std::abort();
    const uint64_t per_read = kChunkBytes / (nchan * 4);
    while (ravix_recording_read(rec, frames.data(), per_read, error) > 0) benchmark::ClobberMemory();
    ravix_recording_close(rec);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}
BENCHMARK(BM_ReadDadaFrames)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatDada(benchmark::State& state) {
  make_dada(1);
  for (auto _ : state) run("cat " + dada_path(1) + " > /dev/null");
  state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}
BENCHMARK(BM_CatDada)->Unit(benchmark::kMillisecond)->UseRealTime();

// 256 MiB of spectra written in the pieces ravix_convert writes.
void BM_WriteFilterbank(benchmark::State& state) {
  ravix_fil_header_t hdr{};
  hdr.nchans = 4096;
  hdr.nifs = hdr.nbeams = 1;
  hdr.tsamp = 1e-3;
  const std::vector<float> spectra(kChunkBytes / sizeof(float), 1.5f);
  char error[RAVIX_FORMAT_ERROR_BYTES];
  for (auto _ : state) {
    const int fd = ravix_fil_create(kFilPath.c_str(), &hdr, error);
    if (fd < 0) std::abort();
    for (uint64_t done = 0; done < kBytes; done += kChunkBytes)
      if (ravix_write_all(fd, spectra.data(), kChunkBytes, kFilPath.c_str(), error) != 0) std::abort();
    if (ravix_file_close(fd, kFilPath.c_str(), error) != 0) std::abort();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}
BENCHMARK(BM_WriteFilterbank)->Unit(benchmark::kMillisecond)->UseRealTime();

// cat writing the same number of bytes into the same file.
void BM_CatWriteFile(benchmark::State& state) {
  if (access(kCatSource.c_str(), R_OK) != 0) run("head -c " + std::to_string(kBytes) + " /dev/zero > " + kCatSource);
  for (auto _ : state) run("cat " + kCatSource + " > " + kFilPath);
  state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}
BENCHMARK(BM_CatWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
