// Runs a Python script under Debian's interpreter (which sees python3-erfa)
// and returns its output lines as rows of numbers.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::vector<double>> py_rows(const std::string& script) {
  std::vector<std::vector<double>> rows;
  char path[] = "/tmp/hrzpyXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return rows;
  FILE* f = fdopen(fd, "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* p = popen(("/usr/bin/python3 " + std::string(path)).c_str(), "r");
  if (p != nullptr) {
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::istringstream in(line);
      std::vector<double> row;
      double v;
      while (in >> v) row.push_back(v);
      rows.push_back(row);
    }
    if (pclose(p) != 0) rows.clear();
  }
  unlink(path);
  return rows;
}

// Writes a model image for 7232 days from start_mjd with tools/hrzimage into
// a new temporary file; the path, or empty when the tool failed.
inline std::string make_image(int start_mjd) {
  char path[] = "/tmp/hrzimgXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::string();
  close(fd);
  const std::string cmd = "/usr/bin/python3 " HN_SOURCE_DIR
                          "/tools/hrzimage/hrzimage --start-mjd " +
                          std::to_string(start_mjd) + " --out " + path + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    unlink(path);
    return std::string();
  }
  return path;
}
