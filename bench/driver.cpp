// Times the program on the generated data sets and prints the figures:
//
//   driver <program> <io_floor> <bench-folder> [runs]
//
// For each data set (a root folder under the bench folder): one untimed
// warm-up run, which also gives the size of the four documents; then `runs`
// timed runs with XDG_DATA_HOME in <bench-folder>/out/<data-set> and
// standard output and error sent to /dev/null; then the I/O floor, warmed
// up once and timed as often, writing as many bytes as the documents hold,
// over its own file of the run before, as the program writes over its
// documents. Wall time is taken around fork and wait4; peak resident memory
// comes from wait4's rusage of each run, as is its processor time. One data
// set also runs on the first two processors and on the first alone (as
// taskset -c 0-1 and -c 0 would), against the same floor. BENCH_SETS (names
// split by blanks) keeps to those sets. The figures are only printed: the
// exit status says nothing about times.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// A data set whose warm-up run is slower than this many seconds gets fewer
// timed runs, so that a slow build still finishes the bench in minutes.
double slow_seconds() {
  const char* text = std::getenv("BENCH_SLOW_SECONDS");
  return text != nullptr && *text != '\0' ? std::atof(text) : 20.0;
}
constexpr int kSlowRuns = 3;

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the program
  long peak_kib = 0;
  int status = 0;  // the exit code, or 128 + signal
};

// Where the run may go: the processors this process may use, or the first
// two or one of them (as `taskset -c`).
enum class Processors { kAll, kTwo, kOne };

// Leaves the calling process only the first `count` processors it may use.
void keep_processors(int count) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return;
  cpu_set_t kept;
  CPU_ZERO(&kept);
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    CPU_SET(cpu, &kept);
    --count;
  }
  sched_setaffinity(0, sizeof kept, &kept);
}

Run run_once(const std::vector<std::string>& argv, const std::string& data_home,
             Processors processors = Processors::kAll) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("driver: fork");
    std::exit(1);
  }
  if (pid == 0) {
    if (!data_home.empty()) setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    if (processors == Processors::kTwo) keep_processors(2);
    if (processors == Processors::kOne) keep_processors(1);
    // The program's closing summary on standard error would break up the
    // figures; it is written all the same.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execv(args[0], args.data());
    std::perror("driver: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::perror("driver: wait4");
    std::exit(1);
  }
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;  // KiB on Linux
  const auto seconds_of = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Sizes {
  std::uintmax_t input = 0;
  std::uintmax_t largest_batch = 0;
};

Sizes measure_input(const fs::path& root) {
  Sizes sizes;
  for (const fs::directory_entry& batch : fs::directory_iterator(root)) {
    if (!batch.is_directory()) continue;
    std::uintmax_t folder = 0;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(batch.path())) {
      if (file.is_regular_file()) folder += file.file_size();
    }
    sizes.input += folder;
    if (batch.path().filename().string().starts_with("B")) {
      sizes.largest_batch = std::max(sizes.largest_batch, folder);
    }
  }
  return sizes;
}

std::uintmax_t documents_size(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
    const std::string name = file.path().filename().string();
    if (file.is_regular_file() && name.starts_with("download.") && name.ends_with(".xml")) {
      total += file.file_size();
    }
  }
  return total;
}

struct Result {
  std::string name;
  Sizes sizes;
  std::uintmax_t output = 0;
  double seconds = 0;
  double cpu_seconds = 0;
  double floor_seconds = 0;
  double two_seconds = 0;      // on the first two processors; 0 where not run
  double one_seconds = 0;      // on the first processor
  double one_cpu_seconds = 0;
  long peak_kib = 0;           // over every run, on any processors
  int runs = 0;
  int failed_status = 0;  // the last non-zero exit status seen, if any
};

