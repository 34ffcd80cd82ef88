// One epoch step of the navigation filter (SV states of the epoch's SVs and
// the whole filter run with every stage) on the shared hour's measurements,
// interpolated to 1 s epochs, beside rnx2rtkp's single-point solution of
// exactly those epochs (written to a RINEX file with the same SVs); twelve
// SVs come from a sky made of the day's ephemerides. The peer runs plain and
// with its exclusion of a faulty SV (RAIM) switched on. Its CPU time
// comes from its process (wait4's resource usage); its file parsing is
// measured by a run over the same files whose time window holds no epoch,
// and subtracted. Counters: peer_us_per_epoch (parsing subtracted),
// peer_upper_us_per_epoch (parsing included), peer_masked_us_per_epoch (a
// run with a 90 degree mask subtracted instead: it reads every epoch and
// places its SVs, so this is a lower bound), parse_us.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "navcore/solution/nav/station_hour.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_fix_record.h"
#include "solution/nav/nav_run.h"
#include "solution/nav_math/local_frame.h"
#include "solution/nav_math/signal_models.h"
#include "satdata/geodesy.h"

extern char** environ;

namespace {

struct Hour {
  bool ok = false;
  rinex::NavFile nav;
  double approx[3] = {};
  std::vector<navtest::written_epoch> epochs;
  std::unique_ptr<ruk_sv_table> sv{new ruk_sv_table{}};
};

// The hour's 1 s epochs with at most max_sv SVs each.
const Hour& hour(int max_sv) {
  static std::unique_ptr<Hour> cache[33];
  std::unique_ptr<Hour>& h = cache[max_sv];
  if (h) return *h;
  h.reset(new Hour);
  std::vector<navtest::obs_epoch> obs;
  if (!rinex::read_nav(navtest::station_nav(), &h->nav) ||
      !navtest::read_obs(navtest::station_obs(), &obs, h->approx)) {
    return *h;
  }
  const navtest::arc_map arcs = navtest::arcs_of(obs);
  for (double tow = obs[0].tow; tow <= obs.back().tow; tow += 1.0) {
    navtest::written_epoch e{obs[0].week, tow, navtest::epoch_svs(h->nav, arcs, obs[0].week, tow, max_sv, h->sv.get())};
    if (e.svs.size() >= 4) h->epochs.push_back(e);
  }
  // The broadcast ionosphere from the start.
  h->sv->iono = navtest::broadcast_iono(h->nav);
  h->sv->iono_held = static_cast<uint8_t>(h->sv->iono.valid);
  h->ok = h->epochs.size() > 100;
  return *h;
}

// The SVs of the day's ephemerides above 7 degrees at (site, week, tow),
// at most 12, with ranges made from the same broadcast ephemerides
// (transmit time iterated, earth rotation, SV clock and group delay,
// broadcast ionosphere, troposphere, a receiver clock of 1e-4 s drifting
// 1e-8).
std::vector<navtest::epoch_sv> sky_svs(const rinex::NavFile& nav, const double site[3], const iono_params& iono,
                                       int week, double tow, double since, ruk_sv_table* sv) {
  const geo_datum d = geo_datum_wgs84();
  double llh[3];
  geo_ecef_to_llh(site, &d, llh);
  float m[9];
  ned_matrix(llh[0], llh[1], m);
  std::vector<navtest::epoch_sv> out;
  for (int prn = 1; prn <= 32 && out.size() < 12; ++prn) {
    navtest::epoch_sv v{};
    v.prn = prn;
    if (!navtest::ephemeris_at(nav, prn, week, tow, &v.eph, sv)) continue;
    const double bias = 1e-4 + 1e-8 * since;
    double tau = 0.075, rho = 0.0, sp[3] = {}, los[3] = {};
    sv_state tx{};
    for (int it = 0; it < 6; ++it) {
      sv_pos_vel_clock_from_eph(1, false, nullptr, static_cast<int16_t>(week), tow - bias - tau, &v.eph, &tx);
      const double a = kEarthRate * tau;
      sp[0] = tx.pos[0] * std::cos(a) + tx.pos[1] * std::sin(a);
      sp[1] = -tx.pos[0] * std::sin(a) + tx.pos[1] * std::cos(a);
      sp[2] = tx.pos[2];
      rho = 0.0;
      for (int k = 0; k < 3; ++k) rho += (sp[k] - site[k]) * (sp[k] - site[k]);
      rho = std::sqrt(rho);
      tau = rho / kLight;
    }
    double ned[3];
    for (int k = 0; k < 3; ++k) los[k] = (sp[k] - site[k]) / rho;
    for (int r = 0; r < 3; ++r) ned[r] = m[3 * r] * los[0] + m[3 * r + 1] * los[1] + m[3 * r + 2] * los[2];
    if (std::asin(-ned[2]) < 7.0 / 57.29577951308232) continue;
    look_angle az{}, el{};
    look_sincos(ned, &az, &el);
    look_angles(&az, &el);
    const double delay = iono_delay_klobuchar(tow, llh[0], llh[1], &az, &el, &iono) +
                         tropo_zenith_delay(3, llh[2]) * tropo_mapping_chao(&el);
    double rate = 0.0;
    for (int k = 0; k < 3; ++k) rate += tx.vel[k] * los[k];
    rate += kLight * (1e-8 - tx.clk_drift);
    v.c1 = rho + kLight * (bias - tx.clk_bias + v.eph.tgd) + delay;
    v.l1 = v.c1 / 0.19029367;
    v.rate = rate / 0.19029367;
    out.push_back(v);
  }
  return out;
}

// Five minutes of 1 s epochs with twelve SVs above 7 degrees: the first
// site of a coarse grid and time of the shared day where they stand.
const Hour& twelve_sv_sky() {
  static std::unique_ptr<Hour> h;
  if (h) return *h;
  h.reset(new Hour);
  std::vector<navtest::obs_epoch> obs;
  double station[3];
  if (!rinex::read_nav(navtest::station_nav(), &h->nav) ||
      !navtest::read_obs(navtest::station_obs(), &obs, station)) {
    return *h;
  }
  const iono_params iono = navtest::broadcast_iono(h->nav);
  h->sv->iono = iono;
  h->sv->iono_held = static_cast<uint8_t>(iono.valid);
  const int week = obs[0].week;
  const double day = obs[0].tow;
  const geo_datum d = geo_datum_wgs84();
  for (int lat = -60; lat <= 60 && !h->ok; lat += 30) {
    for (int lon = -180; lon < 180 && !h->ok; lon += 45) {
      const double llh[3] = {lat / 57.29577951308232, lon / 57.29577951308232, 50.0};
      double site[3];
      geo_llh_to_ecef(llh, &d, site);
      for (double start = day + 7200.0; start < day + 79200.0 && !h->ok; start += 60.0) {
        if (sky_svs(h->nav, site, iono, week, start, 0.0, h->sv.get()).size() < 12) continue;
        std::vector<navtest::written_epoch> run;
        for (double tow = start; tow < start + 300.0; tow += 1.0) {
          navtest::written_epoch e{week, tow, sky_svs(h->nav, site, iono, week, tow, tow - start, h->sv.get())};
          if (e.svs.size() < 12) break;
          run.push_back(e);
        }
        if (run.size() == 300) {
          std::memcpy(h->approx, site, sizeof site);
          h->epochs = run;
          h->ok = true;
        }
      }
    }
  }
  return *h;
}

struct Filter {
  ruk_nav_filter_state f{};
  ruk_nav_config n{};
  ruk_fix_record fix{};
  ruk_gps_time gt{};
  sv_state_table orbits{};
  void start(const navtest::written_epoch& e) {
    f = ruk_nav_filter_state{};
    n = ruk_nav_config{};
    fix = ruk_fix_record{};
    gt = ruk_gps_time{};
    gt.week = static_cast<int16_t>(e.week);
    gt.week_valid = 1;
    gt.tow = e.tow;
    gt.time_status = 9;
    nav_config_session_defaults(&gt, 2000, 0, 0, &n);
    nav_fix_record_init(&gt, &n, &fix);
    nav_filter_state_init(&f, &fix, &n, &gt);
  }
};

const Hour& sky(int64_t max_sv) { return max_sv == 12 ? twelve_sv_sky() : hour(static_cast<int>(max_sv)); }

void BM_EpochStep(benchmark::State& state) {
  const Hour& h = sky(state.range(0));
  if (!h.ok) {
    state.SkipWithError("shared hour absent");
    return;
  }
  std::unique_ptr<Filter> filter(new Filter);
  std::unique_ptr<ruk_sv_table> sv(new ruk_sv_table(*h.sv));
  std::unique_ptr<nav_epoch_work> w(new nav_epoch_work);
  size_t k = 0, svs = 0, fixes = 0;
  filter->start(h.epochs[0]);
  const double t0 = h.epochs[0].tow;
  for (auto _ : state) {
    if (k == h.epochs.size()) {
      k = 0;
      filter->start(h.epochs[0]);
    }
    const navtest::written_epoch& e = h.epochs[k++];
    std::memset(w.get(), 0, sizeof *w);
    w->tick = static_cast<uint32_t>(1000 + (e.tow - t0) * 1000.0);
    w->week = static_cast<int16_t>(e.week);
    w->tow = e.tow;
    w->time_class = filter->gt.time_status > 9 ? filter->gt.time_status : 9;
    navtest::fill_channels(e.svs, e.week, e.tow, h.approx, w.get(), &filter->orbits);
    const nav_run_io io{&filter->f, &filter->n, &filter->fix, &filter->gt, &filter->orbits, sv.get(), 2000};
    nav_filter_run(&io, w.get());
    svs += e.svs.size();
    fixes += filter->fix.fix_type >= 4 ? 1 : 0;
    benchmark::DoNotOptimize(filter->fix);
  }
  state.counters["svs_per_epoch"] = static_cast<double>(svs) / static_cast<double>(state.iterations());
  state.counters["fix_ratio"] = static_cast<double>(fixes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EpochStep)->Arg(8)->Arg(9)->Arg(12);

// CPU seconds (user + system) of one run of the program; negative on failure.
double child_cpu(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1.0;
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status)) return -1.0;
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}

