// Fuzz entry point of the header parsers: whatever the bytes, a parser
// either refuses them, naming a field, or gives a layout that stays inside
// the file and within the limits.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "header_vdif.h"
#include "layout.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ravix_formats_fuzz: %s\n", what);
    std::abort();
  }
}

void check_result(const ravix_formats::ParseResult& result, uint64_t file_bytes) {
  using namespace ravix_formats;
  if (const auto* e = std::get_if<FieldError>(&result)) {
    check(!e->field.empty() && !e->problem.empty(), "refusal without a field or a reason");
    return;
  }
  const Layout& l = std::get<Layout>(result);
  const ravix_recording_info_t& i = l.info;
  check(i.nchan >= 1 && i.nchan <= kMaxChannels && i.nsig >= 1 && i.nsig <= kMaxSignals, "shape out of limits");
  check(frame_bytes(i) <= kMaxFrameBytes, "frame larger than the limit");
  check(l.header_bytes <= file_bytes && l.data_bytes <= file_bytes - l.header_bytes, "data past the end of the file");
  // Bytes of one frame as stored (a real sample is half a complex one),
  // compared by division: block_frames times that can exceed 64 bits.
  const uint64_t stored_frame_bytes = frame_bytes(i) / (i.real_input ? 2 : 1);
  check(l.data_bytes % stored_frame_bytes == 0 && l.data_bytes / stored_frame_bytes == l.block_frames,
        "data not whole frames");
  check(l.overlap <= l.block_frames, "overlap larger than the block");
  check(i.tsamp_s > 0 && i.chan_bw_mhz != 0, "sample time or bandwidth not usable");
  check(i.source[RAVIX_SOURCE_BYTES - 1] == '\0', "source name not terminated");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  // The first 8 bytes give the file length the header is checked against.
  uint64_t file_bytes = 0;
  for (int k = 0; k < 8; ++k) file_bytes = file_bytes << 8 | data[k];
  const char* header = reinterpret_cast<const char*>(data + 8);
  size -= 8;
  if (file_bytes < size) file_bytes = size;
  check_result(ravix_formats::parse_dada_header(header, size, file_bytes), file_bytes);
  check_result(ravix_formats::parse_guppi_header(header, size, file_bytes), file_bytes);
  ravix_formats::FieldError error;
  if (const auto v = ravix_formats::parse_vdif_header(data + 8, size, &error)) {
    check(v->frame_bytes > v->header_bytes() && v->frame_bytes <= ravix_formats::kMaxFrameBytes, "VDIF frame length");
    check(v->samples() >= 1 && v->nchan <= ravix_formats::kMaxChannels, "VDIF samples or channels");
    check(v->bits == 1 || v->bits == 2 || v->bits == 4 || v->bits == 8, "VDIF bits");
  } else {
    check(!error.field.empty(), "VDIF refusal without a field");
  }
  return 0;
}
