/*
 * Turns the results of a finished run into one Markdown text, which render_report returns as a
 * string. Each section is a function that appends to a shared output stream, so the order of the
 * calls in render_report is the order of the report. RunResults supplies the measurements, the
 * list of checks their verdicts, and RunRecord the stage times, programs, files and problems. An
 * empty real_input marks a synthetic run; it decides whether recovered values are set beside
 * injected ones or stand alone. Nothing here changes the results or writes a file.
 */
#include "report.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "text_format.h"
#include "truth.h"

namespace pipeline {

namespace {

// Rounds to a set number of decimals, which "%.*f" takes from the argument before the value. A
// small negative value keeps its sign when it rounds to zero: -0.0004 with 3 digits gives
// "-0.000". Text beyond 63 characters would be cut off, not overrun the buffer.
std::string fixed(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// What the files' headers say the observation is, and the geometry the
// beams were formed with.
void metadata_lines(std::ostream &out, const RunResults &r) {
  const ObservationMetadata &m = r.meta;
  // The channel width is printed without its sign, which the word "lower" or "upper" carries
  // instead. The source coordinates are packed decimal digits, so they are padded with zeros to
  // keep the hours and degrees readable: 12345.6 prints as 012345.60, and a declination of
  // -4533.21 as -004533.21.
  out << "Metadata, from " << m.origin << ": channel 0 centred at " << format("%.6f", m.channel0_mhz)
      << " MHz, channels " << format("%.6f", std::abs(m.channel_bw_mhz)) << " MHz wide, "
      << (m.channel_bw_mhz < 0 ? "lower" : "upper") << " sideband (band centre "
      << format("%.6f", m.band_centre_mhz(r.size.nchan)) << " MHz); sample time " << format("%.6g", m.tsamp_s * 1e6)
      << " us; start MJD " << format("%.8f", m.start_mjd) << "; source " << m.source_name << " at RA "
      << format("%09.2f", m.src_raj) << ", Dec " << format("%+010.2f", m.src_dej) << " (hhmmss.s, ddmmss.s).\n\n"
      << "Beams formed with the geometry of " << r.instrument.origin << "; the tied beam points at direction "
      << fixed(r.instrument.pointing, 3) << ".\n\n";
}

void observation_section(std::ostream &out, const RunResults &r) {
  const ObservationSize &s = r.size;
  out << "Observation: " << s.nant << " antennas, " << s.nchan << " channels, " << s.nblock << " blocks of " << s.ndat
      << " samples (" << s.samples_per_signal() << " per signal)";
  // The seed and the sky describe only a synthetic run, so with real input the sentence ends in
  // the name of that input instead.
  if (!r.real_input.empty()) {
    out << ", from the " << r.real_input << ".\n\n";
  } else {
    out << ", seed " << s.seed << ". Source at direction " << fixed(r.sky.source_direction, 3) << ", "
        << r.sky.bursts.size() << " interference bursts.\n\n";
  }
  if (r.ranks > 1)
    out << "Ranks: " << r.ranks << " MPI ranks, each capturing and processing its own group of the channels; the "
        << "products were brought together across them.\n\n";
  metadata_lines(out, r);
}

void checks_section(std::ostream &out, const std::vector<Check> &checks) {
  out << "## Checks\n\n| check | result | detail |\n|---|---|---|\n";
  // Names and details go into the table unescaped, so a '|' or a line break in one would break its
  // row.
  for (const Check &c : checks) out << "| " << c.name << " | " << (c.passed ? "PASS" : "FAIL") << " | " << c.detail << " |\n";
  out << "\n";
}

// Real data: what was recovered, with no truth beside it.
void real_input_sections(std::ostream &out, const RunResults &r) {
  out << "## Real data\n\nThe input is real data, the " << r.real_input
      << ": it holds no injected sky, so the checks against injected truth (delays, excision, fan beam, tied beam) "
         "do not apply and were not made.\n\n"
         "## Delays\n\nEach antenna's delay relative to the mean of all antennas, in samples, recovered from the "
         "lag rows of all baselines.\n\n| antenna | recovered |\n|---|---|\n";
  // The loop runs over the antenna count, so antenna_delays needs an entry for each antenna.
  for (uint32_t a = 0; a < r.size.nant; ++a) out << "| " << a << " | " << fixed(r.cal.antenna_delays[a], 3) << " |\n";
  out << "\n";
}

void delays_section(std::ostream &out, const RunResults &r) {
  out << "## Delays\n\nEach antenna's delay relative to the mean of all antennas, in samples: injected, and "
         "recovered from the lag rows of all baselines (median over channels, least squares over baselines).\n\n"
         "| antenna | injected | recovered | error | gain |\n|---|---|---|---|---|\n";
  // The injected delays are taken relative to the antennas' mean, as the recovered ones are; with
  // another reference the error column would hold a constant offset.
  const std::vector<double> truth = relative_delays(r.sky);
  for (uint32_t a = 0; a < r.size.nant; ++a) {
    // The error is recovered minus injected, rounded after the subtraction, so it can differ in
    // the last digit from the printed columns: 1.0004 injected and 1.0016 recovered print as 1.000
    // and 1.002, with an error of 0.001.
    out << "| " << a << " | " << fixed(truth[a], 3) << " | " << fixed(r.cal.antenna_delays[a], 3) << " | "
        << fixed(r.cal.antenna_delays[a] - truth[a], 3) << " | " << fixed(r.sky.gains[a], 2) << " |\n";
  }
  out << "\n";
}

void interference_section(std::ostream &out, const RunResults &r) {
  out << "## Interference\n\nBursts injected (a tone in one channel on every antenna) and the excision windows of "
      << Processing::kSkWindow << " samples that the spectral-kurtosis excision zeroed inside each.\n\n"
         "| channel | first sample | samples | amplitude | windows excised |\n|---|---|---|---|---|\n";
  for (const Burst &b : r.sky.bursts) {
    // Dividing before multiplying counts whole windows only, then once per antenna, since a burst
    // hits them all. A burst of two and a half windows on 4 antennas gives 2 * 4 = 8, not 10.
    const uint64_t windows = b.nsamples / Processing::kSkWindow * r.size.nant;
    out << "| " << b.chan << " | " << b.first_sample << " | " << b.nsamples << " | " << fixed(b.amplitude, 1) << " | "
        << excised_in_burst(r.size, b, r.cal) << " of " << windows << " |\n";
  }
  out << "\n";
}

void beams_section(std::ostream &out, const RunResults &r) {
  out << "## Beams\n\nFan-beam power summed over channels and time, per direction of the grid:\n\n"
         "| beam | direction | relative power |\n|---|---|---|\n";
  // The brightest beam is both marked in the table and used as the divisor, so its own row reads
  // 1.000 and the others are fractions of it.
  const uint32_t best = brightest_beam(r.beams);
  for (uint32_t b = 0; b < Processing::kBeams; ++b) {
    out << "| " << b << (b == best ? " (brightest)" : "") << " | " << fixed(beam_direction(b), 3) << " | "
        << fixed(r.beams.beam_power[b] / r.beams.beam_power[best], 3) << " |\n";
  }
  out << "\n";
}

void packets_section(std::ostream &out, const RunResults &r) {
  const TransportStats &t = r.transport;
  out << "## Packets\n\n";
  if (t.streams > 1)
    out << "The channels travelled as " << t.streams << " streams, one per rank, the counts below added up over "
        << "them. Each packet of rank 0's: a layout-v2 header and ";
  else
    out << "Each packet: a layout-v2 header and ";
  out << t.layout.nframe << " time samples of " << t.layout.nchan << " channels of " << t.layout.group_antennas << " antennas (" << t.layout.payload_bytes
      << " payload bytes)";
  if (t.layout.groups > 1)
    out << ", the antennas in " << t.layout.groups << " groups of at most " << t.layout.group_antennas
        << ", one packet per group and time range";
  out << ", " << t.path << ".\n\n";
  // The block count quoted here comes from the run's size, so after an early stop that size must
  // already hold the finished blocks, not those asked for.
  if (t.cut_short)
    out << "**The run was cut short by a signal**: the capture stopped after " << r.size.nblock
        << " finished blocks, and everything below covers those blocks only.\n\n";
  // Late packets and those without a free buffer are already part of the lost count; adding these
  // rows to it would count them twice.
  out << "| packets | count |\n|---|---|\n"
      << "| in the stream | " << t.layout.packets << " |\n| sent | " << t.sent << " |\n| withheld by request | "
      << t.withheld << " |\n| received | " << t.received << " |\n| lost | " << t.lost << " |\n| out of order | "
      << t.out_of_order << " |\n| duplicates | " << t.duplicates << " |\n| malformed | " << t.malformed
      << " |\n| late (among the lost) | " << t.late << " |\n| no free block buffer (among the lost) | " << t.overrun
      << " |\n| dropped by the kernel | " << t.kernel_drops << " |\n\n";
  if (t.recorded != 0) out << "The captured packets, " << t.recorded << " of them, were recorded as they arrived.\n\n";
  if (t.lost != 0) {
    out << "Lost packets leave zeros in their blocks; packets lost per block:";
    // Blocks without losses print their 0 too, so a number's place in the list tells its block.
    for (uint64_t n : t.lost_per_block) out << " " << n;
    out << ".\n\n";
  }
}

void stages_section(std::ostream &out, const RunRecord &record) {
  out << "## Stage times\n\n| stage | seconds | samples per second |\n|---|---|---|\n";
  double total = 0.0;
  for (const StageTime &s : record.stages) {
    total += s.seconds;
    out << "| " << s.name << " | " << fixed(s.seconds, 2) << " | ";
    // A stage with a sample count of 0 has no throughput and shows "-"; the test on the seconds
    // also keeps a time of 0 out of the division. For example, 50,000,000 samples in 2 s print as
    // 25.00 M.
    if (s.samples != 0 && s.seconds > 0) out << fixed(static_cast<double>(s.samples) / s.seconds / 1e6, 2) << " M";
    else out << "-";
    out << " |\n";
  }
  // The total adds the unrounded times, so it may differ slightly from the sum of the printed
  // ones.
  out << "| total | " << fixed(total, 2) << " | |\n\n";
}

// What reads a file, by its extension: its format and the programs or
// libraries that open it.
std::string readers_of(const std::string &file) {
  static const std::pair<const char *, const char *> kReaders[] = {
      {".fil", "SIGPROC filterbank (blimpy, pysigproc)"},
      {".dada", "DADA (baseband)"},
      {".csv", "CSV (any spreadsheet, Python's csv module, pandas.read_csv)"},
      {".png", "PNG image (any image viewer)"},
      {".ac", "correlator product file (ravix_corr_sum, ravix_corr_fscr, ravix_corr_fsum)"},
      {".cc", "correlator product file (ravix_corr_sum, ravix_corr_fscr, ravix_corr_fsum)"},
      {".bp", "monitor file (graftel)"},
      {".ts", "monitor file (graftel)"},
      {".log", "text (any text viewer)"},
      {".md", "Markdown (any text viewer or Markdown renderer)"},
  };
  // The first matching ending wins, and case matters. No extension in the table is the ending of
  // another, so their order is free; a new one that breaks this must put the longer first. The
  // colon belongs to the result, so a file of unknown type is listed by its bare name.
  for (const auto &[extension, readers] : kReaders)
    if (file.ends_with(extension)) return std::string(": ") + readers;
  return "";
}

void files_section(std::ostream &out, const RunRecord &record) {
  out << "## Programs run\n\n";
  // An error text takes the place of the exit status.
  for (const ProgramRun &p : record.programs)
    out << "- `" << p.command << "`: " << (p.error.empty() ? "exit status " + std::to_string(p.exit_status) : p.error)
        << "\n";
  out << "\n## Files written\n\n";
  for (const std::string &f : record.files) out << "- " << f << readers_of(f) << "\n";
  // The report adds itself to the list, so record.files must not name it as well or it would
  // appear twice.
  out << "- report.md" << readers_of("report.md") << "\n\n";
  if (!record.problems.empty()) {
    out << "## Problems\n\n";
    for (const std::string &p : record.problems) out << "- " << p << "\n";
    out << "\n";
  }
}

}  // namespace

std::string render_report(const RunResults &r, const std::vector<Check> &checks, const RunRecord &record) {
  std::ostringstream out;
  out << "# ravix pipeline report\n\n";
  observation_section(out, r);
  checks_section(out, checks);
  // With real input there is no injected sky to index or compare with, so one section replaces
  // both the delay and the interference tables.
  if (r.real_input.empty()) {
    delays_section(out, r);
    interference_section(out, r);
  } else {
    real_input_sections(out, r);
  }
  // Beam powers are measured in either case, so this section needs no truth and is always written.
  beams_section(out, r);
  if (r.real_input.empty()) pulsar_section(out, r);
  packets_section(out, r);
  stages_section(out, record);
  files_section(out, record);
  return out.str();
}

}  // namespace pipeline
