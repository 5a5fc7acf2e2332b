// DADA: an ASCII header of "KEY value # comment" lines, HDR_SIZE bytes long
// (the rest NUL padded), followed by the data.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "header_keys.h"
#include "layout.h"

namespace ravix_formats {

namespace {

constexpr std::string_view kDadaMagic = "HDR_SIZE";

// The key/value lines of the text, up to the first NUL, the end of the
// buffer or the "end of header" comment.
HeaderKeys dada_keys(std::string_view text) {
  HeaderKeys keys;
  text = text.substr(0, text.find('\0'));
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.substr(0, 1) == "#" && line.find("end of header") != std::string_view::npos) break;
    line = trim(line.substr(0, line.find('#')));
    const size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) continue;
    const std::string_view value = trim(line.substr(gap));
    keys.set(line.substr(0, gap), value.substr(0, value.find_first_of(" \t")));
  }
  return keys;
}

}  // namespace

bool looks_like_dada(const char* bytes, size_t size) {
  const std::string_view text(bytes, size);
  return text.substr(0, text.find('\0')).find(kDadaMagic) != std::string_view::npos;
}

ParseResult parse_dada_header(const char* bytes, size_t size, uint64_t file_bytes) {
  FieldError error;
  // HDR_SIZE first, so that the keys are then read only from the header's
  // own bytes and never from the data after it.
  const auto hdr_size = dada_keys(std::string_view(bytes, size)).count("HDR_SIZE", 64, kMaxHeaderBytes, &error);
  if (!hdr_size) return error;
  const HeaderKeys keys = dada_keys(std::string_view(bytes, size < *hdr_size ? size : size_t(*hdr_size)));
  Layout layout;
  ravix_recording_info_t& info = layout.info;
  info.kind = RAVIX_FORMAT_DADA;

  if (*hdr_size > file_bytes)
    return FieldError{"HDR_SIZE", std::to_string(*hdr_size) + " bytes is past the end of the file (" +
                                      std::to_string(file_bytes) + " bytes)"};
  const auto nchan = keys.count("NCHAN", 1, kMaxChannels, &error);
  const auto npol = nchan ? keys.count("NPOL", 1, 4, &error) : std::nullopt;
  const auto nant = npol ? keys.count_or("NANT", 1, 1, kMaxSignals, &error) : std::nullopt;
  const auto nbit = nant ? keys.count("NBIT", 1, 64, &error) : std::nullopt;
  const auto ndim = nbit ? keys.count("NDIM", 1, 2, &error) : std::nullopt;
  if (!ndim) return error;
  if (*npol * *nant > kMaxSignals)
    return FieldError{"NANT", "NPOL x NANT = " + std::to_string(*npol * *nant) + " signals is more than " +
                                  std::to_string(kMaxSignals)};
  if (*nbit != 8) return FieldError{"NBIT", std::to_string(*nbit) + " bits per value; only 8 is read"};
  info.nchan = uint32_t(*nchan);
  info.nsig = uint32_t(*npol * *nant);
  info.nbit = 8;
  // NDIM 1: real samples, one byte each; the reader makes channels of them.
  info.real_input = *ndim == 1;
  const uint64_t frame = frame_bytes(info) / (3 - *ndim);
  if (frame > kMaxFrameBytes)
    return FieldError{"NCHAN", "frames of " + std::to_string(frame) + " bytes are larger than " +
                                   std::to_string(kMaxFrameBytes)};

  const auto tsamp_us = keys.real("TSAMP", &error);
  const auto freq = tsamp_us ? keys.real("FREQ", &error) : std::nullopt;
  const auto bw = freq ? keys.real("BW", &error) : std::nullopt;
  const auto obs_offset = bw ? keys.count_or("OBS_OFFSET", 0, 0, UINT64_MAX, &error) : std::nullopt;
  if (!obs_offset) return error;
  if (!(*tsamp_us > 0)) return FieldError{"TSAMP", "sample time must be positive"};
  if (*bw == 0) return FieldError{"BW", "bandwidth must not be zero"};
  info.tsamp_s = *tsamp_us * 1e-6;
  info.freq_mhz = *freq;
  info.chan_bw_mhz = *bw / double(*nchan);

  std::optional<double> mjd;
  if (keys.find("MJD_START") != nullptr) {
    mjd = keys.real("MJD_START", &error);
  } else if (const std::string* utc = keys.find("UTC_START")) {
    mjd = mjd_of_utc(*utc);
    if (!mjd) error = {"UTC_START", shown(*utc) + " is not a time yyyy-mm-dd-hh:mm:ss"};
  } else {
    error = {"MJD_START", "missing, and no UTC_START either"};
  }
  if (!mjd) return error;
  // OBS_OFFSET counts the bytes recorded before this file's first sample.
  info.mjd_start = *mjd + double(*obs_offset / frame) * info.tsamp_s / 86400.0;
  if (const std::string* source = keys.find("SOURCE")) copy_text(info.source, sizeof info.source, *source);

  // FILE_SIZE is the size the recorder asked for: a file ends earlier when
  // the observation stopped, and data beyond it belong to no frame here.
  uint64_t data = file_bytes - *hdr_size;
  if (keys.find("FILE_SIZE") != nullptr) {
    const auto file_size = keys.count("FILE_SIZE", 0, UINT64_MAX, &error);
    if (!file_size) return error;
    data = std::min(data, *file_size);
  }
  if (data % frame != 0)
    return FieldError{"data", std::to_string(data) + " bytes are not a whole number of frames of " +
                                  std::to_string(frame) + " bytes (last frame cut short?)"};
  layout.header_bytes = *hdr_size;
  layout.data_bytes = data;
  layout.block_frames = data / frame;
  info.nsamp = layout.block_frames;
  // Within a sample, (polarisation, channel) unless ORDER says otherwise.
  layout.order = BlockOrder::TSF;
  if (const std::string* order = keys.find("ORDER")) {
    if (*order == "TFP")
      layout.order = BlockOrder::TFS;
    else if (*order == "FTP")
      layout.order = BlockOrder::FTS;
    else if (*order != "TPF")
      return FieldError{"ORDER", shown(*order) + " is not one of TPF, TFP, FTP"};
  }
  return layout;
}

uint64_t frame_bytes(const ravix_recording_info_t& info) { return uint64_t(info.nchan) * info.nsig * 2; }

}  // namespace ravix_formats
