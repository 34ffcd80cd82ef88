// Damaged input: streams fed in arbitrary pieces, NAL units dropped or
// corrupted at random, endless NAL units and lost pictures.
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

#include "decoder_harness.h"

namespace {

// Streams are cut, flooded, damaged or robbed of pictures before they reach the decoder, and the
// results are judged by picture checksums, frame ids and quality values collected through a
// listener. Most tests encode their input with x264 and skip if that gives no path; the
// conformance lookup likewise returns an empty path for a file that is absent. Where a decoder is
// driven by hand, the listener is created first, given the decoder pointer before any input, and
// read after Flush.
std::string Conformance(const char* name) {
  std::string p = std::string(HN_TESTDATA_DIR) + "/h264/" + name;
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? p : "";
}

TEST(Splitting, PiecesGiveTheSameOutputAsWhole) {
  const std::string path = Conformance("BA_MW_D.264");
  if (path.empty()) GTEST_SKIP() << "no test data";
  const auto data = codectest::ReadFile(path);
  const auto whole = codectest::DecodeStream(data);
  // Without this, two empty lists would compare equal below and prove nothing.
  ASSERT_FALSE(whole.md5s.empty());
  for (size_t piece : {1u, 2u, 3u, 5u, 7u, 64u, 1000u}) {
    const auto parts = codectest::DecodeStream(data, piece);
    EXPECT_EQ(parts.md5s, whole.md5s) << "piece " << piece;
  }
}

TEST(Splitting, StartCodeAndEscapeAcrossCalls) {
  // A frame per call, split inside every start code and every 00 00 03.
  const std::string path = codectest::MakeX264Stream("split", 64, 48, 4, "--profile baseline --slices 2");
  if (path.empty()) GTEST_SKIP() << "x264 not available";
  const auto data = codectest::ReadFile(path);
  remove(path.c_str());
  const auto whole = codectest::DecodeStream(data);
  codectest::Collector c;
  TLXVC::IDecoder* d = TLXVC::CreateDecoder(&c, 3, nullptr);
  c.decoder = d;
  size_t last = 0;
  for (size_t i = 0; i + 2 < data.size(); ++i) {
    // Each cut falls after the first zero of a match. In 00 00 00 01 both the first and the second
    // zero start a match, so the second zero travels alone and 00 01 opens the next piece.
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] <= 3) {
      d->ConsumeBytes(data.data() + last, static_cast<uint32_t>(i + 1 - last), 0);
      last = i + 1;
    }
  }
  d->ConsumeBytes(data.data() + last, static_cast<uint32_t>(data.size() - last), 1);
  d->Flush();
  TLXVC::ReleaseDecoder(d);
  EXPECT_EQ(c.md5s, whole.md5s);
}

TEST(SliceTable, SlicesBeyondOnePerMacroblockAreDroppedAndTheNextPictureDecodes) {
  // 32x32 IDR pictures of four macroblocks, one slice each; the first slice
  // is repeated far more often than the picture has macroblocks.
  const std::string path =
      codectest::MakeX264Stream("flood", 32, 32, 3, "--profile baseline --slice-max-mbs 1 --keyint 1");
  if (path.empty()) GTEST_SKIP() << "x264 not available";
  const auto data = codectest::ReadFile(path);
  remove(path.c_str());
  const auto whole = codectest::DecodeStream(data);
  ASSERT_EQ(whole.md5s.size(), 3u);
  std::vector<uint8_t> flooded;
  bool repeated = false;
  for (const auto& nal : codectest::SplitNals(data)) {
    flooded.insert(flooded.end(), nal.begin(), nal.end());
    // Type 5 is an IDR slice, read from the byte behind a three-byte start code. The flag confines
    // the flood to one slice: with its 200 copies it appears 201 times in a picture of four
    // macroblocks.
    if ((nal[3] & 0x1F) == 5 && !repeated) {
      repeated = true;
      for (int i = 0; i < 200; ++i) flooded.insert(flooded.end(), nal.begin(), nal.end());
    }
  }
  const auto got = codectest::DecodeStream(flooded);
  ASSERT_EQ(got.md5s.size(), 3u);
  EXPECT_EQ(got.frameIds[0], 2);  // its later slices were dropped with the copies
  // With a key frame interval of 1 these pictures reference nothing earlier, so equal checksums
  // show that the overflow left no trace in the decoder.
  EXPECT_EQ(got.md5s[1], whole.md5s[1]);
  EXPECT_EQ(got.md5s[2], whole.md5s[2]);
}

// The parameter is the x264 option string that the damaged stream is encoded with.
class DamageByEntropyCoder : public ::testing::TestWithParam<const char*> {};