size_t count_solutions(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  char line[512];
  size_t n = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) n += line[0] != '%' && line[0] != '\n' ? 1 : 0;
  std::fclose(f);
  return n;
}

// The peer's single-point run; with raim, its exclusion of a faulty SV.
void peer_run(benchmark::State& state, bool raim) {
  const Hour& h = sky(state.range(0));
  if (!h.ok) {
    state.SkipWithError("shared hour absent");
    return;
  }
  char dir[] = "/tmp/navbenchXXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const std::string d = dir, obs = d + "/epochs.05o", conf = d + "/single.conf", mask = d + "/mask90.conf",
                    out = d + "/out.pos";
  navtest::write_obs(obs, h.approx, h.epochs);
  const std::string options = std::string("pos1-posmode=single\npos1-frequency=l1\npos1-ionoopt=brdc\n"
                                          "pos1-tropopt=saas\npos1-navsys=1\nout-solformat=xyz\n") +
                              (raim ? "pos1-posopt5=on\n" : "");
  for (const auto& [path, elmask] : {std::make_pair(conf, 5), std::make_pair(mask, 90)}) {
    if (std::FILE* c = std::fopen(path.c_str(), "w")) {
      std::fprintf(c, "%spos1-elmask=%d\n", options.c_str(), elmask);
      std::fclose(c);
    }
  }
  const std::vector<std::string> solve = {"rnx2rtkp", "-k", conf, "-o", out, obs, navtest::station_nav()};
  // The next day: every epoch is read and none is solved.
  std::vector<std::string> parse = solve;
  parse.insert(parse.begin() + 1, {"-ts", "2005/04/03", "00:00:00", "-te", "2005/04/03", "01:00:00"});
  // Every epoch read and its SVs placed, none above the mask.
  std::vector<std::string> masked = solve;
  masked[2] = mask;
  double cpu[3] = {};
  size_t solutions[3] = {};
  bool failed = false;
  for (auto _ : state) {
    double a[3];
    const std::vector<std::string>* runs[3] = {&solve, &parse, &masked};
    int i = 0;
    for (const std::vector<std::string>* run : runs) {
      std::remove(out.c_str());
      a[i] = child_cpu(*run);
      solutions[i] = count_solutions(out);
      failed = failed || a[i] < 0.0;
      cpu[i] += a[i];
      ++i;
    }
    if (failed) break;
    state.SetIterationTime((a[0] - a[1]) / static_cast<double>(h.epochs.size()));
  }
  for (const std::string& f : {obs, conf, mask, out}) std::remove(f.c_str());
  rmdir(dir);
  if (failed || solutions[0] == 0) {
    state.SkipWithError("rnx2rtkp absent or failed (Debian package rtklib)");
    return;
  }
  const double per = 1e6 / static_cast<double>(state.iterations()) / static_cast<double>(h.epochs.size());
  state.counters["peer_us_per_epoch"] = (cpu[0] - cpu[1]) * per;
  state.counters["peer_upper_us_per_epoch"] = cpu[0] * per;
  state.counters["peer_masked_us_per_epoch"] = (cpu[0] - cpu[2]) * per;
  state.counters["parse_us"] = cpu[1] * 1e6 / static_cast<double>(state.iterations());
  state.counters["epochs"] = static_cast<double>(h.epochs.size());
  state.counters["solutions"] = static_cast<double>(solutions[0]);
  state.counters["parse_run_solutions"] = static_cast<double>(solutions[1]);
  state.counters["masked_run_solutions"] = static_cast<double>(solutions[2]);
}
void BM_Rnx2rtkpSinglePoint(benchmark::State& state) { peer_run(state, false); }
void BM_Rnx2rtkpSinglePointRaim(benchmark::State& state) { peer_run(state, true); }
BENCHMARK(BM_Rnx2rtkpSinglePointRaim)->Arg(8)->Arg(9)->Arg(12)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rnx2rtkpSinglePoint)->Arg(8)->Arg(9)->Arg(12)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace
