// ravix_convert: turns a recording into a headerless, DADA or filterbank
// file, or prints its metadata.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "convert_options.h"
#include "convert_sinks.h"
#include "ravix_formats.h"

namespace {

// Any kind without a case of its own, a headerless input included, is shown as raw.
const char* kind_name(int32_t kind) {
  switch (kind) {
    case RAVIX_FORMAT_DADA: return "dada";
    case RAVIX_FORMAT_GUPPI: return "guppi";
    case RAVIX_FORMAT_VDIF: return "vdif";
    default: return "raw";
  }
}

void print_info(const ravix_recording_info_t& i) {
  // 17 significant digits let a reader recover exactly the same double.
  std::printf("format=%s\nnchan=%u\nnsig=%u\nnbit=%u\nfreq_mhz=%.17g\nchan_bw_mhz=%.17g\ntsamp_s=%.17g\n"
              "mjd_start=%.17g\nsource=%s\nnsamp=%llu\nmissing=%llu\nreal_input=%u\n",
              kind_name(i.kind), i.nchan, i.nsig, i.nbit, i.freq_mhz, i.chan_bw_mhz, i.tsamp_s, i.mjd_start, i.source,
              static_cast<unsigned long long>(i.nsamp), static_cast<unsigned long long>(i.missing), i.real_input);
}

int fail(const char* error) {
  std::fprintf(stderr, "ERROR: %s\n", error);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ConvertOptions options;
  int status = 0;
  // Also the way out for -h, with status 0.
  if (!parse_convert_options(argc, argv, &options, &status)) return status;

  char error[RAVIX_FORMAT_ERROR_BYTES];
  const ravix_open_options_t open_options{options.raw_nchan, options.raw_nsig, options.sample_rate_hz,
                                          options.real_nchan};
  // The deleter closes the recording on every return below; it is not run for a null pointer.
  std::unique_ptr<ravix_recording_t, void (*)(ravix_recording_t*)> rec(
      ravix_recording_open(options.in.c_str(), &open_options, error), ravix_recording_close);
  if (!rec) return fail(error);
  if (ravix_recording_seek(rec.get(), options.offset, error) != 0) return fail(error);

  // The output describes the frames read: from the offset, for the span.
  ravix_recording_info_t info = *ravix_recording_info(rec.get());
  // Unsigned, so it holds only while the offset is at most nsamp; the seek goes first so that its
  // failure ends the run before this.
  const uint64_t left = info.nsamp - options.offset;
  // A span of 0, or one beyond the end, means all that is left: with 100 frames left, -n 250 reads
  // 100.
  const uint64_t frames = options.span != 0 && options.span < left ? options.span : left;
  info.mjd_start += double(options.offset) * info.tsamp_s / 86400.0;
  info.nsamp = frames;
  if (options.info_only) {
    print_info(info);
    return 0;
  }

  std::unique_ptr<FrameSink> sink = open_sink(options, info, error);
  if (!sink) return fail(error);
  // A file cut short by a failure is not left behind as if it were whole.
  auto fail_and_remove = [&](const char* message) {
    // The sink closes its descriptor before the file is removed. Failures before the sink exists
    // do not come this way, so they delete nothing.
    sink.reset();
    std::remove(options.out.c_str());
    return fail(message);
  };
  const uint64_t frame_bytes = uint64_t(info.nchan) * info.nsig * 2;
  // About 8 MiB a read, but at least one frame when a frame is larger. 1024 channels x 2 signals
  // make 4096-byte frames, so 2048 of them.
  const uint64_t chunk = std::max<uint64_t>(1, (8u << 20) / frame_bytes);
  std::vector<int8_t> buffer(chunk * frame_bytes);
  // A read may return fewer frames than asked, so progress follows got. With no frames to read,
  // the loop is skipped and the sink is simply finished.
  for (uint64_t done = 0; done < frames;) {
    const int64_t got = ravix_recording_read(rec.get(), buffer.data(), std::min(chunk, frames - done), error);
    if (got <= 0) return fail_and_remove(got < 0 ? error : "recording ended early");
    if (!sink->write(buffer.data(), uint64_t(got), error)) return fail_and_remove(error);
    done += uint64_t(got);
  }
  // Closing can still report a failed write, so success is announced only after it.
  if (!sink->finish(error)) return fail_and_remove(error);
  std::fprintf(stderr, "wrote %s: %s\n", options.out.c_str(), sink->summary().c_str());
  return 0;
}
