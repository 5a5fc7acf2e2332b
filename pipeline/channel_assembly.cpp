/*
 * Turns results that the ranks computed for separate channel groups into results for the whole
 * band. Arrays with channels along their rows are gathered as blocks and set into their columns,
 * while those with channel slowest are simply joined in rank order. Fan-beam power is exchanged
 * instead, which leaves the ranks split by beam. Profiles, counts and text are flattened into
 * plain vectors for the gather and taken apart from the joined data. The ranks must make these
 * calls in the same order, since a gather draws on every rank's share.
 */
#include "channel_assembly.h"

#include <algorithm>

#include "lag_search.h"

namespace pipeline {

namespace {

constexpr uint64_t kFine = Processing::kFineChannels;
constexpr uint32_t kBeams = Processing::kBeams;

Products gather_products(Team &team, const ObservationSize &size, uint64_t nbaseline, const Products &mine,
                         bool everywhere) {
  return {gather_columns(team, mine.ac, size.nant, size.nchan, kFine, everywhere),
          gather_columns(team, mine.cc, nbaseline, size.nchan, 2 * kFine, everywhere)};
}

// The counts of a stream that add up over streams, in one order for sending
// and for adding.
std::vector<uint64_t *> additive_counts(TransportStats &t) {
  // The pointers lead into `t` and are valid only as long as it lives. There are 12, so in what
  // gather_transport sends, the losses per block begin at index 12.
  return {&t.layout.packets, &t.sent, &t.withheld, &t.received, &t.lost, &t.out_of_order, &t.duplicates,
          &t.malformed, &t.late, &t.overrun, &t.kernel_drops, &t.recorded};
}

}  // namespace

std::vector<Group> channel_parts(const Team &team, uint32_t nchan) {
  std::vector<Group> parts;
  for (uint32_t r = 0; r < team.size(); ++r) parts.push_back(team.part(nchan, r));
  return parts;
}

CalibrationResult assemble_calibration(Team &team, const ObservationSize &size, const CalibrationResult &mine) {
  CalibrationResult all;
  all.baselines = mine.baselines;
  all.windows_per_signal = mine.windows_per_signal;
  const uint64_t nbaseline = mine.baselines.size();
  for (const Products &block : mine.blocks) all.blocks.push_back(gather_products(team, size, nbaseline, block, false));
  // The loop ran on every rank because its gathers need them all; this drops the entries it left
  // on the ranks that do not lead.
  if (!team.leads()) all.blocks.clear();
  all.total = gather_products(team, size, nbaseline, mine.total, true);
  // Rows of channel f are rows f * nbaseline ...: channel slowest, as are
  // the flags.
  all.row_delays = gather_values(team, mine.row_delays, true);
  all.row_snrs = gather_values(team, mine.row_snrs, true);
  all.excised = gather_values(team, mine.excised, false);
  // Needs the lag rows of every channel, hence their gathering everywhere: each rank then solves
  // from the same input and no solution has to be sent round.
  solve_delays(size, all);
  return all;
}

BeamformerResult assemble_beams(Team &team, const ObservationSize &size, const BeamformerResult &mine) {
  BeamformerResult all;
  all.off_direction = mine.off_direction;
  const uint64_t nsamp = size.samples_per_signal();
  all.antenna_sum = gather_columns(team, mine.antenna_sum, nsamp, size.nchan, 2, false);
  all.tied_spectra = gather_columns(team, mine.tied_spectra, nsamp, size.nchan, 1, false);
  all.tied_off_spectra = gather_columns(team, mine.tied_off_spectra, nsamp, size.nchan, 1, false);
  all.tied_voltages = gather_columns(team, mine.tied_voltages, nsamp, size.nchan, 2, false);
  if (team.leads()) sum_tied_beams(size, all);
  return all;
}

std::vector<float> corner_turn_fan_beams(Team &team, const std::vector<float> &mine, uint64_t rows_per_beam,
                                         uint32_t nchan) {
  // The beams of each rank are consecutive, beam slowest: `mine` is already
  // one block per rank, in rank order.
  const uint64_t per_beam = mine.size() / kBeams;
  // With 3 own channels and 10 rows per beam, per_beam is 30 floats, so a rank that takes 5 beams
  // is sent 150 floats, or 600 bytes.
  std::vector<uint64_t> bytes_to;
  for (uint32_t r = 0; r < team.size(); ++r) bytes_to.push_back(team.part(kBeams, r).count * per_beam * sizeof(float));
  const std::vector<float> blocks = from_bytes<float>(team.exchange(mine.data(), bytes_to));
  // What arrives is one block per sending rank, this rank's beams in that rank's channels. Beams
  // and their rows count together as rows here, which keeps beam slowest.
  return place_columns(blocks, team.own_part(kBeams).count * rows_per_beam, channel_parts(team, nchan), 1);
}

std::vector<BeamProfile> gather_profiles(Team &team, const std::vector<BeamProfile> &mine) {
  // Each profile as its bins, then its S/N and peak bin.
  std::vector<double> flat;
  for (const BeamProfile &p : mine) {
    flat.insert(flat.end(), p.bins.begin(), p.bins.end());
    flat.push_back(p.snr);
    flat.push_back(p.peak);
  }
  const std::vector<double> all = gather_values(team, flat, false);
  std::vector<BeamProfile> profiles;
  // The stride holds only if each profile was sent with exactly kProfileBins bins; another length
  // would shift the profiles after it.
  for (auto at = all.begin(); at != all.end(); at += kProfileBins + 2) {
    BeamProfile p;
    p.bins.assign(at, at + kProfileBins);
    p.snr = at[kProfileBins];
    p.peak = static_cast<uint32_t>(at[kProfileBins + 1]);
    profiles.push_back(std::move(p));
  }
  return profiles;
}

// The ranks agreed on the blocks kept (and so on cut_short) before: every
// rank's lost_per_block has as many entries.
TransportStats gather_transport(Team &team, const TransportStats &mine) {
  TransportStats sum = mine;
  std::vector<uint64_t> counts;
  for (const uint64_t *c : additive_counts(sum)) counts.push_back(*c);
  counts.insert(counts.end(), mine.lost_per_block.begin(), mine.lost_per_block.end());
  const std::vector<uint64_t> all = gather_values(team, counts, false);
  if (!team.leads()) return mine;
  sum.streams = team.size();
  const std::vector<uint64_t *> fields = additive_counts(sum);
  // The gathered data includes rank 0's own counts, so starting from the copy would count them
  // twice.
  for (uint64_t *f : fields) *f = 0;
  sum.lost_per_block.assign(mine.lost_per_block.size(), 0);
  // One step per rank. With 3 blocks a rank sends 12 + 3 values, and its losses in block b are at
  // 12 + b from its start.
  for (auto at = all.begin(); at != all.end(); at += static_cast<long>(counts.size())) {
    for (size_t i = 0; i < fields.size(); ++i) *fields[i] += at[static_cast<long>(i)];
    for (size_t b = 0; b < sum.lost_per_block.size(); ++b)
      sum.lost_per_block[b] += at[static_cast<long>(fields.size() + b)];
  }
  return sum;
}

void gather_records(Team &team, RunRecord &record) {
  std::vector<char> mine;
  // Rank 0 sends nothing, as its entries are in the record already. Another rank with one file "a"
  // and no problems sends a, NUL, newline, newline.
  if (!team.leads()) {
    for (const std::string &f : record.files) mine.insert(mine.end(), f.c_str(), f.c_str() + f.size() + 1);
    mine.push_back('\n');  // files, then problems
    for (const std::string &p : record.problems) mine.insert(mine.end(), p.c_str(), p.c_str() + p.size() + 1);
    mine.push_back('\n');
  }
  const std::vector<char> all = gather_values(team, mine, false);
  bool problems = false;
  for (auto at = all.begin(); at != all.end();) {
    if (*at == '\n') {
      // Each sending rank writes two newlines, so the flag is back at files when the next rank's
      // text begins.
      problems = !problems;
      ++at;
      continue;
    }
    const auto end = std::find(at, all.end(), '\0');
    (problems ? record.problems : record.files).emplace_back(at, end);
    at = end + 1;
  }
}

}  // namespace pipeline
