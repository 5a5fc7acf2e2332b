// GUPPI raw: blocks, each of 80-character "KEYWORD = value" cards ending
// with an END card (padded to 512 bytes when DIRECTIO is set), followed by
// BLOCSIZE bytes of data.
#include <string>
#include <string_view>

#include "header_keys.h"
#include "layout.h"

namespace ravix_formats {

namespace {

constexpr size_t kCard = 80;

// Blanks must fill the rest of the card, so a keyword that merely begins with END does not close
// the header.
bool is_end_card(std::string_view card) { return card.substr(0, 3) == "END" && trim(card.substr(3)).empty(); }

// Value of a card: after "= ", without quotes and their padding.
std::string_view card_value(std::string_view card) {
  // The first ten characters hold the keyword, the equals sign and the space after it.
  std::string_view value = trim(card.substr(10));
  if (value.substr(0, 1) == "'") {
    value.remove_prefix(1);
    // Quoted text may contain a slash, so only the closing quote ends it. Without one, find gives
    // npos and the rest of the card is taken.
    value = trim(value.substr(0, value.find('\'')));
  } else {
    value = trim(value.substr(0, value.find('/')));  // FITS comment
  }
  return value;
}

}  // namespace

bool looks_like_guppi(const char* bytes, size_t size) {
  // The size is tested first, so the two bytes are read only when a whole card is there.
  return size >= kCard && bytes[8] == '=' && bytes[0] != ' ';
}

ParseResult parse_guppi_header(const char* bytes, size_t size, uint64_t remaining_bytes) {
  HeaderKeys keys;
  size_t cards = 0;
  for (;; ++cards) {
    // The whole card must lie within the buffer before a view of it is made; an empty buffer fails
    // here at once.
    if ((cards + 1) * kCard > size)
      return FieldError{"END", "no END card in the " + std::to_string(size) + " bytes of the block's header"};
    const std::string_view card(bytes + cards * kCard, kCard);
    if (is_end_card(card)) break;
    // Cards without an equals sign in the ninth column are skipped, and a repeated keyword keeps
    // its last value.
    if (card[8] == '=') keys.set(trim(card.substr(0, 8)), card_value(card));
  }
  FieldError error;
  Layout layout;
  ravix_recording_info_t& info = layout.info;
  info.kind = RAVIX_FORMAT_GUPPI;

  // Each lookup runs only if the one before it succeeded, so error holds the first failure and
  // testing the last result covers the whole chain. The tests are for presence, not value: a
  // DIRECTIO of 0 still lets the chain go on.
  const auto directio = keys.count_or("DIRECTIO", 0, 0, 1, &error);
  const auto blocsize = directio ? keys.count("BLOCSIZE", 1, UINT64_MAX, &error) : std::nullopt;
  const auto nchan = blocsize ? keys.count("OBSNCHAN", 1, kMaxChannels, &error) : std::nullopt;
  const auto npol = nchan ? keys.count("NPOL", 1, 4, &error) : std::nullopt;
  const auto nbits = npol ? keys.count("NBITS", 1, 64, &error) : std::nullopt;
  const auto overlap = nbits ? keys.count_or("OVERLAP", 0, 0, UINT64_MAX, &error) : std::nullopt;
  if (!overlap) return error;
  uint64_t header = (cards + 1) * kCard;
  // For example, 100 cards take 8000 bytes, which round up to 16 x 512 = 8192.
  if (*directio) header = (header + 511) / 512 * 512;
  if (*nbits != 8) return FieldError{"NBITS", std::to_string(*nbits) + " bits per value; only 8 is read"};
  // One channel means real samples; NPOL then counts the values of a sample
  // including the factor 2 of complex data.
  if (*nchan == 1) return FieldError{"OBSNCHAN", "1 channel means real-sampled data; only complex data are read"};
  if (*npol % 2 != 0) return FieldError{"NPOL", std::to_string(*npol) + " is odd; complex data have 2 or 4"};
  info.nchan = uint32_t(*nchan);
  // NPOL is 2 or 4 by now, which gives 1 or 2 signals.
  info.nsig = uint32_t(*npol / 2);
  info.nbit = 8;
  // Needs nchan and nsig, so it comes after both are set.
  const uint64_t frame = frame_bytes(info);
  if (*blocsize % frame != 0)
    return FieldError{"BLOCSIZE", std::to_string(*blocsize) + " is not a whole number of frames of " +
                                      std::to_string(frame) + " bytes"};
  // Comparing the header first keeps the subtraction from wrapping around.
  if (header > remaining_bytes || *blocsize > remaining_bytes - header)
    return FieldError{"BLOCSIZE", "block of " + std::to_string(*blocsize) + " bytes runs past the end of the file (" +
                                      std::to_string(remaining_bytes < header ? 0 : remaining_bytes - header) +
                                      " bytes left)"};
  // Keeps nsamp, the block's frames less the overlap, at 1 or more.
  if (*overlap >= *blocsize / frame)
    return FieldError{"OVERLAP", std::to_string(*overlap) + " frames is not less than the block's " +
                                     std::to_string(*blocsize / frame)};

  const auto freq = keys.real("OBSFREQ", &error);
  const auto bw = freq ? keys.real("OBSBW", &error) : std::nullopt;
  const auto tbin = bw ? keys.real("TBIN", &error) : std::nullopt;
  const auto imjd = tbin ? keys.count("STT_IMJD", 0, 1u << 20, &error) : std::nullopt;
  const auto smjd = imjd ? keys.count("STT_SMJD", 0, 86400, &error) : std::nullopt;
  const auto offs = smjd ? keys.real_or("STT_OFFS", 0, &error) : std::nullopt;
  const auto pktidx = offs ? keys.count_or("PKTIDX", 0, 0, UINT64_MAX, &error) : std::nullopt;
  const auto pktsize = pktidx ? keys.count_or("PKTSIZE", 0, 0, kMaxFrameBytes, &error) : std::nullopt;
  if (!pktsize) return error;
  if (!(*tbin > 0)) return FieldError{"TBIN", "sample time must be positive"};
  if (*bw == 0) return FieldError{"OBSBW", "bandwidth must not be zero"};
  // With PKTIDX 1000, PKTSIZE 8192 and frames of 256 bytes, 8192000 bytes came before this block,
  // so it starts 32000 sample times after the recording did. When either card is absent the
  // product is 0 and the start time stands unshifted.
  const auto packet_bytes = checked_mul(*pktidx, *pktsize);
  if (!packet_bytes) return FieldError{"PKTIDX", "PKTIDX x PKTSIZE overflows 64 bits"};
  info.freq_mhz = *freq;
  // The sign of OBSBW carries over: -200 MHz over 64 channels gives -3.125 MHz each.
  info.chan_bw_mhz = *bw / double(*nchan);
  info.tsamp_s = *tbin;
  // PKTIDX counts the packets of data recorded before this block.
  info.mjd_start = double(*imjd) + (double(*smjd) + *offs + double(*packet_bytes / frame) * *tbin) / 86400.0;
  if (const std::string* source = keys.find("SRC_NAME")) copy_text(info.source, sizeof info.source, *source);

  layout.header_bytes = header;
  layout.data_bytes = *blocsize;
  layout.block_frames = *blocsize / frame;
  layout.overlap = *overlap;
  // Repeated frames count once: a block of 4096 frames with an overlap of 512 adds 3584.
  info.nsamp = layout.block_frames - layout.overlap;
  const std::string* pktfmt = keys.find("PKTFMT");
  layout.order = pktfmt != nullptr && *pktfmt == "SIMPLE" ? BlockOrder::TFS : BlockOrder::FTS;
  return layout;
}

}  // namespace ravix_formats
