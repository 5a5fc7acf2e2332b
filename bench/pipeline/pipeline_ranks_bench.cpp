// The whole pipeline on the default observation: one process against
// mpirun of 1, 2 and 4 ranks, each rank taking its own group of channels,
// with mpirun's default binding of ranks to cores and with none.
// Wall-clock seconds of the whole run, program start to exit, mpirun's own
// start-up included: what a user waits for.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

// A scratch output directory for the runs, removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string name = (std::filesystem::temp_directory_path() / "ravix_ranks_bench_XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
      std::perror("pipeline_ranks_bench: cannot make a scratch directory");
      std::exit(1);
    }
    dir_ = name;
  }
  ~Scratch() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string output() const { return dir_ + "/out"; }

 private:
  std::string dir_;
};

const Scratch &scratch() {
  static const Scratch s;
  return s;
}

// Runs the command with its output thrown away; its exit status, or -1 when
// it could not start or did not exit normally.
int run(std::vector<std::string> command) {
  std::vector<char *> argv;
  for (std::string &a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (failed != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Times the command; a run that fails (anything but 0, or 2 for a check of
// the synthetic sky that failed) makes the measurement an error.
void time_runs(benchmark::State &state, const std::vector<std::string> &command) {
  for (auto _ : state) {
    const int status = run(command);
    if (status != 0 && status != 2) {
      state.SkipWithError(("exit status " + std::to_string(status)).c_str());
      break;
    }
  }
}

void BM_PipelineAlone(benchmark::State &state) {
  time_runs(state, {RAVIX_PIPELINE, "-q", "-o", scratch().output()});
}

// mpirun of state.range(0) ranks, with its own options before the program.
void time_on_ranks(benchmark::State &state, const std::vector<std::string> &mpirun_options) {
  std::vector<std::string> command{RAVIX_MPIEXEC, "-np", std::to_string(state.range(0)), "--allow-run-as-root",
                                   "--oversubscribe"};
  command.insert(command.end(), mpirun_options.begin(), mpirun_options.end());
  command.insert(command.end(), {RAVIX_PIPELINE, "-q", "-o", scratch().output()});
  time_runs(state, command);
}

// As mpirun places ranks by default: with up to two ranks, each is bound to
// one core, so its own threads share that core.
void BM_PipelineRanks(benchmark::State &state) { time_on_ranks(state, {}); }

// Every rank free to run its threads on any core.
void BM_PipelineUnbound(benchmark::State &state) { time_on_ranks(state, {"--bind-to", "none"}); }

BENCHMARK(BM_PipelineAlone)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PipelineRanks)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PipelineUnbound)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
