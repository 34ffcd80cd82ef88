// Sun and Moon of made images against eraEpv00 and eraMoon98, record checks
// and the span's edges.
#include "ephext/sun_moon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "ephext/le_bytes.h"
#include "ephext/model_data.h"
#include "py_oracle.h"

namespace {

// Compares the Sun and Moon positions computed from a loaded model image with ERFA's at random
// epochs, then checks the return codes at the span's edges and for damaged records. Directions are
// compared by the angle between the vectors, distances by their ratio. The loaded image is shared
// by the tests, so each one sets the override and runs hrz_model_data_init before asking for
// positions, and leaves an intact image behind.
double angle(const double a[3], const double b[3]) {
  const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  // Rounding can push the cosine of nearly parallel vectors above 1, where acos would return NaN.
  return std::acos(std::fmin(1.0, d / (na * nb)));
}

// 400 random TT epochs of the span from start, the Sun and Moon from ERFA.
void check_against_erfa(int start) {
  // Seeding with start gives the same epochs on every run. epv00 gives the Earth as seen from the
  // Sun, so its sign is turned, and AU converts to metres. Each row holds the epoch, then x, y, z
  // of the Sun and of the Moon.
  const auto rows = py_rows(
      "import erfa, random\n"
      "rng = random.Random(" +
      std::to_string(start) +
      ")\n"
      "AU = 149597870700.0\n"
      "for _ in range(400):\n"
      "    t = " +
      std::to_string(start) +
      " + rng.random() * 7232\n"
      "    pvh, pvb = erfa.epv00(2400000.5, t)\n"
      "    m = erfa.moon98(2400000.5, t)\n"
      "    s = [-float(v) * AU for v in pvh[0]]\n"
      "    mo = [float(v) * AU for v in m[0]]\n"
      "    print(repr(t), *[repr(v) for v in s + mo])\n");
  ASSERT_EQ(rows.size(), 400u) << "python3-erfa is a test dependency";
  double sun_dir = 0, sun_rel = 0, moon_dir = 0, moon_rel = 0;
  for (const auto& r : rows) {
    double s[4], m[4];
    ASSERT_EQ(hrz_sun_position(r[0], s), 0) << r[0];
    ASSERT_EQ(hrz_moon_position(r[0], m), 0) << r[0];
    const double* es = &r[1];
    const double* em = &r[4];
    sun_dir = std::fmax(sun_dir, angle(s, es));
    moon_dir = std::fmax(moon_dir, angle(m, em));
    sun_rel = std::fmax(
        sun_rel, std::fabs(s[3] / std::sqrt(es[0] * es[0] + es[1] * es[1] + es[2] * es[2]) - 1));
    moon_rel = std::fmax(
        moon_rel, std::fabs(m[3] / std::sqrt(em[0] * em[0] + em[1] * em[1] + em[2] * em[2]) - 1));
  }
  EXPECT_LT(sun_dir, 1e-4);
  EXPECT_LT(sun_rel, 1e-4);
  EXPECT_LT(moon_dir, 1e-4);
  EXPECT_LT(moon_rel, 1e-4);
}

TEST(HrzSunMoon, BuiltinImageAgreesWithErfa) {
  hrz_model_image_override(nullptr);
  ASSERT_EQ(hrz_model_data_init(), 1);
  check_against_erfa(54832);
  double s[4], m[4];
  ASSERT_EQ(hrz_sun_position(54832.0, s), 0);
  ASSERT_EQ(hrz_moon_position(54832.0, m), 0);
  EXPECT_NEAR(s[3], 1.471e11, 0.001e11);
  EXPECT_NEAR(m[3], 3.98e8, 0.02e8);
}

TEST(HrzSunMoon, MadeImageOfAnotherSpan) {
  const std::string path = make_image(53371);  // from 2005-01-01
  ASSERT_FALSE(path.empty()) << "tools/hrzimage failed";
  ASSERT_EQ(hrz_model_image_override(path.c_str()), 1);
  // The path is gone before init runs, so init has to work without opening the file by name again.
  unlink(path.c_str());
  ASSERT_EQ(hrz_model_data_init(), 1);
  check_against_erfa(53371);
  hrz_model_image_override(nullptr);
  ASSERT_EQ(hrz_model_data_init(), 1);
}

TEST(HrzSunMoon, SpanEdgesAndDamagedRecords) {
  hrz_model_image_override(nullptr);
  ASSERT_EQ(hrz_model_data_init(), 1);
  double v[4];
  struct Case {
    double t;
    int sun, moon;
  };
  // Both bodies still answer 0.1 day before the start, but 16 days before it only the Sun does.
  // The end is exclusive: 54832 + 7232 = 62064 already fails.
  for (const Case& c :
       {Case{54832.0 - 0.1, 0, 0}, Case{54832.0 - 64.0, 42, 46}, Case{54832.0 - 16.0, 0, 46},
        Case{62064.0 - 1e-6, 0, 0}, Case{62064.0, 42, 46}, Case{NAN, 42, 46}}) {
    EXPECT_EQ(hrz_sun_position(c.t, v), c.sun) << c.t;
    EXPECT_EQ(hrz_moon_position(c.t, v), c.moon) << c.t;
  }
  // A changed check word: 44 and 48. Damage the loaded header to point the
  // Sun records one word off and the Moon's past the image.
  uint8_t* h = hrz_model_data_areas()->header;
  const uint32_t sun_off = hrz_get_u32(h + 24), moon_off = hrz_get_u32(h + 28);
  hrz_put_u32(h + 24, sun_off + 4);
  hrz_put_u32(h + 28, moon_off + 4);
  EXPECT_EQ(hrz_sun_position(55000.0, v), 44);
  EXPECT_EQ(hrz_moon_position(55000.0, v), 48);
  // An offset past the image gives 46, the code the Moon also returns outside the span.
  hrz_put_u32(h + 28, 0xFFFFFF00u);
  EXPECT_EQ(hrz_moon_position(55000.0, v), 46);
  // These writes went into the loaded header itself, so the offsets are put back for whatever
  // reads it next.
  hrz_put_u32(h + 24, sun_off);
  hrz_put_u32(h + 28, moon_off);
  EXPECT_EQ(hrz_sun_position(55000.0, v), 0);
}

}  // namespace
