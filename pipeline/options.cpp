/*
 * Turns the program's arguments into one Options value, or into an exit status with a message. The
 * option loop sends values through small setters that return false for a bad one, and the first
 * bad value ends the parse. Checks that involve several options wait until the loop is over, so
 * the order on the command line does not matter to them. Metadata and pulsar settings are kept
 * apart as choices, which the applied_to methods lay over a base handed in by the caller.
 */
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "socket_capture.h"
#include "text_format.h"

namespace pipeline {

namespace {

// The first character must be a digit because strtoull also takes blanks and a sign, and would
// turn "-1" into a huge number. Overflow shows only in errno, which is therefore cleared first.
// Trailing text, as in "12k", leaves `end` short of the terminator.
bool parse_unsigned(const char *text, uint64_t max, uint64_t &value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  value = v;
  return true;
}

// The limit comes from the field's own type, so the cast loses nothing: a 32-bit field takes
// 4294967295 and refuses 4294967296 instead of wrapping to 0.
template <typename T>
bool set_count(const char *text, T &field) {
  uint64_t v = 0;
  if (!parse_unsigned(text, std::numeric_limits<T>::max(), v)) return false;
  field = static_cast<T>(v);
  return true;
}

// The programs run later are started in the output directory, so a relative
// directory of programs is made absolute against where this program started.
bool set_directory(const char *text, std::string &field) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(text, ec);
  if (*text == '\0' || ec) return false;
  field = p.string();
  return true;
}

// A decimal number within [low, high]; an open end when `open_low`.
bool set_number(const char *text, double low, double high, bool open_low, double &field) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  // strtod also reads "nan" and "inf". NaN compares false with both bounds, so only isfinite keeps
  // it out. With `open_low` and the range 0 to 0.5, 0 fails and 0.5 passes.
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v > high || v < low || (open_low && v == low)) return false;
  field = v;
  return true;
}

// A sexagesimal angle "[+-]D:M:S.s" (D within `max_whole`) as SIGPROC's
// DDMMSS.s number, sign kept.
bool set_sexagesimal(const char *text, double max_whole, bool signed_angle, std::optional<double> &field) {
  if (text == nullptr) return false;
  double sign = 1.0;
  // The sign is taken off before the scan because the whole part is unsigned and a zero would lose
  // it: "-0:30:00" must become -3000, not 3000.
  if (signed_angle && (*text == '+' || *text == '-')) sign = *text++ == '-' ? -1.0 : 1.0;
  unsigned whole = 0, minutes = 0;
  double seconds = 0.0;
  int used = 0;
  // %n is not counted in the result, so 3 means that all the numbers were read, and text[used]
  // must then be the terminator. The digit test refuses blanks, which %u would skip. The negated
  // seconds test also refuses NaN. At the limit itself nothing may follow: 90:00:00 passes,
  // 90:00:01 does not.
  if (std::sscanf(text, "%2u:%2u:%lf%n", &whole, &minutes, &seconds, &used) != 3 || text[used] != '\0' ||
      *text < '0' || *text > '9' || whole > max_whole || minutes > 59 || !(seconds >= 0.0 && seconds < 60.0) ||
      (whole == max_whole && (minutes > 0 || seconds > 0.0)))
    return false;
  // Example: "-12:30:45.5" gives -(120000 + 3000 + 45.5) = -123045.5.
  field = sign * (whole * 10000.0 + minutes * 100.0 + seconds);
  return true;
}

bool set_optional_number(const char *text, double low, double high, bool open_low, std::optional<double> &field) {
  double v = 0.0;
  if (!set_number(text, low, high, open_low, v)) return false;
  field = v;
  return true;
}

// Parses only to learn whether the text is acceptable; Options keeps the text, not the result.
bool valid_endpoint(const std::string &text) {
  try {
    parse_endpoint(text);
    return true;
  } catch (const std::invalid_argument &) {
    return false;
  }
}

}  // namespace

ObservationMetadata MetadataChoice::applied_to(ObservationMetadata m, uint32_t nchan) const {
  if (centre_mhz || channel_bw_mhz || lower_sideband) {
    // Centre and width are read from `m` before it is changed below, so a centre that was not
    // given is that of the base's band.
    const double centre = centre_mhz.value_or(m.band_centre_mhz(nchan));
    const double width = channel_bw_mhz.value_or(std::abs(m.channel_bw_mhz));
    m.channel_bw_mhz = lower_sideband.value_or(m.channel_bw_mhz < 0) ? -width : width;
    // The width is a magnitude and its sign the direction of the band. With centre 1200, width 10,
    // 32 channels and the lower sideband, the step is -10, channel 0 lies at 1200 + 155 = 1355 and
    // the last channel at 1045.
    m.channel0_mhz = centre - 0.5 * (nchan - 1) * m.channel_bw_mhz;
  }
  // An explicit --tsamp wins over the time that follows from --chan-bw, where 10 MHz gives 1e-7 s.
  // A width that came with the base leaves its tsamp_s alone.
  if (tsamp_us) m.tsamp_s = *tsamp_us * 1e-6;
  else if (channel_bw_mhz) m.tsamp_s = 1e-6 / *channel_bw_mhz;
  if (start_mjd) m.start_mjd = *start_mjd;
  if (source) m.source_name = *source;
  if (src_raj) m.src_raj = *src_raj;
  if (src_dej) m.src_dej = *src_dej;
  if (!given.empty()) m.origin += ", with the options" + given;
  return m;
}

