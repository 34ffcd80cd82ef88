// Engine-thread CPU time of the real navcore program against the chip
// simulator, periodic power mode (3 s on, 12 s off) beside always on: two
// runs at once on the same synthetic sky, each with its own simulator at the
// chip's real pace of one epoch a second, both from fine time (an RTC
// reference in the NV file), so that the periodic run fixes after every
// wake. The duty cycle is timed by the
// engine's uptime clock, so the runs take real time: a warm-up past the
// first fix, then the periodic mode is set over the command port, which is
// closed again once the command is acknowledged (a connected client gets a
// copy of every sentence, which the run always on would not pay), and ten
// cycles are measured (HN_DUTY_BENCH_CYCLES sets another count). The CPU
// time of the engine thread (the scheduler's account in /proc) is given per
// hour, with each thread's share, the chip's sleeps and whether the command
// was acknowledged; HN_DUTY_BENCH_DUMP=FILE keeps the periodic run's
// simulator and harness lines, and each run's sentences and NV file as they
// are when it has ended, in FILE.always.nmea, FILE.always.nv,
// FILE.periodic.nmea and FILE.periodic.nv. Needs the navcore, chipsim and
// navparent programs of the same build.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "navcore/shell/nv_image.h"
#include "navcore/shell/test_util.h"
#include "navcore/shell/host/pksn_socat.h"

extern char** environ;

namespace {

// The programs sit in bin/ beside this benchmark's bench/ folder.
std::string bin_dir() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "bin";
  std::string path(self, static_cast<size_t>(n));
  path = path.substr(0, path.find_last_of('/'));
  return path.substr(0, path.find_last_of('/')) + "/bin";
}

