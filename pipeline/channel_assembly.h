// The team's results brought together across channel groups: arrays that
// each rank holds for its own channels become the arrays of every channel,
// value for value as one process computing all channels would hold them.
#ifndef RAVIX_PIPELINE_CHANNEL_ASSEMBLY_H
#define RAVIX_PIPELINE_CHANNEL_ASSEMBLY_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "beamformer_chain.h"
#include "calibration_chain.h"
#include "pulsar_profiles.h"
#include "run_record.h"
#include "team.h"
#include "udp_transport.h"

namespace pipeline {

template <typename T>
std::vector<T> from_bytes(const std::vector<uint8_t> &bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// Every rank's values, in rank order (see Team::gather).
template <typename T>
std::vector<T> gather_values(Team &team, const std::vector<T> &mine, bool everywhere) {
  return from_bytes<T>(team.gather(mine.data(), mine.size() * sizeof(T), everywhere));
}

// Rows whose columns are `width` values per channel, channel slowest: each
// rank's block (rows of its channels' columns), concatenated in rank order,
// placed at its channels' columns. Two ranks of channels {0, 1} and {1, 2},
// one row, width 1: [a | b c] gives [a b c].
template <typename T>
std::vector<T> place_columns(const std::vector<T> &blocks, uint64_t rows, const std::vector<Group> &parts,
                             uint64_t width) {
  const uint64_t nchan = parts.empty() ? 0 : parts.back().first + parts.back().count;
  std::vector<T> all(rows * nchan * width);
  const T *from = blocks.data();
  for (const Group &g : parts) {
    const uint64_t row_values = g.count * width;
    for (uint64_t r = 0; r < rows; ++r, from += row_values)
      std::copy_n(from, row_values, &all[(r * nchan + g.first) * width]);
  }
  return all;
}

// Every rank's channel group of `nchan` channels.
std::vector<Group> channel_parts(const Team &team, uint32_t nchan);

// `mine`, rows of this rank's channels' columns, gathered into rows of every
// channel's (on rank 0, or everywhere).
template <typename T>
std::vector<T> gather_columns(Team &team, const std::vector<T> &mine, uint64_t rows, uint32_t nchan, uint64_t width,
                              bool everywhere) {
  const std::vector<T> blocks = gather_values(team, mine, everywhere);
  if (blocks.empty()) return {};
  return place_columns(blocks, rows, channel_parts(team, nchan), width);
}

// The calibration of every channel from each rank's: the totals and the
// lag rows on every rank (with the delay solution over all channels), the
// per-block products and the excision flags on rank 0.
CalibrationResult assemble_calibration(Team &team, const ObservationSize &size, const CalibrationResult &mine);

// The beams of every channel on rank 0 from each rank's (the tied beams'
// sums over channels taken there), apart from the fan beams, which
// corner_turn_fan_beams turns.
BeamformerResult assemble_beams(Team &team, const ObservationSize &size, const BeamformerResult &mine);

// The corner turn of fan-beam power: `mine` holds every beam of this
// rank's channels (beam slowest, then `rows_per_beam` rows, channel
// fastest); the result holds this rank's beams (team.own_part of the
// beams) of every channel, in the same order.
std::vector<float> corner_turn_fan_beams(Team &team, const std::vector<float> &mine, uint64_t rows_per_beam,
                                         uint32_t nchan);

// Each rank's fan-beam profiles, in beam order, on rank 0.
std::vector<BeamProfile> gather_profiles(Team &team, const std::vector<BeamProfile> &mine);

// The packet counts of every rank's stream added up on rank 0; the layout
// is rank 0's, and the blocks finished those that every rank finished.
TransportStats gather_transport(Team &team, const TransportStats &mine);

// The files the other ranks wrote and the problems they met, added to rank
// 0's record in rank order (after rank 0's own).
void gather_records(Team &team, RunRecord &record);

}  // namespace pipeline

#endif
