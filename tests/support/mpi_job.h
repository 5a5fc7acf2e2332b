// What the tests of MPI programs share: the mpirun command line they start a
// job with, and the processes of a job found in /proc, to signal one rank or
// to see that none outlived the job.
#ifndef RAVIX_TESTS_SUPPORT_MPI_JOB_H
#define RAVIX_TESTS_SUPPORT_MPI_JOB_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// mpirun's path, as CMake found it.
inline const char *mpiexec() { return RAVIX_MPIEXEC; }

// The arguments of mpirun that start `ranks` copies of program_and_args:
// allowed as root (CI) and with more ranks than cores.
std::vector<std::string> mpirun_arguments(int ranks, const std::vector<std::string> &program_and_args);

// The pid of rank `rank` of the job that `mpirun` started (other tests may
// run jobs at the same time), a process of `program` (a path or a name);
// -1 while there is none.
pid_t pid_of_rank(pid_t mpirun, int rank, const std::string &program);

// Makes this process the reaper of its orphaned descendants, so that a rank
// that outlives its mpirun stays a descendant of the test and can be found.
// Returns false when the system refuses.
bool adopt_orphans();

// The processes still running below this process after the jobs it started
// have been waited for, after giving them `grace` to finish ending. Orphans
// that have already ended are reaped.
std::vector<pid_t> processes_left_behind(std::chrono::milliseconds grace);

// The command line of a process, arguments separated by spaces; "" when it
// has gone.
std::string command_line_of(pid_t pid);

#endif
