// RTCM-2 corrections against gpsdecode's JSON on the same stream: every
// type 1 and 9 message's PRC, RRC, IOD and UDRE, and a flipped bit that
// drops its message in both.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "navcore/satdata/rtcm/rtcm_encode.h"
#include "satdata/rtcm/rtcm_input.h"

namespace {

struct json_sat {
  int ident, udre, iod;
  double prc, rrc;
};
struct json_msg {
  int type;
  std::vector<json_sat> sats;
};

// gpsdecode -j over the bytes: its RTCM2 messages, in order.
bool gpsdecode(const std::vector<uint8_t>& bytes, std::vector<json_msg>* out, std::string* raw) {
  // mkstemp writes the final name over the X characters, so this must be a writable array; the
  // same name then serves the command and unlink.
  char path[] = "/tmp/rtcm2_streamXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  // A short write counts as a failure, since gpsdecode would otherwise see a truncated stream.
  const bool wrote = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  std::string cmd = std::string("gpsdecode -j < ") + path;
  FILE* p = wrote ? popen(cmd.c_str(), "r") : nullptr;
  if (p == nullptr) {
    unlink(path);
    return false;
  }
  char line[8192];
  while (fgets(line, sizeof(line), p)) {
    *raw += line;
    std::string s(line);
    if (s.find("\"class\":\"RTCM2\"") == std::string::npos) continue;
    json_msg m{};
    const size_t t = s.find("\"type\":");
    if (t == std::string::npos) continue;
    // The 7 skips the key "type": with its quotes and colon, so atoi starts at the number.
    m.type = std::atoi(s.c_str() + t + 7);
    size_t at = 0;
    while ((at = s.find("{\"ident\":", at)) != std::string::npos) {
      json_sat j{};
      // All five fields must match in this order; an object with a different layout is left out,
      // and the size check in the test then shows it.
      if (std::sscanf(s.c_str() + at, "{\"ident\":%d,\"udre\":%d,\"iod\":%d,\"prc\":%lf,\"rrc\":%lf",
                      &j.ident, &j.udre, &j.iod, &j.prc, &j.rrc) == 5)
        m.sats.push_back(j);
      // Without this step find would return the same object forever.
      ++at;
    }
    out->push_back(m);
  }
  pclose(p);
  unlink(path);
  return true;
}

struct frame_def {
  int type;
  std::vector<rtcm_sat> sats;
  bool flipped;
};

TEST(RtcmGpsdecode, CorrectionsMatchAndAFlippedBitDropsTheMessage) {
  if (std::system("command -v gpsdecode > /dev/null 2>&1") != 0) GTEST_SKIP() << "gpsdecode absent";
  // Every SV occurs in one frame only, so a valid slot in the store can only come from the frame
  // being checked. Two satellites take 10 bytes and are filled to 12, while three (15) and nine
  // (45) fit whole words.
  const std::vector<frame_def> frames = {
      {1, {{1, 0, 0, 1234, -5, 11}, {32, 1, 2, -800, 100, 200}, {7, 0, 3, -32000, 127, 3}}, false},
      {9, {{5, 0, 1, 500, -100, 44}, {6, 1, 0, 32767, 1, 45}, {9, 0, 2, -1, -1, 255}}, false},
      {1,
       {{2, 0, 0, 10, 1, 1}, {3, 0, 1, 20, 2, 2}, {4, 1, 2, 30, 3, 3}, {8, 0, 3, -40, -4, 4},
        {10, 0, 0, 50, 5, 5}, {12, 1, 1, -60, -6, 6}, {14, 0, 2, 70, 7, 7}, {17, 0, 3, 80, 8, 8},
        {21, 1, 0, -90, -9, 9}},
       false},
      {9, {{11, 0, 0, 100, 10, 10}, {13, 1, 3, -200, -20, 20}}, false},
      {1, {{15, 0, 0, 111, 11, 99}, {16, 0, 0, 222, 22, 98}, {18, 0, 0, 333, 33, 97}}, true},
      {1, {{19, 0, 1, -444, 44, 96}, {20, 1, 2, 555, -55, 95}}, false},
  };
  rtcm_encoder enc;
  std::vector<size_t> ends;  // byte offset after each frame
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t start = enc.bit_count();
    // The sequence number rises by one per frame, as the framer requires. The damaged frame keeps
    // an intact header, so the frame after it is still accepted.
    enc.corrections(frames[i].type, 77, 1000 + static_cast<int>(i), static_cast<int>(i & 7), 0,
                    frames[i].sats);
    // Skips two header words and one data word, then flips the eighth bit of the next. Parity bits
    // stay untouched, so the following word's parity seeds are still right.
    if (frames[i].flipped) enc.flip(start + 2 * 30 + 30 + 7);  // a data bit of data word 2
    // A 30-bit word fills exactly five bytes of six bits, so each frame ends on a byte boundary
    // and the division is exact.
    ends.push_back(enc.bit_count() / 6);
  }
  const std::vector<uint8_t> bytes = enc.bytes();

  std::vector<json_msg> ref;
  std::string raw;
  ASSERT_TRUE(gpsdecode(bytes, &ref, &raw));
  ASSERT_EQ(ref.size(), frames.size() - 1) << raw;

  rtcm_store s;
  rtcm_store_clear(&s);
  size_t from = 0, r = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    // Feeding one frame at a time ties the returned count to that frame; the framer's state
    // carries over in s.
    const int stored = rtcm_feed(&s, bytes.data() + from, ends[i] - from);
    from = ends[i];
    // r does not advance here, because gpsdecode has no message for this frame.
    if (frames[i].flipped) {
      EXPECT_EQ(stored, 0);
      EXPECT_FALSE(s.corr[14].valid) << "nothing of the dropped message is kept";
      continue;
    }
    ASSERT_EQ(stored, 1);
    const json_msg& m = ref[r++];
    EXPECT_EQ(m.type, frames[i].type);
    ASSERT_EQ(m.sats.size(), frames[i].sats.size()) << raw;
    for (json_sat j : m.sats) {
      if (j.ident == 0) j.ident = 32;  // gpsdecode prints SV 32 as sent, 0
      ASSERT_GE(j.ident, 1);
      ASSERT_LE(j.ident, 32);
      const rtcm_sv_corr& c = s.corr[j.ident - 1];
      EXPECT_TRUE(c.valid) << j.ident;
      EXPECT_EQ(c.sv, j.ident);
      EXPECT_EQ((c.scale_udre >> 5) & 3, j.udre) << j.ident;
      EXPECT_EQ(c.iod, j.iod) << j.ident;
      // The relative part matters for large corrections: 32767 at scale 1 is 10485.44 m, which
      // widens the tolerance to about 0.011 m.
      EXPECT_NEAR(c.prc, j.prc, 0.0005 + std::fabs(j.prc) * 1e-6) << j.ident;
      EXPECT_NEAR(c.rrc, j.rrc, 0.0005) << j.ident;
    }
  }
}

}  // namespace