// Zero is a real choice for the dispersion measure and the pulsed fraction, so their mark is
// negative and the test is >= 0. A period or pulse width of 0 is refused by the parser and can
// serve as the mark.
Pulsar PulsarChoice::applied_to(Pulsar pulsar) const {
  if (period_us > 0.0) pulsar.period_s = period_us * 1e-6;
  if (dm >= 0.0) pulsar.dm = dm;
  if (duty_cycle > 0.0) pulsar.duty_cycle = duty_cycle;
  if (pulsed_fraction >= 0.0) pulsar.pulsed_fraction = pulsed_fraction;
  return pulsar;
}

// Limits and defaults passed as arguments follow the constants and default-constructed objects
// they come from. Those written into the text, such as 0.05 for -W and 0.04 for -F, and the
// literal "ravix-run" have to be changed by hand. The arguments must match the conversions in
// order and type.
std::string usage(const char *program) {
  const ObservationSize d;
  const ObservationMetadata m = synthetic_metadata(d.nchan);
  return format(
      "Usage: %s [options]\n"
      "Synthesises an observation, sends it over loopback UDP, runs the beamformer and\n"
      "calibration chains, draws the diagnostic plots, runs the product and monitor tools\n"
      "and writes the beams as SIGPROC filterbank and DADA files and report.md, all into\n"
      "the output directory.\n"
      "  -o DIR    output directory (default %s)\n"
      "            made if missing; an earlier run's outputs in it are replaced. A\n"
      "            non-empty directory without an earlier run is refused (see -f),\n"
      "            and so is a directory that another run is writing into\n"
      "  -f        use a non-empty DIR all the same: its report.md, tools.log, plots/,\n"
      "            products/, monitor/ and beams/ are replaced, nothing else in it is\n"
      "            touched\n"
      "  -a NANT   antennas, 2 to %u (default %u, or the layout's)\n"
      "  -c NCHAN  channels, 1 to %u with up to 15 antennas, %u with 16 or more\n"
      "            (default %u)\n"
      "  -n NDAT   time samples per block, a multiple of 2048 up to 65536 (default %u)\n"
      "  -b NBLOCK blocks, 1 to 256 (default %u)\n"
      "            What bounds a run: the packet header counts at most %u channels and 16\n"
      "            antennas (more antennas travel in groups of 16), and a packet holds one\n"
      "            time sample of every channel of a group; the fan-beam kernel holds the\n"
      "            phasors of at most %u antennas; the voltages, the correlator\n"
      "            products and the fan-beam power kept for folding are held in\n"
      "            memory, at most 1 GiB each\n"
      "  -s SEED   seed of the synthetic sky and noise (default %llu)\n"
      "  -w N      withhold every N-th packet from the sender, to see losses reported\n"
      "  -P US     period of the synthetic pulsar, microseconds (default: 27.3 pulses\n"
      "            in the observation)\n"
      "  -D DM     its dispersion measure, pc/cm^3 (default: sweeping the band in\n"
      "            0.8 of a turn at most)\n"
      "  -W DUTY   its pulse width (FWHM), in turns, above 0 to 0.5 (default 0.05)\n"
      "  -F FRAC   the pulsed part of the source's power, 0 to 1 (default 0.04)\n"
      "  -l [ADDR:]PORT  capture a live packet stream on this UDP address (ADDR default\n"
      "            0.0.0.0; PORT 0 takes a free port, printed on standard error) instead of\n"
      "            synthesising one, until -b blocks are finished, the stream stays quiet\n"
      "            for 2 s, or SIGINT/SIGTERM arrives (then the finished blocks are\n"
      "            processed and the report says that the run was cut short). The\n"
      "            sizes -a -c -n -b and the sky -s must be those of the sender\n"
      "  -i FILE   replay a packet recording made with -R (its sizes and seed\n"
      "            replace -a -c -n -b -s), or read a DADA, GUPPI or VDIF voltage file:\n"
      "            its signals are the antennas, its channels the channels, blocks of\n"
      "            -n samples (fewer when the file is shorter) as many as it holds or\n"
      "            -b, its header's frequencies, times and source as the metadata; the\n"
      "            checks against the synthetic sky are then left out\n"
      "  -R FILE   record the captured packets, as they arrived, into FILE\n"
      "  -t DIR    directory of graftel, ravix_corr_fscr and ravix_corr_sum\n"
      "            (default: next to this program)\n"
      "  -q        no progress display\n"
      "  -h        this help\n"
      "Metadata written into the filterbank and DADA files and the tables, each\n"
      "replacing the input header's value or the synthetic default:\n"
      "  --freq MHZ       centre frequency of the band (default: channel 0 at %g)\n"
      "  --chan-bw MHZ    width of a channel (default %g / channels); the sample\n"
      "                   time follows as 1 / width unless --tsamp is given\n"
      "  --sideband upper|lower  upper: frequency rises with the channel number\n"
      "                   (default); lower: it falls (negative foff and BW in the files)\n"
      "  --tsamp US       time between two samples of a channel, microseconds\n"
      "  --mjd MJD        start of the observation, MJD UTC (default %g)\n"
      "  --source NAME    source name (default %s)\n"
      "  --ra HH:MM:SS.S  source right ascension; --dec [+-]DD:MM:SS.S its declination\n"
      "                   (default 00:00:00)\n"
      "  --layout FILE    antenna positions and the tied beam's pointing (a text file:\n"
      "                   '# comment', 'pointing COS' once, 'antenna X_METRES' per\n"
      "                   antenna); without it, the synthetic array of the seed pointing\n"
      "                   at its source, with the delays the calibration finds\n"
      "Under mpirun -np N, each rank processes its own group of the channels (with -l,\n"
      "rank r captures on PORT + r) and rank 0 writes the report:\n"
      "  --rank-timeout S  seconds a rank waits at a stage for the others before the run\n"
      "                   ends on every rank, naming the rank that did not arrive\n"
      "                   (default %g)\n",
      program, "ravix-run", kMaxAntennas, d.nant, max_channels(15), max_channels(16), d.nchan, d.ndat, d.nblock,
      kMaxChannels, kMaxAntennas, static_cast<unsigned long long>(d.seed), m.channel0_mhz,
      m.channel_bw_mhz * d.nchan, m.start_mjd, m.source_name.c_str(), Options{}.rank_timeout_s);
}