// A child process with its output collected by a reader thread.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      if (env.count(kv.substr(0, kv.find('='))) == 0) envs.push_back(kv);
    }
    for (const auto& kv : env) envs.push_back(kv.first + "=" + kv.second);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out_fd_ = fds[0];
    reader_ = std::thread([this] {
      char buf[4096];
      for (ssize_t n; (n = read(out_fd_, buf, sizeof(buf))) > 0;) {
        std::lock_guard<std::mutex> g(mu_);
        text_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~Child() {
    stop();
    if (reader_.joinable()) reader_.join();
    if (out_fd_ >= 0) close(out_fd_);
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Waits for the program's end (its own script ends it).
  void wait() {
    if (pid_ <= 0) return;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  std::string text() {
    std::lock_guard<std::mutex> g(mu_);
    return text_;
  }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::string text_;
};

// The text of a /proc file, empty when it cannot be read: a process that
// ends while its file is read fails the read, which a C++ stream would throw.
std::string read_proc(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The first process whose parent is `parent`.
pid_t child_of(pid_t parent) {
  DIR* d = opendir("/proc");
  pid_t found = -1;
  while (dirent* e = d ? readdir(d) : nullptr) {
    const long pid = std::atol(e->d_name);
    if (pid <= 0) continue;
    const std::string stat = read_proc("/proc/" + std::string(e->d_name) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  if (d) closedir(d);
  return found;
}

// CPU time (s) of every thread of pid from the scheduler's account
// (schedstat, ns), by thread id (ids rise in the order the threads were
// made).
std::map<long, double> thread_cpu(pid_t pid) {
  std::map<long, double> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    const long tid = std::atol(e->d_name);
    if (tid <= 0) continue;
    const std::string stat = read_proc(dir + "/" + e->d_name + "/schedstat");
    unsigned long long ns = 0;
    if (std::sscanf(stat.c_str(), "%llu", &ns) == 1) out[tid] = static_cast<double>(ns) * 1e-9;
  }
  if (d) closedir(d);
  return out;
}

// One navcore run under the parent harness against its own simulator.
struct Run {
  nctest::TempDir dir;
  int port = 0;
  std::string keep;  // where the sentences and the NV file go at the end
  std::unique_ptr<Child> sim, parent;
  pid_t navcore = -1;
  int cmd_fd = -1;

  bool start(double seconds) {
    port = nctest::free_tcp_port();
    // A receiver that had fine time: its NV file holds an RTC reference
    // taken just before the start, so every wake finds its time again.
    if (!nctest::seed_rtc_reference(dir.file("nv.dat"), 1316, 518700.0)) return false;
    sim.reset(new Child({bin_dir() + "/chipsim", "--pace-ms", "1000", "--synthetic", "35.6,139.7,40",
                         "--start", "1316:518700", "--duration", "100000", "--noise", "0.5"},
                        {}));
    std::string pty;
    for (int i = 0; i < 200 && pty.empty(); ++i) {
      const std::string t = sim->text();
      const size_t nl = t.find('\n');
      if (t.compare(0, 4, "PTY ") == 0 && nl != std::string::npos) pty = t.substr(4, nl - 4);
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pty.empty()) return false;
    nctest::write_file(dir.file("ruk.prop"), "dev.dsp=" + pty + "\ndev.gps=" + dir.file("gps") +
                                                 "\npksn.conn=socket\npksn.serial.port=" + std::to_string(port) +
                                                 "\n");
    nctest::write_file(dir.file("gps"), "");
    nctest::write_file(dir.file("script"),
                       "sleep " + std::to_string(static_cast<long>(seconds * 1000)) + "\nterm\nwait 10000\n");
    const std::map<std::string, std::string> env = {
        {"NAVCORE_PROP_SHARED", dir.file("ruk.prop")}, {"NAVCORE_PROP_SYSTEM", dir.file("missing.prop")},
        {"NAVCORE_DEV_GPS", dir.file("gps")},          {"NAVCORE_DEBUG_LOG", dir.file("dbg.log")},
        {"NAVCORE_NV_FILE", dir.file("nv.dat")},       {"NAVCORE_HRZ_DIR", dir.path() + "/"},
        {"NAVCORE_QAS_FILE", dir.file("qas")},         {"NAVCORE_QAS_TMP_FILE", dir.file("qas.tmp")},
        {"NAVCORE_DSP_DEBUG_LOG", dir.file("dsp.log")}, {"HN_QLOG_FILE", dir.file("log")},
        {"HN_PRSTORE_GPS_FILE", dir.file("calib")},   {"NAVCORE_REF_WEEK", "1316"},
    };
    parent.reset(new Child({bin_dir() + "/navparent", dir.file("script"), "--",
                            bin_dir() + "/navcore", "1Hz=y", "{r}", "{w}"},
                           env));
    for (int i = 0; i < 200 && navcore <= 0; ++i) {
      navcore = child_of(parent->pid());
      if (navcore <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return navcore > 0;
  }
  // Connects to the command port (once the engine runs) and sends.
  void send(const std::string& bytes) {
    if (cmd_fd < 0) cmd_fd = nctest::connect_tcp("127.0.0.1", port, 400);
    if (cmd_fd >= 0 && write(cmd_fd, bytes.data(), bytes.size()) < 0) std::perror("command port");
  }
  void hang_up() {
    if (cmd_fd >= 0) close(cmd_fd);
    cmd_fd = -1;
  }
  ~Run() {
    hang_up();
    if (parent) parent->wait();
    if (sim) sim->stop();
    if (!keep.empty()) {
      nctest::write_file(keep + ".nmea", nctest::read_file(dir.file("gps")));
      nctest::write_file(keep + ".nv", nctest::read_file(dir.file("nv.dat")));
    }
  }
};

int count_lines(const std::string& text, const std::string& head) {
  int n = 0;
  for (size_t at = 0; (at = text.find(head, at)) != std::string::npos; ++at)
    if (at == 0 || text[at - 1] == '\n') ++n;
  return n;
}

void BM_DutyCycleEngineCpu(benchmark::State& state) {
  const char* env_cycles = std::getenv("HN_DUTY_BENCH_CYCLES");
  const int cycles = env_cycles && std::atoi(env_cycles) > 0 ? std::atoi(env_cycles) : 10;
  constexpr double kWarmup = 90.0;  // past the cold start's first fix
  const double window = cycles * 15.0;
  for (auto _ : state) {
    Run always, periodic;
    if (const char* dump = std::getenv("HN_DUTY_BENCH_DUMP")) {
      always.keep = std::string(dump) + ".always";
      periodic.keep = std::string(dump) + ".periodic";
    }
    if (!always.start(kWarmup + window + 5) || !periodic.start(kWarmup + window + 5)) {
      state.SkipWithError("navcore or chipsim did not start");
      return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmup));
    periodic.send(nctest::pksn_wrap("PKSN225,1,3000,12000,0,0"));
    const bool acknowledged = nctest::drain(periodic.cmd_fd, 2000).find("$PKSN001,225,3*") != std::string::npos;
    periodic.hang_up();
    const std::map<long, double> a0 = thread_cpu(always.navcore), p0 = thread_cpu(periodic.navcore);
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const std::map<long, double> a1 = thread_cpu(always.navcore), p1 = thread_cpu(periodic.navcore);
    // The engine thread is the fourth in the order the threads were made:
    // after the main thread, the command input and the chip input.
    std::vector<double> da, dp;
    for (const auto& t : a1) da.push_back(t.second - (a0.count(t.first) ? a0.at(t.first) : 0.0));
    for (const auto& t : p1) dp.push_back(t.second - (p0.count(t.first) ? p0.at(t.first) : 0.0));
    constexpr size_t engine = 3;
    if (da.size() <= engine || dp.size() <= engine) {
      state.SkipWithError("fewer threads than the engine's place");
      return;
    }
    da.resize(std::max(da.size(), dp.size()));
    dp.resize(da.size());
    double whole_a = 0, whole_p = 0;
    for (double v : da) whole_a += v;
    for (double v : dp) whole_p += v;
    const double per_hour = 3600.0 / window;
    state.counters["always_engine_cpu_s_per_h"] = da[engine] * per_hour;
    state.counters["periodic_engine_cpu_s_per_h"] = dp[engine] * per_hour;
    state.counters["engine_ratio_pct"] = da[engine] > 0 ? 100.0 * dp[engine] / da[engine] : 0.0;
    state.counters["process_ratio_pct"] = whole_a > 0 ? 100.0 * whole_p / whole_a : 0.0;
    state.counters["chip_sleeps"] = count_lines(periodic.sim->text(), "PWR 1 ");
    state.counters["acknowledged"] = acknowledged;
    if (const char* dump = std::getenv("HN_DUTY_BENCH_DUMP"))
      nctest::write_file(dump, periodic.sim->text() + "----\n" + periodic.parent->text());
    for (size_t i = 0; i < da.size(); ++i) {
      state.counters["thread" + std::to_string(i) + "_always_ms"] = 1000.0 * da[i];
      state.counters["thread" + std::to_string(i) + "_periodic_ms"] = 1000.0 * dp[i];
    }
  }
}
BENCHMARK(BM_DutyCycleEngineCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
