// Runs ravix_pipeline under mpirun as a user would, and compares what a run
// over ranks leaves in its output directory with a run of one process.
#ifndef RAVIX_TESTS_PIPELINE_RANKS_RANKS_HARNESS_H
#define RAVIX_TESTS_PIPELINE_RANKS_RANKS_HARNESS_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/limited_run.h"
#include "program_harness.h"
#include "support/mpi_job.h"

namespace ranks_test {

// args followed by -o dir.
std::vector<std::string> with_output(std::vector<std::string> args, const std::string &dir);

// The arguments of mpirun that run ravix_pipeline args on `ranks` ranks.
std::vector<std::string> pipeline_on_ranks(int ranks, const std::vector<std::string> &args);

// mpirun -np ranks ravix_pipeline args..., waited for.
LimitedRun run_on_ranks(int ranks, const std::vector<std::string> &args);

// Checks that the output directory of a run on `ranks` ranks holds the
// files and directories of the one-process run's, every file equal byte for
// byte except report.md, whose stage times and packet counts may differ and
// which says how many ranks ran.
void expect_same_output(const std::string &one_process, const std::string &on_ranks, int ranks);

// report.md without the rows of its stage-times table, which differ from
// run to run.
std::string without_stage_times(const std::string &report);

// report.md without its Packets section and its packets check: the counts
// of one stream, or of every rank's added up.
std::string without_packets(const std::string &report);

// The files under the names a finished run gives its products, relative to
// the output directory: report.md and anything under plots/, products/,
// monitor/ and beams/.
std::vector<std::string> final_products(const std::string &dir);

// Fails the test for every process still running below it once its jobs
// have been waited for (after a short grace to finish ending), and kills
// them. Orphaned ranks are found too once adopt_orphans() was called.
void expect_no_process_left();

// The first of `count` consecutive UDP ports free on loopback; 0 when none
// was found.
int free_udp_ports(int count);

// Polls `done` until it holds or `limit` passes; whether it held.
bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds limit);

}  // namespace ranks_test

#endif