Result measure(const std::string& name, const std::string& program, const std::string& floor,
               const fs::path& bench, int runs) {
  Result r;
  r.name = name;
  const fs::path root = bench / name;
  const fs::path out = bench / "out" / name;
  const fs::path temp = bench / "tmp" / name;
  fs::remove_all(out);
  fs::create_directories(out);
  fs::remove_all(temp);
  fs::create_directories(temp);
  r.sizes = measure_input(root);

  std::fprintf(stderr, "bench: %s ...", name.c_str());
  const std::vector<std::string> argv = {program, root.string()};
  const Run warm = run_once(argv, out.string());
  if (warm.status != 0) r.failed_status = warm.status;
  r.output = documents_size(out);

  std::vector<double> times;
  std::vector<double> cpu_times;
  std::vector<Run> timed;
  if (warm.seconds > slow_seconds()) {
    runs = std::min(runs, kSlowRuns);
    timed.push_back(warm);  // too slow for the cache to matter
  }
  while (static_cast<int>(timed.size()) < runs) timed.push_back(run_once(argv, out.string()));
  for (const Run& run : timed) {
    times.push_back(run.seconds);
    cpu_times.push_back(run.cpu_seconds);
    r.peak_kib = std::max(r.peak_kib, run.peak_kib);
    if (run.status != 0) r.failed_status = run.status;
  }
  r.runs = static_cast<int>(timed.size());
  r.seconds = median(times);
  r.cpu_seconds = median(cpu_times);

  const std::vector<std::string> floor_argv = {floor, root.string(), std::to_string(r.output),
                                               temp.string()};
  run_once(floor_argv, "");
  std::vector<double> floor_times;
  for (int i = 0; i < r.runs; ++i) {
    const Run run = run_once(floor_argv, "");
    if (run.status != 0) {
      std::fprintf(stderr, "\nbench: io_floor failed on %s\n", name.c_str());
      std::exit(1);
    }
    floor_times.push_back(run.seconds);
  }
  r.floor_seconds = median(floor_times);
  std::fprintf(stderr, " %.3f s\n", r.seconds);
  return r;
}

// The median wall and processor time of `runs` runs on `processors`, after
// a warm-up; their peak memory goes into *peak_kib.
struct Timed {
  double seconds = 0;
  double cpu_seconds = 0;
};

Timed measure_on(Processors processors, const std::string& name, const std::string& program,
                 const fs::path& bench, int runs, long* peak_kib) {
  const fs::path out = bench / "out" / name;
  const std::vector<std::string> argv = {program, (bench / name).string()};
  run_once(argv, out.string(), processors);
  std::vector<double> times;
  std::vector<double> cpu_times;
  for (int i = 0; i < runs; ++i) {
    const Run run = run_once(argv, out.string(), processors);
    times.push_back(run.seconds);
    cpu_times.push_back(run.cpu_seconds);
    *peak_kib = std::max(*peak_kib, run.peak_kib);
  }
  return {median(times), median(cpu_times)};
}

// The time target of a data set against its floor on 8 processors or more;
// none (0) for the sets whose floor is under 50 ms, where starting the
// process weighs.
double time_bound(const std::string& name, double floor_seconds) {
  if (name == "env-no-values") return 2.0;  // console-bound: about 1.5 GB printed
  if (name == "many-sets") return 2.0;
  if (floor_seconds < 0.050) return 0;
  return 1.3;
}

// Whether a set's speed on two processors against one is a target.
bool judged_on_two(const std::string& name) {
  return name.starts_with("one-gauge-") || name == "many" || name == "many-light-multilayer";
}

unsigned usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

