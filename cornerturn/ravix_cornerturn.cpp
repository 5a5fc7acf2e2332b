// ravix_cornerturn: the corner turn of beam data across MPI ranks. Reads
// per-channel files holding every beam of one channel and writes beam-group
// files holding every channel of a group of beams.
//   mpirun -np N ravix_cornerturn [options] -b BEAMS -g GROUPS OUTPUT_PREFIX CHANNEL_FILE...
#include <mpi.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "channel_inputs.h"
#include "exchange.h"
#include "file_layout.h"
#include "group_header.h"
#include "group_outputs.h"
#include "partition.h"
#include "signal_cleanup.h"

namespace {

using namespace ravix_cornerturn;

// Without -c, chunks are as long as keeps every rank's buffers within this.
constexpr int64_t kDefaultBufferBytes = int64_t{64} << 20;

const char kUsage[] =
    "mpirun -np N ravix_cornerturn [options] -b BEAMS -g GROUPS OUTPUT_PREFIX CHANNEL_FILE...\n"
    " -b BEAMS        beams in every channel file\n"
    " -g GROUPS       beam-group files to write: OUTPUT_PREFIX.0 ... OUTPUT_PREFIX.(GROUPS-1)\n"
    " -c SAMPLES      samples per beam exchanged at a time; each rank holds 4 x SAMPLES x\n"
    "                 (BEAMS x own channels + own beams x channels) bytes (default: as many\n"
    "                 as keep that within 64 MiB)\n"
    " -v              be verbose\n"
    " -h              print this help\n";

struct Settings {
  int64_t beams = 0, groups = 0, chunk = 0;  // chunk 0: from kDefaultBufferBytes
  bool verbose = false;
  std::string prefix;
  std::vector<std::string> channel_files;
};

int rank_ = 0;

// Every rank reaches this together (the decision to stop is agreed), so all
// temporaries are gone before MPI_Abort ends the job with status 1. Rank 0
// alone calls it, which ends the others where they wait: aborts from every
// rank at once make Open MPI garble its own report.
[[noreturn]] void stop_everywhere(GroupOutputs* outputs) {
  if (outputs != nullptr) outputs->discard();
  MPI_Barrier(MPI_COMM_WORLD);
  if (rank_ == 0) MPI_Abort(MPI_COMM_WORLD, 1);
  MPI_Barrier(MPI_COMM_WORLD);
  std::exit(1);
}

bool parse_count(const char* text, int64_t& value) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 1) return false;
  value = v;
  return true;
}

// Same arguments on every rank, so every rank comes to the same answer;
// rank 0 alone speaks. 0: run, 1: usage asked for, -1: error.
int parse(int argc, char** argv, Settings& s) {
  const auto error = [](const char* message, const char* value) {
    if (rank_ == 0) {
      std::fprintf(stderr, "ERROR: %s%s\n\n", message, value);
      std::fputs(kUsage, stdout);
    }
    return -1;
  };
  opterr = rank_ == 0;  // getopt's own complaint, once
  for (int opt; (opt = getopt(argc, argv, "b:g:c:vh")) != -1;) {
    switch (opt) {
      case 'b':
        if (!parse_count(optarg, s.beams)) return error("-b needs a positive count of beams, not ", optarg);
        break;
      case 'g':
        if (!parse_count(optarg, s.groups)) return error("-g needs a positive count of groups, not ", optarg);
        break;
      case 'c':
        if (!parse_count(optarg, s.chunk)) return error("-c needs a positive count of samples, not ", optarg);
        break;
      case 'v':
        s.verbose = true;
        break;
      case 'h':
        if (rank_ == 0) std::fputs(kUsage, stdout);
        return 1;
      default:
        return error("unknown option or missing value", "");
    }
  }
  if (s.beams == 0 || s.groups == 0) return error("-b and -g are required", "");
  if (s.groups > s.beams) return error("more groups than beams", "");
  if (argc - optind < 2) return error("an output prefix and at least one channel file are required", "");
  s.prefix = argv[optind];
  s.channel_files.assign(argv + optind + 1, argv + argc);
  return 0;
}

// The same on every rank: the rank with the most rows sets it.
int64_t default_chunk(const Partition& p) {
  int64_t widest = 1;
  for (int64_t r = 0; r < p.ranks; ++r) widest = std::max(widest, buffer_floats(p, r, 1));
  return std::max<int64_t>(1, kDefaultBufferBytes / (widest * int64_t{sizeof(float)}));
}

// Every rank learns every channel's sample count; rank 0 names the first
// file that disagrees with channel 0's.
bool agree_on_samples(const Settings& s, const Partition& p, const ChannelInputs& in, int64_t& samples) {
  std::vector<long long> mine, all(p.channels);
  const Range own = p.channels_of_rank(rank_);
  for (int64_t c = 0; c < own.count; ++c) mine.push_back(in.samples(c));
  std::vector<int> counts, displs;
  for (int64_t r = 0; r < p.ranks; ++r) {
    counts.push_back(static_cast<int>(p.channels_of_rank(r).count));
    displs.push_back(static_cast<int>(p.channels_of_rank(r).first));
  }
  MPI_Allgatherv(mine.data(), static_cast<int>(mine.size()), MPI_LONG_LONG, all.data(), counts.data(),
                 displs.data(), MPI_LONG_LONG, MPI_COMM_WORLD);
  samples = all[0];
  for (int64_t c = 1; c < p.channels; ++c)
    if (all[c] != samples) {
      if (rank_ == 0)
        std::fprintf(stderr, "ERROR: %s holds %lld samples per beam but %s holds %lld\n",
                     s.channel_files[c].c_str(), all[c], s.channel_files[0].c_str(), all[0]);
      return false;
    }
  return true;
}