TEST_P(DamageByEntropyCoder, RandomDropsAndCorruptionNeverCrash) {
  const std::string path = codectest::MakeX264Stream("damage", 96, 64, 8, GetParam());
  if (path.empty()) GTEST_SKIP() << "x264 not available";
  const auto nals = codectest::SplitNals(codectest::ReadFile(path));
  remove(path.c_str());
  ASSERT_GT(nals.size(), 4u);
  // The fixed seed makes the same 1000 damaged streams on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 1000; ++iter) {
    std::vector<uint8_t> stream;
    for (size_t k = 0; k < nals.size(); ++k) {
      // The first three units are never dropped, though the steps below may still corrupt or
      // shorten them.
      if (k > 2 && rng() % 8 == 0) continue;  // drop
      std::vector<uint8_t> n = nals[k];
      if (n.size() > 5 && rng() % 4 == 0) {
        const int flips = 1 + static_cast<int>(rng() % 4);
        // Offsets start at 4, which leaves a start code of three or four bytes intact, so the
        // damage lands inside the unit and not on its boundary. Two flips may hit the same bit and
        // cancel out.
        for (int f = 0; f < flips; ++f) n[4 + rng() % (n.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      // The new size lies between 4 and one less than the old: a unit of 10 bytes keeps 4 to 9.
      if (n.size() > 6 && rng() % 16 == 0) n.resize(4 + rng() % (n.size() - 4));  // truncate
      stream.insert(stream.end(), n.begin(), n.end());
    }
    const auto out = codectest::DecodeStream(stream, 1 + rng() % 300, iter % 4);
    // Damage may change how many pictures come out of the eight encoded, so only a loose upper
    // bound is checked, and no content.
    EXPECT_LE(out.md5s.size(), 64u);
  }
}

// The sets cover both entropy coders, CAVLC in the first and CABAC in the others; the last adds B
// pictures, which also brings reordering and pictures used as references out of output order.
INSTANTIATE_TEST_SUITE_P(Streams, DamageByEntropyCoder,
                         ::testing::Values("--profile high --no-cabac --bframes 0 --slices 2 --ref 2 --8x8dct",
                                           "--profile high --bframes 0 --slices 2 --ref 2 --8x8dct",
                                           "--profile high --bframes 3 --b-pyramid normal --ref 3 --8x8dct"));

TEST(Damage, LostSliceIsConcealedWithLowerQuality) {
  const std::string path = codectest::MakeX264Stream("lost", 96, 64, 6, "--profile baseline --slices 2 --keyint 100");
  if (path.empty()) GTEST_SKIP() << "x264 not available";
  const auto nals = codectest::SplitNals(codectest::ReadFile(path));
  remove(path.c_str());
  // Drop the second slice of the fourth picture.
  std::vector<uint8_t> stream;
  int slice = 0;
  for (const auto& n : nals) {
    // Byte 2 is 1 after a three-byte start code and 0 in a four-byte one, so this finds the unit's
    // header byte in either case.
    size_t h = n[2] == 1 ? 3 : 4;
    const int type = n[h] & 0x1F;
    if (type == 1 || type == 5) {
      // Slices count from 1 with two to a picture, so the fourth picture holds numbers 7 and 8.
      if (++slice == 8) continue;
    }
    stream.insert(stream.end(), n.begin(), n.end());
  }
  const auto out = codectest::DecodeStream(stream);
  // Half a picture is enough to keep its place in the output, so the count does not shrink.
  ASSERT_EQ(out.md5s.size(), 6u);
  EXPECT_EQ(out.frameIds[0], 0);
  EXPECT_GT(out.frameIds[3], 0);
  EXPECT_LT(out.qualities[3], out.qualities[0]);
}

TEST(Damage, EndlessNalUnitIsBounded) {
  TLXVC::IDecoder* d = TLXVC::CreateDecoder(nullptr, 3, nullptr);
  const uint8_t start[] = {0, 0, 0, 1, 0x65};
  d->ConsumeBytes(start, sizeof(start), 0);
  // The filler has no zero byte, so no start code can arise in it. The 400 pieces make one unit of
  // 26,214,400 bytes.
  std::vector<uint8_t> junk(0x10000, 0x5A);
  for (int i = 0; i < 400; ++i) d->ConsumeBytes(junk.data(), static_cast<uint32_t>(junk.size()), 0);
  // A second start code ends the endless unit, and Flush must still report success afterwards.
  d->ConsumeBytes(start, sizeof(start), 1);
  EXPECT_EQ(d->Flush(), 0);
  TLXVC::ReleaseDecoder(d);
}

TEST(Damage, ConcealNextFrameOutputsARepeat) {
  const std::string path = codectest::MakeX264Stream("conceal", 64, 48, 3, "--profile baseline");
  if (path.empty()) GTEST_SKIP() << "x264 not available";
  const auto data = codectest::ReadFile(path);
  remove(path.c_str());
  for (int mode : {0, 2}) {
    codectest::Collector c;
    TLXVC::IDecoder* d = TLXVC::CreateDecoder(&c, 3, nullptr);
    c.decoder = d;
    // Option 44 selects the concealment mode. In mode 0 a request adds no picture, in mode 2 it
    // adds exactly one.
    d->GetOptions()->SetInt(44, mode);
    EXPECT_EQ(d->ConcealNextFrame(), -6);  // nothing decoded yet
    d->ConsumeBytes(data.data(), static_cast<uint32_t>(data.size()), 1);
    d->Flush();
    // Taken after the Flush above, so that pictures still held back by the decoder are not
    // mistaken for the concealed one.
    const size_t before = c.md5s.size();
    d->ConcealNextFrame();
    d->Flush();
    if (mode == 0) {
      EXPECT_EQ(c.md5s.size(), before);
    } else {
      ASSERT_EQ(c.md5s.size(), before + 1);
      EXPECT_EQ(c.md5s.back(), c.md5s[before - 1]);
      EXPECT_EQ(c.frameIds.back(), 0);  // a repeat of a clean picture
      EXPECT_EQ(c.qualities.back(), c.qualities[before - 1]);
    }
    TLXVC::ReleaseDecoder(d);
  }
}

TEST(Damage, PicturesAfterAConcealedOneAreTainted) {
  const std::string path = codectest::MakeX264Stream("taint", 64, 48, 6, "--profile baseline --keyint 100");
  if (path.empty()) GTEST_SKIP() << "x264 not available";
  const auto nals = codectest::SplitNals(codectest::ReadFile(path));
  remove(path.c_str());
  codectest::Collector c;
  TLXVC::IDecoder* d = TLXVC::CreateDecoder(&c, 3, nullptr);
  c.decoder = d;
  d->GetOptions()->SetInt(44, 3);
  int picture = 0;
  for (const auto& n : nals) {
    const size_t h = n[2] == 1 ? 3 : 4;
    const int type = n[h] & 0x1F;
    if (type == 1 || type == 5) {
      // The stream is encoded without a slices option, so counting slices counts pictures. The
      // count starts at 0, which makes 3 the fourth picture.
      if (picture++ == 3) {  // lost on the way: the host asks for concealment
        d->ConcealNextFrame();
        continue;
      }
    }
    // The last argument is 1 for slices, each of which completes a picture here, and 0 for the
    // other units.
    d->ConsumeBytes(n.data(), static_cast<uint32_t>(n.size()), type == 1 || type == 5);
  }
  d->Flush();
  TLXVC::ReleaseDecoder(d);
  // The concealed picture takes the lost one's place: six come out although five were fed.
  ASSERT_EQ(c.frameIds.size(), 6u);
  EXPECT_EQ(c.frameIds[2], 0);
  EXPECT_EQ(c.md5s[3], c.md5s[2]);
  // These pictures arrive undamaged but predict from the concealed one, so they carry a nonzero id
  // too.
  EXPECT_EQ(c.frameIds[4], 1);
  EXPECT_EQ(c.frameIds[5], 1);
}

// Decodes a stream whose fourth picture never arrives (the host asks for
// concealment in its place) in the given concealment mode.
codectest::Collector DecodeWithLoss(const std::vector<std::vector<uint8_t>>& nals, int mode, int granularity) {
  codectest::Collector c;
  TLXVC::IDecoder* d = TLXVC::CreateDecoder(&c, 3, nullptr);
  c.decoder = d;
  d->GetOptions()->SetInt(44, mode);
  // Option 45 is the block size of the motion estimate: 16, 8 or 4 samples.
  d->GetOptions()->SetInt(45, granularity);
  int picture = 0;
  for (const auto& n : nals) {
    const size_t h = n[2] == 1 ? 3 : 4;
    const int type = n[h] & 0x1F;
    // The order of the conditions matters: the counter advances only on slices, so parameter sets
    // do not shift which picture is lost.
    if ((type == 1 || type == 5) && picture++ == 3) {
      d->ConcealNextFrame();
      continue;
    }
    d->ConsumeBytes(n.data(), static_cast<uint32_t>(n.size()), type == 1 || type == 5);
  }
  d->Flush();
  TLXVC::ReleaseDecoder(d);
  // The decoder is already released, so callers may use only the recorded results, not the
  // collector's decoder pointer.
  return c;
}

TEST(Damage, VectorCheckCorrectsPicturesPredictedFromALostOne) {
  // Moving content at 320x240 (mismatch threshold 4 quarter samples).
  const std::string path = codectest::MakeX264Stream("vcheck", 320, 240, 8, "--profile baseline --keyint 100");
  if (path.empty()) GTEST_SKIP() << "x264 not available";
  const auto nals = codectest::SplitNals(codectest::ReadFile(path));
  remove(path.c_str());
  // Mode 1 serves as the baseline that the motion-based modes are compared with.
  const auto repeat = DecodeWithLoss(nals, 1, 16);
  ASSERT_EQ(repeat.md5s.size(), 8u);
  for (int mode : {2, 3})
    for (int g : {16, 8, 4}) {
      const auto c = DecodeWithLoss(nals, mode, g);
      ASSERT_EQ(c.md5s.size(), 8u) << "mode " << mode << " granularity " << g;
      // Picture 2 comes before the loss, so the mode must not affect it.
      EXPECT_EQ(c.md5s[2], repeat.md5s[2]);
      EXPECT_EQ(c.frameIds[2], 0);
      // The picture after the lost one predicts from it with corrected
      // vectors: other samples than plain repetition gives, and it is
      // tainted. Mode 3 lists the blocks whose source motion disagrees and
      // charges their boundary mismatch (below the untouched 96.98 dB);
      // mode 2's check never finds a mismatch.
      EXPECT_NE(c.md5s[4], repeat.md5s[4]) << "mode " << mode << " granularity " << g;
      EXPECT_GE(c.frameIds[4], 1);
      if (mode == 3) {
        EXPECT_LT(c.qualities[4], 96.9f) << "granularity " << g;
      }
    }
}

TEST(Damage, MotionConcealmentInEveryGranularity) {
  const std::string path = codectest::MakeX264Stream("motion", 96, 64, 4, "--profile baseline --keyint 100");
  if (path.empty()) GTEST_SKIP() << "x264 not available";
  const auto data = codectest::ReadFile(path);
  remove(path.c_str());
  for (int g : {16, 8, 4})
    for (int filter : {0, 1}) {
      codectest::Collector c;
      TLXVC::IDecoder* d = TLXVC::CreateDecoder(&c, 3, nullptr);
      c.decoder = d;
      TLXVC::IOptions* o = d->GetOptions();
      o->SetInt(44, 2);
      o->SetInt(45, g);
      // Option 46 switches the filter and is a boolean, hence SetBool: a setter of another kind
      // leaves an option unchanged.
      o->SetBool(46, filter);
      d->ConsumeBytes(data.data(), static_cast<uint32_t>(data.size()), 1);
      d->Flush();
      ASSERT_EQ(c.md5s.size(), 4u);
      // All input has been consumed and flushed, so this asks for a picture beyond the end of the
      // stream. Each of the six combinations must add exactly one.
      EXPECT_EQ(d->ConcealNextFrame(), 0);
      d->Flush();
      ASSERT_EQ(c.md5s.size(), 5u) << "granularity " << g;
      EXPECT_LE(c.frameIds.back(), 1);
      TLXVC::ReleaseDecoder(d);
    }
}

TEST(Output, InfoLineAndProfile) {
  const std::string path = Conformance("BA_MW_D.264");
  if (path.empty()) GTEST_SKIP() << "no test data";
  const auto data = codectest::ReadFile(path);
  struct Probe : TLXVC::DecoderListener {
    TLXVC::IDecoder* d = nullptr;
    std::string info;
    int profile = 0, width = 0, cropTop = 0, height = 0;
    int32_t OnFrameReady() override {
      TLXVC::OutputPicture p;
      // The fields are overwritten for each picture, so the checks at the end see the values of
      // the last one.
      while (d->GetFrame(&p, -1) == 0) {
        // Assigning to a std::string copies the text, which is compared only after the decoder has
        // been released.
        info = d->GetOutputInfo()->GetString(60);
        profile = d->GetOutputInfo()->GetInt(56);
        width = p.width;
        height = p.height;
        cropTop = p.cropTop;
      }
      return 0;
    }
  } probe;
  TLXVC::IDecoder* d = TLXVC::CreateDecoder(&probe, 3, nullptr);
  probe.d = d;
  d->ConsumeBytes(data.data(), static_cast<uint32_t>(data.size()), 1);
  d->Flush();
  TLXVC::ReleaseDecoder(d);
  EXPECT_EQ(probe.info, "DId 0 QId 0 qualitymetric 92.17 qualityindex 0 pixelsnonlm 0");
  // 66 is the profile number of Baseline in H.264.
  EXPECT_EQ(probe.profile, 66);
  EXPECT_EQ(probe.width, 176);
  EXPECT_EQ(probe.height, 148);
  EXPECT_EQ(probe.cropTop, 2);
}

}  // namespace
