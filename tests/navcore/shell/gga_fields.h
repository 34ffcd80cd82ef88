// NMEA fields of the end-to-end tests: the comma-separated fields of a
// sentence and a ddmm.mmmm latitude or longitude in degrees.
#pragma once

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace nctest {

inline std::vector<std::string> nmea_fields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string item;
  while (std::getline(ss, item, ',')) f.push_back(item);
  return f;
}

inline double nmea_degrees(const std::string& v, const std::string& hemi) {
  const double x = std::atof(v.c_str());
  const double d = std::floor(x / 100.0) + std::fmod(x, 100.0) / 60.0;
  return hemi == "S" || hemi == "W" ? -d : d;
}

}  // namespace nctest
