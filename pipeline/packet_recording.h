// Captured packets recorded as received, in their order of arrival, and
// read back for a replay. The file: one text line
//   RAVIX-PACKETS 1 nant=16 nchan=32 ndat=4096 nblock=4 seed=1 chan0_mhz=1200
//   chan_bw_mhz=9.375 tsamp_s=1.0666666666666667e-07 mjd=60676 raj=0 dej=0
//   source=RAVIX_SYNTH_SRC
// (the observation the stream belongs to and its metadata, every number in
// full precision, the source name to the end of the line; a line that
// stops after the seed carries no metadata), then every packet as a 4-byte
// little-endian length followed by its bytes, exactly as they arrived
// (foreign and duplicate packets included).
#ifndef RAVIX_PIPELINE_PACKET_RECORDING_H
#define RAVIX_PIPELINE_PACKET_RECORDING_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "observation.h"

namespace pipeline {

// The first bytes of a packet recording.
constexpr const char *kRecordingMagic = "RAVIX-PACKETS 1";

// Writes into a hidden file beside `path`, renamed to `path` by commit();
// a recorder destroyed without commit leaves nothing behind.
class PacketRecorder {
 public:
  PacketRecorder(std::string path, const ObservationSize &size, const ObservationMetadata &meta);
  ~PacketRecorder();
  PacketRecorder(const PacketRecorder &) = delete;
  PacketRecorder &operator=(const PacketRecorder &) = delete;

  void append(const uint8_t *packet, size_t length);
  // Flushes and renames; throws with the reason when any write failed.
  void commit();
  uint64_t packets() const { return packets_; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::string temporary_;
  std::FILE *file_ = nullptr;
  uint64_t packets_ = 0;
};

// True when the file starts like a packet recording.
bool is_packet_recording(const std::string &path);

class RecordingReader {
 public:
  // Opens a recording and reads its header line; throws when it is not one.
  explicit RecordingReader(const std::string &path);
  ~RecordingReader();
  RecordingReader(const RecordingReader &) = delete;
  RecordingReader &operator=(const RecordingReader &) = delete;

  const ObservationSize &size() const { return size_; }
  // The metadata its first line carries, if it carries them.
  const std::optional<ObservationMetadata> &metadata() const { return metadata_; }
  // The next packet into `packet`; false at the clean end of the file.
  // Throws when the file ends inside a packet.
  bool next(std::vector<uint8_t> &packet);

 private:
  std::string path_;
  std::FILE *file_ = nullptr;
  ObservationSize size_;
  std::optional<ObservationMetadata> metadata_;
};

}  // namespace pipeline

#endif
