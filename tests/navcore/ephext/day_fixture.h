// The generator's files in a fresh directory with the model data of an
// image made for 2005 (once per test program) and the shared day's
// broadcast ephemerides as hand-over words.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ephext/gen_state.h"
#include "ephext/model_data.h"
#include "ephext/model_image.h"
#include "file_fixture.h"
#include "py_oracle.h"
#include "tools/chipsim/rinex_nav.h"

// The shared day, 2005-04-02, is the last day of GPS week 1316.
constexpr int kDayWeek = 1316;
constexpr int32_t kDay = 6 * 86400;

class HrzDay : public HrzFiles {
 protected:
  static void SetUpTestSuite() {
    if (image_path().empty()) image_path() = make_image(53371);  // 2005-01-01
  }
  static void TearDownTestSuite() {
    if (!image_path().empty()) unlink(image_path().c_str());
    image_path().clear();
  }
  void SetUp() override {
    HrzFiles::SetUp();
    ASSERT_FALSE(image_path().empty()) << "tools/hrzimage failed";
    ASSERT_EQ(hrz_model_image_override(image_path().c_str()), 1);
    ASSERT_EQ(hrz_model_data_init(), 1);
    hrz_mode_set(HRZ_MODE_FULL);
    hrz_status_set(HRZ_STATUS_READY);
  }
  void TearDown() override {
    hrz_mode_set(HRZ_MODE_OFF);
    hrz_model_image_override(nullptr);
    HrzFiles::TearDown();
  }
  static std::string& image_path() {
    static std::string path;
    return path;
  }
  // The day's ephemerides, or none (the test then skips).
  static const std::vector<rinex::Ephemeris>& day() {
    static std::vector<rinex::Ephemeris> eph = [] {
      rinex::NavFile nav;
      rinex::read_nav(std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n", &nav);
      return nav.eph;
    }();
    return eph;
  }
  // The first ephemeris of prn, moved to toe (s of week) with a new IODC.
  static bool eph_of(int prn, double toe, int iodc, rinex::Ephemeris* out) {
    for (const rinex::Ephemeris& e : day())
      if (e.prn == prn) {
        *out = e;
        out->toe = out->toc = toe;
        out->iodc = iodc;
        out->health = 0;
        return true;
      }
    return false;
  }
  static void words_of(const rinex::Ephemeris& e, uint32_t w[24]) { rinex::eph_words(e, w); }
};
