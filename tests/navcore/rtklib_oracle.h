// The few entry points of the Debian librtklib that the navcore tests use as
// an outside oracle (the package ships the library without its header). Only
// the leading fields of the ephemeris record are named; the rest is reserve
// for the library's trailing members.
#pragma once

#include <ctime>

#include "satdata/orbit/eph_words.h"

extern "C" {

struct rtk_gtime {
  time_t time;
  double sec;
};

struct rtk_eph {
  int sat, iode, iodc, sva, svh, week, code, flag;
  rtk_gtime toe, toc, ttr;
  double A, e, i0, OMG0, omg, M0, deln, OMGd, idot;
  double crc, crs, cuc, cus, cic, cis;
  double toes, fit;
  double f0, f1, f2;
  double reserve[32];
};

rtk_gtime gpst2time(int week, double sec);
int satno(int sys, int prn);
void eph2pos(rtk_gtime time, const rtk_eph* eph, double* rs, double* dts, double* var);
double satazel(const double* pos, const double* e, double* azel);
double ionmodel(rtk_gtime t, const double* ion, const double* pos, const double* azel);
double geodist(const double* rs, const double* rr, double* e);
// One subframe of 30 bytes (ten 24-bit words from the TLM word); the
// almanac record is used by subframes 4 and 5 only.
int decode_frame(const unsigned char* buff, rtk_eph* eph, void* alm, double* ion, double* utc, int* leaps);
void pos2ecef(const double* pos, double* r);

// SBAS: a message with its reception time; the navigation data record is
// used only through these calls (an opaque, zeroed block).
struct rtk_sbsmsg {
  int week, tow;
  unsigned char prn, rcv;
  unsigned char msg[29];
};
int sbsdecodemsg(rtk_gtime time, int prn, const unsigned int* words, rtk_sbsmsg* msg);
int sbsupdatecorr(const rtk_sbsmsg* msg, void* nav);
int sbssatcorr(rtk_gtime time, int sat, const void* nav, double* rs, double* dts, double* var);
int sbsioncorr(rtk_gtime time, const void* nav, const double* pos, const double* azel,
               double* delay, double* var);
}

// Room for the library's navigation data record (a few MB at most).
constexpr unsigned long kRtkNavBytes = 64ul << 20;

constexpr int kRtkSysGps = 1;

// The library's ephemeris record of decoded broadcast parameters.
inline rtk_eph rtk_eph_from(const eph_params& p) {
  rtk_eph e{};
  e.sat = satno(kRtkSysGps, p.sv);
  e.week = p.week;
  e.toe = gpst2time(p.week, p.toe);
  e.toc = gpst2time(p.week, p.toc);
  e.toes = p.toe;
  e.A = p.sqrt_a * p.sqrt_a;
  e.e = p.e;
  e.i0 = p.i0;
  e.OMG0 = p.omega0;
  e.omg = p.omega;
  e.M0 = p.m0;
  e.deln = p.delta_n;
  e.OMGd = p.omega_dot;
  e.idot = p.idot;
  e.crc = p.crc;
  e.crs = p.crs;
  e.cuc = p.cuc;
  e.cus = p.cus;
  e.cic = p.cic;
  e.cis = p.cis;
  e.f0 = p.af0;
  e.f1 = p.af1;
  e.f2 = p.af2;
  return e;
}
