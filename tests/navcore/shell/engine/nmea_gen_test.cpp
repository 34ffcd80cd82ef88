// NMEA sentence block: field formats, the mode-dependent fields, GSV paging,
// the withheld fix, bounded lines, and the block as gpsdecode reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "shell/engine/nmea_gen.h"

namespace {

nmea_report base_report() {
  nmea_report r{};
  r.year = 105;
  r.month = 3;
  r.day = 2;
  r.hour = 0;
  r.minute = 10;
  r.second = 30;
  r.millis = 250;
  r.quality = 1;
  r.fix_mode = 3;
  r.lat_deg = 36.10397;
  r.lon_deg = 140.08742;
  r.height = 106.5;
  r.height_msl = 66.2;
  r.speed = 20.0f;
  r.course = 45.5f;
  r.pdop = 1.8f;
  r.hdop = 1.0f;
  r.vdop = 1.5f;
  r.accuracy = 3.25f;
  r.used_count = 3;
  r.used[0] = 5;
  r.used[1] = 12;
  r.used[2] = 129;
  r.view_count = 3;
  r.sky[0] = {5, 70, 10, 40};
  r.sky[1] = {12, 30, 200, 0};
  r.sky[2] = {129, -10, 250, 33};
  return r;
}

std::vector<std::string> lines(const nmea_report& r) {
  char block[1024];
  const size_t n = nmea_format_block(&r, block, sizeof block);
  std::vector<std::string> out;
  std::istringstream in(std::string(block, n));
  std::string l;
  while (std::getline(in, l)) {
    EXPECT_FALSE(l.empty());
    EXPECT_EQ(l.back(), '\r');
    l.pop_back();
    // Checksum over the text between "$" and "*".
    const size_t star = l.find('*');
    EXPECT_NE(star, std::string::npos);
    unsigned x = 0;
    for (size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(l[i]);
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02X", x);
    EXPECT_EQ(l.substr(star + 1), cs) << l;
    out.push_back(l.substr(1, star - 1));
  }
  return out;
}

const std::string* find(const std::vector<std::string>& v, const std::string& tag) {
  for (const auto& l : v) {
    if (l.rfind(tag, 0) == 0) return &l;
  }
  return nullptr;
}

TEST(NmeaGen, ThreeDimensionalFixBlock) {
  const auto v = lines(base_report());
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], "GPGGA,001030.250,3606.2382,N,14005.2452,E,1,3,1.00,66.2,M,40.3,M,,");
  EXPECT_EQ(v[1], "GPGSA,A,3,05,12,42,,,,,,,,,,1.80,1.00,1.50");
  EXPECT_EQ(v[2], "GPGSV,1,1,3,05,70,010,40,12,30,200,,42,,,33");
  EXPECT_EQ(v[3], "GPRMC,001030.250,A,3606.2382,N,14005.2452,E,38.856,45.50,020405,,A");
  EXPECT_EQ(v[4], "GPVTG,45.50,T,,M,38.856,N,72.000,K,A");
  EXPECT_EQ(v[5], "GPACCURACY,3.2");
}

TEST(NmeaGen, HemispheresNoFixDifferentialAndPaging) {
  nmea_report r = base_report();
  r.lat_deg = -33.5;
  r.lon_deg = -151.25;
  auto v = lines(r);
  EXPECT_NE(v[0].find(",3330.0000,S,15115.0000,W,"), std::string::npos) << v[0];

  r = base_report();
  r.fix_mode = 1;
  r.quality = 0;
  v = lines(r);
  EXPECT_NE(v[0].find(",0,3,,66.2,M"), std::string::npos) << v[0];  // empty HDOP
  EXPECT_NE(find(v, "GPRMC,001030.250,V,"), nullptr);
  EXPECT_EQ(find(v, "GPRMC")->back(), 'N');
  r.quality = 6;
  EXPECT_EQ(find(lines(r), "GPVTG")->back(), 'E');

  r = base_report();
  r.quality = 2;
  r.dgps_age = 3.5f;
  r.dgps_station = 12;
  v = lines(r);
  EXPECT_NE(v[0].find(",M,40.3,M,3.5,12"), std::string::npos) << v[0];
  EXPECT_EQ(find(v, "GPRMC")->back(), 'D');

  r = base_report();
  r.view_count = 9;
  for (int i = 0; i < 9; ++i) r.sky[i] = {static_cast<uint8_t>(i + 1), static_cast<int8_t>(80 - i), 100, 0};
  v = lines(r);
  int gsv = 0;
  for (const auto& l : v) gsv += l.rfind("GPGSV,3,", 0) == 0;
  EXPECT_EQ(gsv, 3);
  EXPECT_EQ(*find(v, "GPGSV,3,3"), "GPGSV,3,3,9,09,72,100,");

  r.view_count = 0;
  EXPECT_EQ(find(lines(r), "GPGSV"), nullptr);
}