namespace {

// Starts at 256, above every character code, so that one int can carry a short or a long option
// through parse_options and option_name.
enum LongOption : int { kFreq = 256, kChanBw, kSideband, kTsamp, kMjd, kSource, kRa, kDec, kLayout, kRankTimeout };

// The null third member makes getopt_long return the fourth. The all-zero entry ends the table for
// getopt_long and for the loop in option_name, so new entries go before it.
const struct option kLongOptions[] = {
    {"freq", required_argument, nullptr, kFreq},      {"chan-bw", required_argument, nullptr, kChanBw},
    {"sideband", required_argument, nullptr, kSideband}, {"tsamp", required_argument, nullptr, kTsamp},
    {"mjd", required_argument, nullptr, kMjd},        {"source", required_argument, nullptr, kSource},
    {"ra", required_argument, nullptr, kRa},          {"dec", required_argument, nullptr, kDec},
    {"layout", required_argument, nullptr, kLayout},  {"rank-timeout", required_argument, nullptr, kRankTimeout},
    {nullptr, 0, nullptr, 0}};

// "-x" or "--name", as the user wrote the option.
std::string option_name(int c) {
  for (const struct option *l = kLongOptions; l->name != nullptr; ++l)
    if (l->val == c) return std::string("--") + l->name;
  return std::string("-") + static_cast<char>(c);
}

bool set_sideband(const char *text, std::optional<bool> &lower) {
  const std::string s = text;
  if (s != "upper" && s != "lower") return false;
  lower = s == "lower";
  return true;
}

// Sets a metadata option; false when the value is not valid.
bool set_metadata(int c, const char *text, MetadataChoice &m) {
  // The name is noted before the value is checked; a bad value ends the parse anyway. An option
  // given twice is listed twice, though its last value counts.
  m.given += " " + option_name(c);
  switch (c) {
    case kFreq: return set_optional_number(text, 0.0, 1e7, true, m.centre_mhz);
    case kChanBw: return set_optional_number(text, 0.0, 1e7, true, m.channel_bw_mhz);
    case kSideband: return set_sideband(text, m.lower_sideband);
    case kTsamp: return set_optional_number(text, 0.0, 1e9, true, m.tsamp_us);
    case kMjd: return set_optional_number(text, 0.0, 1e6, false, m.start_mjd);
    case kSource:
      m.source = text;
      return !m.source->empty() && m.source->size() < 64 && m.source->find_first_of(" \t\n") == std::string::npos;
    case kRa: return set_sexagesimal(text, 24, false, m.src_raj);
    case kDec: return set_sexagesimal(text, 90, true, m.src_dej);
  }
  return false;
}

std::optional<Options> refuse(int &exit_status, const std::string &message) {
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
  exit_status = 1;
  return std::nullopt;
}

}  // namespace

