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

namespace pipeline {

namespace {

bool parse_unsigned(const char *text, uint64_t max, uint64_t &value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  value = v;
  return true;
}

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
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v > high || v < low || (open_low && v == low)) return false;
  field = v;
  return true;
}

bool valid_endpoint(const std::string &text) {
  try {
    parse_endpoint(text);
    return true;
  } catch (const std::invalid_argument &) {
    return false;
  }
}

}  // namespace

Pulsar PulsarChoice::applied_to(Pulsar pulsar) const {
  if (period_us > 0.0) pulsar.period_s = period_us * 1e-6;
  if (dm >= 0.0) pulsar.dm = dm;
  if (duty_cycle > 0.0) pulsar.duty_cycle = duty_cycle;
  if (pulsed_fraction >= 0.0) pulsar.pulsed_fraction = pulsed_fraction;
  return pulsar;
}

std::string usage(const char *program) {
  const ObservationSize d;
  char text[6144];
  std::snprintf(text, sizeof text,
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
                "  -a NANT   antennas, 2 to %u (default %u)\n"
                "  -c NCHAN  channels, 1 to %u with up to 15 antennas, %u with 16 or more\n"
                "            (default %u): the packet header counts at most %u channels, and a\n"
                "            packet carries one time sample of every channel of up to 16 antennas\n"
                "  -n NDAT   time samples per block, a multiple of 2048 (default %u)\n"
                "  -b NBLOCK blocks (default %u)\n"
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
                "            -b; the checks against the synthetic sky are then left out\n"
                "  -R FILE   record the captured packets, as they arrived, into FILE\n"
                "  -t DIR    directory of graftel, ravix_corr_fscr and ravix_corr_sum\n"
                "            (default: next to this program)\n"
                "  -q        no progress display\n"
                "  -h        this help\n",
                program, "ravix-run", kMaxAntennas, d.nant, max_channels(15), max_channels(16), d.nchan, kMaxChannels, d.ndat, d.nblock, static_cast<unsigned long long>(d.seed));
  return text;
}

std::optional<Options> parse_options(int argc, char **argv, int &exit_status) {
  Options o;
  opterr = 0;
  optind = 1;
  for (int c; (c = getopt(argc, argv, ":o:fa:c:n:b:s:w:P:D:W:F:t:l:i:R:qh")) != -1;) {
    bool ok = true;
    switch (c) {
      case 'o': o.output_dir = optarg; ok = !o.output_dir.empty(); break;
      case 'f': o.replace_foreign = true; break;
      case 'a': ok = set_count(optarg, o.size.nant); break;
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
      case 'h':
        std::fputs(usage(argv[0]).c_str(), stdout);
        exit_status = 0;
        return std::nullopt;
      case ':':
        std::fprintf(stderr, "ERROR: option -%c needs a value\n%s", optopt, usage(argv[0]).c_str());
        exit_status = 1;
        return std::nullopt;
      default:
        std::fprintf(stderr, "ERROR: unknown option -%c\n%s", optopt, usage(argv[0]).c_str());
        exit_status = 1;
        return std::nullopt;
    }
    if (!ok) {
      std::fprintf(stderr, "ERROR: invalid value '%s' for option -%c\n", optarg, c);
      exit_status = 1;
      return std::nullopt;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "ERROR: unexpected argument '%s'\n%s", argv[optind], usage(argv[0]).c_str());
    exit_status = 1;
    return std::nullopt;
  }
  if (!o.listen.empty() && !o.input.empty()) {
    std::fprintf(stderr, "ERROR: -l and -i are two sources; give one of them\n");
    exit_status = 1;
    return std::nullopt;
  }
  const std::string problem = check_size(o.size);
  if (!problem.empty()) {
    std::fprintf(stderr, "ERROR: %s\n", problem.c_str());
    exit_status = 1;
    return std::nullopt;
  }
  return o;
}

}  // namespace pipeline
