// SIGPROC filterbank header: keywords as length-prefixed strings, each
// followed by its value in the machine's byte order (little-endian here),
// between HEADER_START and HEADER_END; then 32-bit float spectra.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.h"
#include "ravix_formats.h"

namespace {

// Collects the header in memory, in call order, so its length is known before anything is copied
// out.
class HeaderBytes {
 public:
  // Writes a 4-byte length and then the characters without a terminator: "nchans" takes 4 + 6 = 10
  // bytes.
  void text(std::string_view s) {
    const int32_t n = int32_t(s.size());
    raw(&n, sizeof n);
    raw(s.data(), s.size());
  }
  // Callers name T explicitly, because its size is the number of bytes written and readers expect
  // a fixed width for each keyword: "nbits" as int32_t takes 4 + 5 + 4 = 13 bytes.
  template <typename T>
  void value(std::string_view key, T v) {
    text(key);
    raw(&v, sizeof v);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace

// Returns the full header size whatever cap is, so a result above cap means that out holds only
// the beginning.
extern "C" size_t ravix_fil_header_encode(const ravix_fil_header_t* hdr, uint8_t* out, size_t cap) {
  HeaderBytes h;
  h.text("HEADER_START");
  h.value<int32_t>("telescope_id", hdr->telescope_id);
  h.value<int32_t>("machine_id", hdr->machine_id);
  h.value<int32_t>("data_type", 1);  // filterbank
  h.text("source_name");
  // Bounded by the field's size, so a name that fills it without a terminator is still read
  // correctly.
  h.text(std::string_view(hdr->source_name, strnlen(hdr->source_name, sizeof hdr->source_name)));
  h.value<double>("src_raj", hdr->src_raj);
  h.value<double>("src_dej", hdr->src_dej);
  h.value<double>("tstart", hdr->tstart);
  h.value<double>("tsamp", hdr->tsamp);
  h.value<double>("fch1", hdr->fch1);
  h.value<double>("foff", hdr->foff);
  h.value<int32_t>("nchans", hdr->nchans);
  h.value<int32_t>("nbits", 32);
  h.value<int32_t>("nifs", hdr->nifs);
  h.value<int32_t>("nbeams", hdr->nbeams);
  h.value<int32_t>("ibeam", hdr->ibeam);
  h.text("HEADER_END");
  const std::vector<uint8_t>& bytes = h.bytes();
  // With cap 0 nothing is copied and out may be null.
  if (cap > 0) std::memcpy(out, bytes.data(), bytes.size() < cap ? bytes.size() : cap);
  return bytes.size();
}

extern "C" int ravix_fil_create(const char* path, const ravix_fil_header_t* hdr, char* error) {
  if (hdr->nchans < 1 || hdr->nifs < 1) {
    ravix_formats::set_error(error, path, "filterbank header needs at least one channel and one IF");
    return -1;
  }
  // The first call only measures, the second fills a buffer of exactly that size.
  std::vector<uint8_t> bytes(ravix_fil_header_encode(hdr, nullptr, 0));
  ravix_fil_header_encode(hdr, bytes.data(), bytes.size());
  return ravix_formats::create_with_header(path, bytes.data(), bytes.size(), error);
}