std::optional<Options> parse_options(int argc, char **argv, int &exit_status) {
  Options o;
  bool nant_given = false;
  // Silences getopt's own messages. The leading ':' in the option string makes a missing value
  // come back as ':' instead of '?', so the two errors can be worded apart below.
  opterr = 0;
  optind = 0;  // getopt_long starts afresh (the tests parse more than once)
  for (int c; (c = getopt_long(argc, argv, ":o:fa:c:n:b:s:w:P:D:W:F:t:l:i:R:qh", kLongOptions, nullptr)) != -1;) {
    bool ok = true;
    switch (c) {
      case 'o': o.output_dir = optarg; ok = !o.output_dir.empty(); break;
      case 'f': o.replace_foreign = true; break;
      case 'a': ok = set_count(optarg, o.size.nant); nant_given = true; break;
      case 'c': ok = set_count(optarg, o.size.nchan); break;
      case 'n': ok = set_count(optarg, o.size.ndat); break;
      case 'b': ok = set_count(optarg, o.size.nblock); o.nblock_given = true; break;
      case 's': ok = set_count(optarg, o.size.seed); break;
      case 'w': ok = set_count(optarg, o.withhold_every); break;
      case 'P': ok = set_number(optarg, 0.0, 1e9, true, o.pulsar.period_us); break;
      case 'D': ok = set_number(optarg, 0.0, 1e4, false, o.pulsar.dm); break;
      case 'W': ok = set_number(optarg, 0.0, 0.5, true, o.pulsar.duty_cycle); break;
      case 'F': ok = set_number(optarg, 0.0, 1.0, false, o.pulsar.pulsed_fraction); break;
      case 't': ok = set_directory(optarg, o.tools_dir); break;
      case 'l': o.listen = optarg; ok = valid_endpoint(o.listen); break;
      case 'i': o.input = optarg; ok = !o.input.empty(); break;
      case 'R': o.record = optarg; ok = !o.record.empty(); break;
      case 'q': o.progress = false; break;
      case kLayout: o.layout_path = optarg; ok = !o.layout_path.empty(); break;
      case kRankTimeout: ok = set_number(optarg, 0.0, 86400.0, true, o.rank_timeout_s); break;
      case kFreq: case kChanBw: case kSideband: case kTsamp: case kMjd: case kSource: case kRa: case kDec:
        ok = set_metadata(c, optarg, o.metadata);
        break;
      case 'h':
        std::fputs(usage(argv[0]).c_str(), stdout);
        exit_status = 0;
        return std::nullopt;
      // optopt holds the code of the option that lacks its value, short or long, so option_name
      // can name either kind.
      case ':':
        std::fprintf(stderr, "ERROR: option %s needs a value\n%s", option_name(optopt).c_str(), usage(argv[0]).c_str());
        exit_status = 1;
        return std::nullopt;
      // An unknown short option leaves its character in optopt. An unknown long one leaves 0
      // there, and its word is the one just before optind.
      default:
        std::fprintf(stderr, "ERROR: unknown option %s\n%s",
                     optopt != 0 ? option_name(optopt).c_str() : argv[optind - 1], usage(argv[0]).c_str());
        exit_status = 1;
        return std::nullopt;
    }
    // Only options that take a value can clear `ok`, so optarg is not null here; a new flag
    // without a value must keep to that.
    if (!ok) return refuse(exit_status, "invalid value '" + std::string(optarg) + "' for option " + option_name(c));
  }
  // getopt_long moves plain words behind the options, so what remains from optind on belongs to no
  // option.
  if (optind < argc) {
    std::fprintf(stderr, "ERROR: unexpected argument '%s'\n%s", argv[optind], usage(argv[0]).c_str());
    exit_status = 1;
    return std::nullopt;
  }
  if (!o.listen.empty() && !o.input.empty()) return refuse(exit_status, "-l and -i are two sources; give one of them");
  // Read after the loop so that -a counts wherever it stands. Without -a, a layout with 24
  // positions gives nant = 24. With several --layout options only the last file is opened.
  if (!o.layout_path.empty()) {
    try {
      o.layout = read_antenna_layout(o.layout_path);
    } catch (const std::runtime_error &e) {
      return refuse(exit_status, e.what());
    }
    if (!nant_given) o.size.nant = static_cast<uint32_t>(o.layout->positions_m.size());
  }
  // Comes after the layout, which may have just set nant. An empty text from check_size means that
  // the sizes are accepted.
  const std::string problem = check_size(o.size);
  if (!problem.empty()) return refuse(exit_status, problem);
  return o;
}

}  // namespace pipeline