TEST(NmeaGen, MinutesRoundBeforeTheSplit) {
  char buf[24];
  nmea_deg_min(12.999999999, 2, buf, sizeof buf);  // 59.99999994' would print as 60.0000
  EXPECT_STREQ(buf, "1300.0000");
  nmea_deg_min(-0.5, 3, buf, sizeof buf);
  EXPECT_STREQ(buf, "00030.0000");
  nmea_deg_min(179.99999, 3, buf, sizeof buf);
  EXPECT_STREQ(buf, "17959.9994");
}

TEST(NmeaGen, WithheldNonFiniteAndOversizedFixes) {
  char block[1024];
  nmea_report r = base_report();
  r.speed = 600;
  r.height = 20000;
  EXPECT_EQ(nmea_format_block(&r, block, sizeof block), 0u);
  r = base_report();
  r.lat_deg = NAN;
  EXPECT_EQ(nmea_format_block(&r, block, sizeof block), 0u);
  r = base_report();
  r.speed = INFINITY;
  EXPECT_EQ(nmea_format_block(&r, block, sizeof block), 0u);
  r = base_report();
  r.hdop = NAN;
  EXPECT_EQ(nmea_format_block(&r, block, sizeof block), 0u);
  // A huge height would overrun the 128-byte line: GGA is left out, the
  // other sentences still go, each one whole.
  r = base_report();
  r.height = 1e300;
  r.height_msl = 1e300;
  const auto v = lines(r);
  EXPECT_EQ(find(v, "GPGGA"), nullptr);
  EXPECT_NE(find(v, "GPRMC"), nullptr);
  for (const auto& l : v) EXPECT_LT(l.size(), 128u);
  // A block that cannot hold everything ends on a whole sentence.
  const size_t n = nmea_format_block(&r, block, 100);
  EXPECT_LT(n, 100u);
  EXPECT_TRUE(n == 0 || (block[n - 2] == '\r' && block[n - 1] == '\n'));
}

TEST(NmeaGen, GpsdecodeReadsEveryStandardSentence) {
  if (std::system("command -v gpsdecode >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gpsdecode absent (Debian package gpsd-clients)";
  }
  char block[1024];
  const nmea_report r = base_report();
  const size_t n = nmea_format_block(&r, block, sizeof block);
  char path[] = "/tmp/nmea_gen_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, block, n), static_cast<ssize_t>(n));
  close(fd);
  const std::string cmd = std::string("gpsdecode -D 7 < ") + path + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  unlink(path);
  EXPECT_EQ(out.find("bad checksum"), std::string::npos) << out;
  for (const char* tag : {"GPGGA", "GPGSA", "GPGSV", "GPRMC", "GPVTG", "GPACCURACY"}) {
    EXPECT_NE(out.find(std::string("<= GPS: $") + tag), std::string::npos) << tag;
  }
  for (const char* tag : {"GPGGA", "GPGSA", "GPGSV", "GPRMC", "GPVTG"}) {
    EXPECT_EQ(out.find(std::string("Unknown sentence type ") + tag), std::string::npos) << tag;
  }
  EXPECT_NE(out.find("GGA: hhmmss=001030.250 lat=36.10 lon=140.09 altMSL=66.20"), std::string::npos)
      << out;
  EXPECT_NE(out.find("RMC: ddmmyy=020405 hhmmss=001030.250 lat=36.10 lon=140.09 "),
            std::string::npos);
}

}  // namespace