const char* verdict(bool met) { return met ? "meets" : "misses"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: driver <program> <io_floor> <bench-folder> [runs]\n");
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  const std::string floor = fs::absolute(argv[2]).string();
  const fs::path bench = fs::absolute(argv[3]);
  const int runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 5;

  const char* const families[] = {"coating", "wal", "env", "multilayer"};
  std::vector<std::string> names = {"many", "many-light-multilayer"};
  for (const char* shape : {"sets-heavy-", "one-set-"}) {
    for (const char* family : families) names.push_back(std::string(shape) + family);
  }
  names.push_back("pa2-first-coating");
  names.push_back("pa2-last-coating");
  names.push_back("env-no-values");
  for (const char* name : {"many-sets-5000", "many-sets", "short-lines", "four-large"}) {
    names.push_back(name);
  }
  for (const char* shape : {"one-gauge-", "one-set-large-"}) {
    for (const char* family : families) names.push_back(std::string(shape) + family);
  }

  if (const char* only = std::getenv("BENCH_SETS"); only != nullptr && *only != '\0') {
    const std::string wanted = std::string(" ") + only + " ";
    std::erase_if(names, [&wanted](const std::string& name) {
      return wanted.find(" " + name + " ") == std::string::npos;
    });
  }

  const unsigned cores = usable_cores();
  std::vector<Result> results;
  try {
    for (const std::string& name : names) {
      Result r = measure(name, program, floor, bench, runs);
      if (cores > 1) {
        std::fprintf(stderr, "bench: %s on two processors and on one ...", name.c_str());
        if (cores > 2) {
          r.two_seconds =
              measure_on(Processors::kTwo, name, program, bench, r.runs, &r.peak_kib).seconds;
        } else {
          r.two_seconds = r.seconds;
        }
        const Timed one = measure_on(Processors::kOne, name, program, bench, r.runs, &r.peak_kib);
        r.one_seconds = one.seconds;
        r.one_cpu_seconds = one.cpu_seconds;
        std::fprintf(stderr, " %.3f s, %.3f s\n", r.two_seconds, r.one_seconds);
      } else {
        r.one_seconds = r.seconds;
        r.one_cpu_seconds = r.cpu_seconds;
      }
      results.push_back(r);
    }
  } catch (const fs::filesystem_error& e) {
    std::fprintf(stderr, "\nbench: %s\n", e.what());
    return 1;
  }

  std::printf("\n%-24s %9s %10s %10s %9s %9s %10s %8s %8s %8s %8s\n", "data set", "input MB",
              "output MB", "median s", "MB/s", "peak MB", "floor s", "x floor", "2p x fl",
              "1p x fl", "cpu/1p");
  bool footnote_slow = false;
  bool footnote_failed = false;
  for (const Result& r : results) {
    const double in_mb = static_cast<double>(r.sizes.input) / kMiB;
    std::string marks;
    if (r.runs < runs) {
      marks += " *";
      footnote_slow = true;
    }
    if (r.failed_status != 0) {
      marks += " (exit " + std::to_string(r.failed_status) + ")";
      footnote_failed = true;
    }
    std::printf("%-24s %9.1f %10.1f %10.3f %9.1f %9.1f %10.3f %8.2f %8.2f %8.2f %8.2f%s\n",
                r.name.c_str(), in_mb, static_cast<double>(r.output) / kMiB, r.seconds,
                in_mb / r.seconds, static_cast<double>(r.peak_kib) / 1024.0, r.floor_seconds,
                r.seconds / r.floor_seconds, r.two_seconds / r.floor_seconds,
                r.one_seconds / r.floor_seconds, r.cpu_seconds / r.one_cpu_seconds,
                marks.c_str());
  }
  std::printf("(MB = 2^20 bytes; median of %d timed runs after a warm-up; peak = largest over "
              "the runs on any processors; x fl: against the floor on every processor, on two "
              "and on one; cpu/1p: processor time on every processor against one)\n",
              runs);
  if (footnote_slow) {
    std::printf("* warm-up slower than %.0f s: %d runs, the warm-up counted among them\n",
                slow_seconds(), kSlowRuns);
  }
  if (footnote_failed) std::printf("(exit N): the program ended with a non-zero status\n");

  // A set's result; none where BENCH_SETS left it out.
  const auto find = [&results](const std::string& name) -> const Result* {
    const auto found = std::find_if(results.begin(), results.end(),
                                    [&name](const Result& r) { return r.name == name; });
    return found == results.end() ? nullptr : &*found;
  };

  std::printf("\n%-12s %14s %12s %8s\n", "family", "sets-heavy s", "one-set s", "ratio");
  std::vector<std::pair<std::string, double>> family_ratios;
  for (const char* family : families) {
    const Result* heavy = find(std::string("sets-heavy-") + family);
    const Result* single = find(std::string("one-set-") + family);
    if (heavy == nullptr || single == nullptr) continue;
    const double ratio = heavy->seconds / single->seconds;
    const bool judged = std::string(family) != "multilayer";
    std::printf("%-12s %14.3f %12.3f %8.2f  %s\n", family, heavy->seconds, single->seconds,
                ratio,
                judged ? verdict(ratio <= 2.0)
                       : "(no target: output grows as sets x lines; 100x100 vs 1x10000)");
    if (judged) family_ratios.emplace_back(family, ratio);
  }

  std::printf("\nprocessors: %u", cores);
  if (std::thread::hardware_concurrency() != cores) {
    std::printf(" of the machine's %u", std::thread::hardware_concurrency());
  }
  std::printf("\ntargets:\n");
  constexpr const char* kLine = "  %-62s %-24s %s\n";
  char figure[64];
  // On 8 processors or more (taskset -c 0-7 on a larger machine): time
  // against the floor, and processor time against one processor.
  const bool eight = cores >= 8;
  for (const Result& r : results) {
    const double bound = time_bound(r.name, r.floor_seconds);
    const double ratio = r.seconds / r.floor_seconds;
    std::snprintf(figure, sizeof figure, "%.2fx", ratio);
    if (bound == 0) {
      std::printf(kLine, (r.name + ": time against floor").c_str(), figure,
                  "(no target: floor under 50 ms)");
      continue;
    }
    char target[48];
    std::snprintf(target, sizeof target, ": time <= %.1fx floor on 8 processors", bound);
    std::printf(kLine, (r.name + target).c_str(), figure,
                eight ? verdict(ratio <= bound) : "(cannot show: fewer than 8 processors)");
  }
  for (const Result& r : results) {
    const double cost = r.cpu_seconds / r.one_cpu_seconds;
    std::snprintf(figure, sizeof figure, "%.2fx (%.2f s vs %.2f)", cost, r.cpu_seconds,
                  r.one_cpu_seconds);
    std::printf(kLine, (r.name + ": processor time <= 1.2x one processor").c_str(), figure,
                eight ? verdict(cost <= 1.2) : "(cannot show: fewer than 8 processors)");
  }
  // On two processors: as fast as the work allows.
  for (const Result& r : results) {
    if (!judged_on_two(r.name)) continue;
    const double speed_up = r.two_seconds > 0 ? r.one_seconds / r.two_seconds : 0;
    std::snprintf(figure, sizeof figure, "%.2fx", speed_up);
    std::printf(kLine, (r.name + ": two processors >= 1.6x as fast as one").c_str(), figure,
                cores >= 2 ? verdict(speed_up >= 1.6) : "(cannot show: one processor only)");
  }
  for (const Result& r : results) {
    const double largest_mb = static_cast<double>(r.sizes.largest_batch) / kMiB;
    const double limit = 64.0 + 2.0 * largest_mb;
    const double peak_mb = static_cast<double>(r.peak_kib) / 1024.0;
    std::snprintf(figure, sizeof figure, "%.1f MB <= %.1f", peak_mb, limit);
    std::printf(kLine, (r.name + ": peak <= 64 MB + 2x largest batch").c_str(), figure,
                verdict(peak_mb <= limit));
  }
  if (const Result *many = find("many-sets"), *fewer = find("many-sets-5000"); many && fewer) {
    const double sets_ratio = many->seconds / fewer->seconds;
    std::snprintf(figure, sizeof figure, "%.2fx", sets_ratio);
    std::printf(kLine, "many-sets: 50,000 sets <= 12x 5,000 sets", figure,
                verdict(sets_ratio <= 12.0));
  }
  for (const auto& [family, ratio] : family_ratios) {
    std::snprintf(figure, sizeof figure, "%.2fx", ratio);
    std::printf(kLine, (family + ": sets-heavy <= 2x one-set").c_str(), figure,
                verdict(ratio <= 2.0));
  }
  // The PA2 move works in fixed pieces: moving the block across the whole
  // document must not cost memory in proportion to it.
  if (const Result *first = find("pa2-first-coating"), *last = find("pa2-last-coating");
      first && last) {
    const double pa2_first_mb = static_cast<double>(first->peak_kib) / 1024.0;
    const double pa2_last_mb = static_cast<double>(last->peak_kib) / 1024.0;
    std::snprintf(figure, sizeof figure, "%.1f MB vs %.1f", pa2_last_mb, pa2_first_mb);
    std::printf(kLine, "PA2 last: peak <= PA2 first + 4 MB", figure,
                verdict(pa2_last_mb <= pa2_first_mb + 4.0));
  }
  return 0;
}
