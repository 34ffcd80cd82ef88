// The few entry points of the Debian librtklib that the navcore tests use as
// an outside oracle (the package ships the library without its header). Only
// the leading fields of the ephemeris record are named; the rest is reserve
// for the library's trailing members.
#pragma once

#include <ctime>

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
void pos2ecef(const double* pos, double* r);
}

constexpr int kRtkSysGps = 1;