// The header blocks of every channel, in channel order, on every rank.
std::vector<std::string> gather_headers(const Partition& p, const ChannelInputs& in) {
  std::string mine, all(p.channels * kHeaderBytes, '\0');
  const Range own = p.channels_of_rank(rank_);
  for (int64_t c = 0; c < own.count; ++c) mine += in.header(c);
  std::vector<int> counts, displs;
  for (int64_t r = 0; r < p.ranks; ++r) {
    counts.push_back(static_cast<int>(p.channels_of_rank(r).count * kHeaderBytes));
    displs.push_back(static_cast<int>(p.channels_of_rank(r).first * kHeaderBytes));
  }
  MPI_Allgatherv(mine.data(), static_cast<int>(mine.size()), MPI_CHAR, all.data(), counts.data(), displs.data(),
                 MPI_CHAR, MPI_COMM_WORLD);
  std::vector<std::string> texts;
  for (int64_t c = 0; c < p.channels; ++c) texts.push_back(header_text(all.data() + c * kHeaderBytes, kHeaderBytes));
  return texts;
}

bool write_headers(const Settings& s, const Partition& p, const ChannelInputs& in, int64_t samples,
                   GroupOutputs& out) {
  const std::vector<std::string> headers = gather_headers(p, in);
  const Range own = p.groups_of_rank(rank_);
  bool ok = true;
  for (int64_t g = own.first; ok && g < own.end(); ++g) {
    const Range beams = p.beams_of_group(g);
    const GroupDescription d{g, s.groups, beams.first, beams.count, s.beams, p.channels, samples};
    ok = out.write_header(g - own.first, group_header(d, headers));
  }
  return ok;
}

class FileEndpoints : public RowEndpoints {
 public:
  FileEndpoints(const ChannelInputs& in, GroupOutputs& out) : in_(in), out_(out) {}
  bool fill(int64_t local_channel, int64_t beam, int64_t first, int64_t count, float* row) override {
    return in_.read_row(local_channel, beam, first, count, row);
  }
  bool drain(int64_t local_beam, int64_t channel, int64_t first, int64_t count, const float* row) override {
    return out_.write_row(local_beam, channel, first, count, row);
  }

 private:
  const ChannelInputs& in_;
  GroupOutputs& out_;
};

}  // namespace

int main(int argc, char** argv) {
  // MPI's own threads must never take the signals that remove temporaries
  // (mpirun's SIGTERM when a rank dies): on one of them the removal could run
  // while this thread creates and registers a temporary, and miss it.
  ravix_tools::with_cleanup_signals_blocked([&] { MPI_Init(&argc, &argv); });
  int ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);

  Settings s;
  const int parsed = parse(argc, argv, s);
  if (parsed == 1) {
    MPI_Finalize();
    return 0;
  }
  if (parsed < 0) stop_everywhere(nullptr);

  const Partition p{static_cast<int64_t>(s.channel_files.size()), s.beams, s.groups, ranks};
  if (p.channels > INT32_MAX / kHeaderBytes) {
    if (rank_ == 0) std::fprintf(stderr, "ERROR: too many channel files (%lld)\n", static_cast<long long>(p.channels));
    stop_everywhere(nullptr);
  }
  ChannelInputs in;
  if (!all_ok(MPI_COMM_WORLD, in.open(s.channel_files, p.channels_of_rank(rank_), s.beams, rank_)))
    stop_everywhere(nullptr);
  int64_t samples = 0;
  if (!agree_on_samples(s, p, in, samples)) stop_everywhere(nullptr);

  const int64_t chunk = std::min(s.chunk != 0 ? s.chunk : default_chunk(p), largest_chunk(p));
  if (s.verbose && rank_ == 0)
    std::fprintf(stderr, "%lld channels, %lld beams, %lld samples, %lld groups on %d ranks, chunks of %lld samples\n",
                 static_cast<long long>(p.channels), static_cast<long long>(p.beams),
                 static_cast<long long>(samples), static_cast<long long>(p.groups), ranks,
                 static_cast<long long>(chunk));

  GroupOutputs out(p, rank_, samples);
  if (!all_ok(MPI_COMM_WORLD, out.open(s.prefix))) stop_everywhere(&out);
  if (!all_ok(MPI_COMM_WORLD, write_headers(s, p, in, samples, out))) stop_everywhere(&out);
  FileEndpoints endpoints(in, out);
  Exchange exchange(MPI_COMM_WORLD, p, std::min(chunk, std::max<int64_t>(samples, 1)));
  if (!exchange.run(samples, endpoints)) stop_everywhere(&out);
  if (!all_ok(MPI_COMM_WORLD, out.finish())) stop_everywhere(&out);
  // Renaming comes last and only after every rank finished: a failure now
  // can leave complete files of other groups, never a partial one.
  if (!all_ok(MPI_COMM_WORLD, out.commit())) stop_everywhere(&out);
  if (s.verbose && rank_ == 0) std::fprintf(stderr, "wrote %s.0 ... %s.%lld\n", s.prefix.c_str(), s.prefix.c_str(),
                                            static_cast<long long>(p.groups - 1));
  MPI_Finalize();
  return 0;
}
