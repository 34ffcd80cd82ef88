// The intra mode choice from nine SADs against the rule it stands for:
// least 16 * SAD with the most probable mode's bits taken back, DC before
// vertical before horizontal on a tie, later modes only when cheaper.
#include <gtest/gtest.h>

#include <random>

#include "codec/encoder/intra_mode_choice.h"

namespace {

// The rule walked mode by mode.
int32_t Reference(const int32_t sads[9], int32_t mpm, int32_t lambda, int32_t* cost) {
  int32_t c[9];
  for (int32_t k = 0; k < 9; ++k) c[k] = 16 * sads[k];
  c[mpm] -= TLXVC::kMostProbableSaving * lambda;
  int32_t choice = c[2] <= c[0] ? 2 : 0;
  for (int32_t k = 1; k < 9; ++k)
    if (k != 2 && c[k] < c[choice]) choice = k;
  *cost = c[choice];
  return choice;
}

void ExpectRule(const int32_t sads[9], int32_t mpm, int32_t lambda) {
  int32_t wantCost = 0, gotCost = 0;
  const int32_t want = Reference(sads, mpm, lambda, &wantCost);
  const int32_t got = TLXVC::CheapestOfNine(sads, mpm, lambda, &gotCost);
  ASSERT_EQ(got, want) << "mpm " << mpm << " lambda " << lambda << " sads " << sads[0] << " " << sads[1] << " "
                       << sads[2] << " " << sads[3] << " " << sads[4] << " " << sads[5] << " " << sads[6] << " "
                       << sads[7] << " " << sads[8];
  ASSERT_EQ(gotCost, wantCost);
}

// Every mode the least alone and every pair of modes tied for the least,
// with the most probable mode anywhere; lambda 16 makes the saving worth
// exactly three SAD units, so a most probable mode three above another
// ties with it.
TEST(IntraModeChoice, LeastAndTiesInEveryLane) {
  for (int32_t mpm = 0; mpm < 9; ++mpm)
    for (int32_t i = 0; i < 9; ++i)
      for (int32_t j = i; j < 9; ++j)
        for (int32_t lambda : {4, 16, 1303, 111411}) {
          int32_t sads[9];
          for (int32_t k = 0; k < 9; ++k) sads[k] = 4080 - 7 * k;
          sads[i] = sads[j] = 100;
          if (lambda == 16) sads[mpm] = 103;
          ExpectRule(sads, mpm, lambda);
          for (int32_t k = 0; k < 9; ++k) sads[k] = 500;  // all tied, one lower
          sads[i] = sads[j] = mpm == i ? 500 : 499;
          ExpectRule(sads, mpm, lambda);
        }
}

TEST(IntraModeChoice, RandomSads) {
  std::mt19937 rng(7);
  for (int32_t n = 0; n < 20000; ++n) {
    int32_t sads[9];
    // Narrow ranges give many ties, wide ones the extremes.
    const int32_t range = n % 3 == 0 ? 4 : n % 3 == 1 ? 64 : 4081;
    for (int32_t k = 0; k < 9; ++k) sads[k] = static_cast<int32_t>(rng() % static_cast<uint32_t>(range));
    const int32_t lambda = n % 4 == 0 ? 16 : 1 + static_cast<int32_t>(rng() % 111411);
    ExpectRule(sads, static_cast<int32_t>(rng() % 9), lambda);
  }
}

}  // namespace
