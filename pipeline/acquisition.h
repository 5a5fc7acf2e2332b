// Where a run's voltages come from and what they are of: the scene (the
// observation's metadata, the instrument, the synthetic sky) and each
// rank's capture of its own channels from the source the options name.
#ifndef RAVIX_PIPELINE_ACQUISITION_H
#define RAVIX_PIPELINE_ACQUISITION_H

#include <optional>
#include <string>

#include "instrument.h"
#include "observation.h"
#include "options.h"
#include "run_record.h"
#include "team.h"
#include "udp_transport.h"

namespace pipeline {

// What a run of `size` is about: its metadata (the input header's, or the
// synthetic defaults, with the options' values over them), the instrument
// that forms the beams (the layout file's, else the synthetic array), and
// the synthetic sky of the seed with the pulsar the options set, which the
// synthesis injects and the checks compare against.
struct Scene {
  ObservationMetadata meta;
  Instrument instrument;
  SkyModel sky;
};

Scene scene_for(const Options &o, const ObservationSize &size, const std::optional<ObservationMetadata> &header);

// The part of an observation that one rank processes: its channels.
ObservationSize size_of_part(ObservationSize size, Group channels);

// The run's voltages of this rank's channels (TFS) from the source the
// options name, recorded on the way when asked. `size` becomes the
// observation's (all channels): the recording's or the file's; `header`
// the input's metadata and `real_input` what the real input was, if any.
Capture acquire(const Options &o, Team &team, ObservationSize &size, RunRecord &record, std::string &real_input,
                std::optional<ObservationMetadata> &header, bool progress);

// Keeps the blocks that every rank finished: all of them, unless a signal
// cut a capture short.
void keep_blocks_all_finished(Team &team, ObservationSize &size, Capture &capture);

}  // namespace pipeline

#endif
