// A fresh temporary directory per test, made the generator's file directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ephext/paths.h"

// Gives each test its own new directory and points the generator's paths at it, then deletes the
// named files and the directory afterwards. The static helpers read, write and patch files by full
// path; dir_ ends in a slash, so a file name can be appended directly. A derived fixture that
// overrides SetUp or TearDown must call these versions as well.
class HrzFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hrzfilesXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    ASSERT_EQ(hrz_paths_set(dir_.c_str()), 1);
  }
  void TearDown() override {
    for (const char* name : {"ARC.BIN", "HRZ.BIN", "STDTESTIF.BIN"})
      std::remove((dir_ + name).c_str());
    // The directory goes only if it is empty, so a test that creates a file under another name
    // must delete it itself.
    std::remove(dir_.substr(0, dir_.size() - 1).c_str());
  }

  static std::vector<uint8_t> slurp(const std::string& path) {
    std::vector<uint8_t> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A missing file reads the same as an empty one.
    if (f == nullptr) return v;
    int c;
    while ((c = std::fgetc(f)) != EOF) v.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return v;
  }
  static void spit(const std::string& path, const std::vector<uint8_t>& v) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!v.empty()) {
      ASSERT_EQ(std::fwrite(v.data(), 1, v.size(), f), v.size());
    }
    std::fclose(f);
  }
  // Overwrites n bytes at off of an existing file.
  static void poke(const std::string& path, long off, const void* bytes, size_t n) {
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, off, SEEK_SET);
    std::fwrite(bytes, 1, n, f);
    std::fclose(f);
  }

  std::string dir_;
};
