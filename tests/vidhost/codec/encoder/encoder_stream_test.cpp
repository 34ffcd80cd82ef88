// The encoder's frame layer seen from outside: NAL hand-out, picture typing
// and numbering, reference decisions in the slice headers, partitions and
// the lifecycle rules. Slice headers are read back with the codec's stream
// parser; the GOP acceptance run goes through h264enc, ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/encoder/encoder_settings.h"
#include "codec/encoder/h264_encoder.h"
#include "encoder_harness.h"

namespace {

using enctest::Bytes;

// Owns an encoder together with the listener and the input picture it uses. Init is left to the
// tests, because some of them check what happens before it or call it twice.
struct Session {
  explicit Session(const std::string& keys, bool listen = true) {
    // The listener pulls units and pictures through its encoder pointer, so that pointer has to be
    // set before the first picture is added. With listen false the encoder gets no listener and
    // the capture stays empty.
    e = TLXVC::CreateEncoder(listen ? &cap : nullptr, 2, nullptr);
    cap.encoder = e;
    EXPECT_EQ(e->GetOptions()->ParseString(keys.c_str(), nullptr, 0), 0);
  }
  // Flushing comes first, while the encoder can still deliver to the listener. The capture is a
  // member, so it outlives this body and any callbacks made from it.
  ~Session() {
    e->FlushFrames();
    e->Uninit();
    TLXVC::ReleaseEncoder(e);
  }
  // Controls are parsed directly before the picture is added, so the one-shot keys act on this
  // picture; ordinary keys such as SPEED remain set for later ones.
  int32_t Add(const std::string& controls = "") {
    if (!controls.empty()) {
      EXPECT_EQ(e->GetOptions()->ParseString(controls.c_str(), nullptr, 0), 0);
    }
    TLXVC::InputPicture in = pic.Input();
    return e->AddFrame(&in);
  }
  // Parses the whole capture from the beginning with a new parser each time, because slice headers
  // can be read only after their parameter sets. The result has one record per slice, not per
  // picture: three stripes give three records.
  std::vector<TLXVC::SliceRecord> Slices() {
    std::vector<TLXVC::SliceRecord> out;
    enctest::ForEachSlice(cap.nals, [&](const TLXVC::SliceRecord& s, const TLXVC::StreamParser&) { out.push_back(s); });
    return out;
  }
  enctest::Capture cap;
  TLXVC::IEncoder* e;
  // Must match the WIDTH and HEIGHT in the keys; tests with another size replace it before the
  // first Add.
  enctest::Picture pic{64, 48};
};

// With a 4-byte start code, data[4] is the NAL header byte, and its low five bits are the unit
// type: 7 is the SPS, 8 the PPS and 5 an IDR slice.
TEST(EncoderStream, UnitsComeOutSpsPpsSliceThenNothing) {
  // A listener that takes nothing: the units are collected by hand.
  struct Quiet : TLXVC::EncoderListener {
    int32_t OnNalReady() override { return 0; }
    int32_t OnFrameReady() override { return 0; }
  };
  Quiet quiet;
  TLXVC::IEncoder* e = TLXVC::CreateEncoder(&quiet, 2, nullptr);
  e->GetOptions()->ParseString("WIDTH 64 HEIGHT 48 QP 28", nullptr, 0);
  ASSERT_EQ(e->Init(), 0);
  enctest::Picture pic(64, 48);
  TLXVC::InputPicture in = pic.Input();
  ASSERT_EQ(e->AddFrame(&in), 0);
  TLXVC::NalRecord r;
  std::vector<int> types;
  while (e->GetNalu(&r) == 0) types.push_back(r.data[4] & 31);
  EXPECT_EQ(types, (std::vector<int>{7, 8, 5}));
  EXPECT_EQ(e->GetOutputInfo()->GetBool(TLXVC::kOutIsIdrFrame), 1);
  TLXVC::OutputPicture p{};
  EXPECT_EQ(e->GetFrame(&p), 0);
  // The output size includes cropped samples, so the visible size is what remains after both crops
  // are taken off.
  EXPECT_EQ(p.width - p.cropLeft - p.cropRight, 64);
  EXPECT_EQ(p.height - p.cropTop - p.cropBottom, 48);
  // -2 is the answer of an empty queue, and it ends the drain loops here and in the capture.
  EXPECT_EQ(e->GetFrame(&p), -2);
  ASSERT_EQ(e->AddFrame(&in), 0);  // parameter sets only with IDR pictures
  types.clear();
  while (e->GetNalu(&r) == 0) types.push_back(r.data[4]);
  // The whole header byte is compared this time: 0x41 is nal_ref_idc 2 with unit type 1, a non-IDR
  // slice that is used for reference.
  EXPECT_EQ(types, (std::vector<int>{0x41}));
  e->Uninit();
  TLXVC::ReleaseEncoder(e);
}

// Both queues are empty after the picture, yet the reported frame size is above 0, which shows
// that the picture was coded and its units were dropped rather than never made.
TEST(EncoderStream, WithoutListenerTheQueuesDrainThemselves) {
  Session s("WIDTH 64 HEIGHT 48 QP 28", false);
  ASSERT_EQ(s.e->Init(), 0);
  ASSERT_EQ(s.Add(), 0);
  TLXVC::NalRecord r;
  TLXVC::OutputPicture p{};
  EXPECT_EQ(s.e->GetNalu(&r), -2);
  EXPECT_EQ(s.e->GetFrame(&p), -2);
  EXPECT_GT(s.e->GetOutputInfo()->GetInt(TLXVC::kOutFrameSize), 0);
}

TEST(EncoderStream, LifecycleRules) {
  Session s("WIDTH 64 HEIGHT 48 QP 28");
  EXPECT_EQ(s.e->AddFrame(nullptr), -6);
  EXPECT_EQ(s.Add(), 0);  // before Init: nothing is queued or coded
  EXPECT_TRUE(s.cap.nals.empty());
  ASSERT_EQ(s.e->Init(), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(s.Add(), 0);
  // A second Init starts over with an IDR picture, numbered from 0.
  ASSERT_EQ(s.e->Init(), 0);
  ASSERT_EQ(s.Add(), 0);
  const auto slices = s.Slices();
  // Three pictures after the first Init and one after the second; the picture added before Init
  // leaves no slice.
  ASSERT_EQ(slices.size(), 4u);
  EXPECT_EQ(slices[2].IdrPicFlag, 0);
  EXPECT_EQ(slices[3].IdrPicFlag, 1);
  EXPECT_EQ(slices[3].idr_pic_id, 0u);
  EXPECT_EQ(slices[3].frame_num, 0u);
  EXPECT_EQ(s.cap.pictures, 4);
  // Only the stream numbering restarts with Init. Display numbers run on, so the fourth coded
  // picture has number 3, and the one added before Init was not counted.
  EXPECT_EQ(s.e->GetOutputInfo()->GetInt(TLXVC::kOutDisplayNum), 3);
}

TEST(EncoderStream, ChangedOptionsAreAnnounced) {
  Session s("WIDTH 64 HEIGHT 48 QP 28");
  ASSERT_EQ(s.e->Init(), 0);
  ASSERT_EQ(s.Add(), 0);
  // Taken after the first picture, so that messages from start-up do not count in the comparison.
  const int calls = s.cap.infoCalls;
  ASSERT_EQ(s.Add(), 0);
  EXPECT_EQ(s.cap.infoCalls, calls);  // nothing changed
  ASSERT_EQ(s.Add("SPEED 3"), 0);
  EXPECT_EQ(s.cap.infoCalls, calls + 1);
  // The text names just the option that changed, in lower case and with a space after the value.
  EXPECT_EQ(s.cap.lastInfo, "speed 3 ");
}

// The picture is 2 x 10 macroblocks. Ten rows over three threads give 3 rows per stripe, and the
// last stripe takes the remaining 4, so the stripes start at macroblocks 0, 6 and 12.
TEST(EncoderStream, PartitionsAreHorizontalStripes) {
  Session s("WIDTH 32 HEIGHT 160 QP 28 MAX_NUM_THREADS 3");
  s.pic = enctest::Picture(32, 160);
  ASSERT_EQ(s.e->Init(), 0);
  ASSERT_EQ(s.Add(), 0);
  ASSERT_EQ(s.Add("MAX_NUM_THREADS 7"), 0);  // more than the buffers built for
  const auto slices = s.Slices();
  // Three slices for each of the two pictures: asking for 7 threads after Init does not change the
  // split.
  ASSERT_EQ(slices.size(), 6u);
  EXPECT_EQ(slices[0].first_mb_in_slice, 0u);
  EXPECT_EQ(slices[1].first_mb_in_slice, 6u);  // 3 rows of 2 macroblocks
  EXPECT_EQ(slices[2].first_mb_in_slice, 12u);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(slices[i].first_mb_in_slice, slices[i - 3].first_mb_in_slice);
}

// A single macroblock cannot be divided, so 9 slices and 4 threads still give one slice per
// picture.
TEST(EncoderStream, OneMacroblockPicture) {
  Session s("WIDTH 16 HEIGHT 16 QP 28 NUM_SLICES 9 MAX_NUM_THREADS 4");
  s.pic = enctest::Picture(16, 16);
  ASSERT_EQ(s.e->Init(), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(s.Add(), 0);
  EXPECT_EQ(s.Slices().size(), 3u);
  // The reduced count is written back to the options, so a caller can read the value in use.
  EXPECT_EQ(s.e->GetOptions()->GetInt(TLXVC::kEncNumSlices), 1);
}

// REF_USE names pictures by display number. With REF_COUNT 3 and no control, a picture uses all
// references held so far, up to three.
TEST(EncoderStream, ReferenceUseReordersListZero) {
  Session s("WIDTH 64 HEIGHT 48 QP 28 REF_COUNT 3 SPEED 0");
  ASSERT_EQ(s.e->Init(), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(s.Add(), 0);
  ASSERT_EQ(s.Add("REF_USE 1"), 0);  // the second most recent reference
  ASSERT_EQ(s.Add("REF_USE 4;40"), 0);  // the most recent, already first
  ASSERT_EQ(s.Add("REF_USE 40;41"), 0);  // no such pictures
  ASSERT_EQ(s.Add(), 0);
  const auto sl = s.Slices();
  ASSERT_EQ(sl.size(), 7u);
  EXPECT_EQ(sl[2].num_ref_idx_l0_active_minus1, 1u);  // two references so far
  EXPECT_EQ(sl[2].ref_pic_list_modification_flag_l0, 0);
  const TLXVC::SliceRecord& r = sl[3];
  // Naming one picture cuts the active list to that one entry, which then has to be moved to the
  // front by a modification command.
  EXPECT_EQ(r.num_ref_idx_l0_active_minus1, 0u);
  ASSERT_EQ(r.ref_pic_list_modification_flag_l0, 1);
  ASSERT_GE(r.modL0Count, 1);
  EXPECT_EQ(r.modL0[0].idc, 0u);
  // The field holds the distance minus one: picture 3 refers to picture 1, so 3 - 1 - 1 = 1, and
  // idc 0 means the difference is subtracted.
  EXPECT_EQ(r.modL0[0].value, 1u);
  EXPECT_EQ(sl[4].ref_pic_list_modification_flag_l0, 0);
  EXPECT_EQ(sl[4].num_ref_idx_l0_active_minus1, 0u);
  // When none of the named pictures is held, no command is sent and the list shrinks to its first
  // entry, so the picture still has a reference.
  EXPECT_EQ(sl[5].ref_pic_list_modification_flag_l0, 0);
  EXPECT_EQ(sl[5].num_ref_idx_l0_active_minus1, 0u);
  // The restriction lasted for its own picture only: all three references are active again.
  EXPECT_EQ(sl[6].num_ref_idx_l0_active_minus1, 2u);
}

// Follows the two reference places through five pictures. Picture 2 pushes out picture 0 and
// becomes long-term, leaving 1 and 2; picture 3 removes 2, leaving 1 and 3; picture 4 removes 3.
// REF_REMOVE takes a display number, and the kind of the named picture decides which operation is
// sent.
TEST(EncoderStream, MarkingCommands) {
  Session s("WIDTH 64 HEIGHT 48 QP 28 REF_COUNT 2");
  ASSERT_EQ(s.e->Init(), 0);
  ASSERT_EQ(s.Add(), 0);
  ASSERT_EQ(s.Add(), 0);
  ASSERT_EQ(s.Add("LTREF_UPDATE 0"), 0);  // full DPB, no long-term picture yet
  ASSERT_EQ(s.Add("REF_REMOVE 2"), 0);    // the long-term picture
  ASSERT_EQ(s.Add("REF_REMOVE 3"), 0);    // a short-term picture
  const auto sl = s.Slices();
  ASSERT_EQ(sl.size(), 5u);
  const TLXVC::SliceRecord& lt = sl[2];
  ASSERT_EQ(lt.adaptive_ref_pic_marking_mode_flag, 1);
  ASSERT_GE(lt.mmcoCount, 3);
  EXPECT_EQ(lt.mmco[0].op, 1u);
  // The order matters: operation 1 frees a place, operation 4 allows long-term index 0, and only
  // then can operation 6 give that index to the current picture.
  EXPECT_EQ(lt.mmco[0].difference_of_pic_nums_minus1, 1u);  // frame_num 0 from frame_num 2
  EXPECT_EQ(lt.mmco[1].op, 4u);
  EXPECT_EQ(lt.mmco[1].max_long_term_frame_idx_plus1, 1u);
  EXPECT_EQ(lt.mmco[2].op, 6u);
  EXPECT_EQ(lt.mmco[2].long_term_frame_idx, 0u);
  ASSERT_GE(sl[3].mmcoCount, 1);
  // Operation 2 addresses a long-term picture by its long-term number, here index 0, not by
  // frame_num.
  EXPECT_EQ(sl[3].mmco[0].op, 2u);
  EXPECT_EQ(sl[3].mmco[0].long_term_pic_num, 0u);
  ASSERT_GE(sl[4].mmcoCount, 1);
  EXPECT_EQ(sl[4].mmco[0].op, 1u);
  // Picture 4 drops picture 3, and the distance is again stored minus one: 4 - 3 - 1 = 0.
  EXPECT_EQ(sl[4].mmco[0].difference_of_pic_nums_minus1, 0u);
}

// Two reference places are needed: with REF_COUNT 1 the flag stays 0, as
// LongTermMarkingLeavesAShortTermPlace checks.
TEST(EncoderStream, IdrCanBeStoredLongTerm) {
  Session s("WIDTH 64 HEIGHT 48 QP 28 REF_COUNT 2 IDR_UPDATE_LONGTERM 1");
  ASSERT_EQ(s.e->Init(), 0);
  ASSERT_EQ(s.Add(), 0);
  ASSERT_EQ(s.Add(), 0);
  const auto sl = s.Slices();
  ASSERT_EQ(sl.size(), 2u);
  EXPECT_EQ(sl[0].long_term_reference_flag, 1);
  EXPECT_EQ(sl[1].IdrPicFlag, 0);  // the long-term IDR picture is referenced
}

// The fade is written into the caller's own buffer, which is why the test can read it back from
// the input. A new picture is filled on each pass, since reusing one would fade samples that are
// already faded.
TEST(EncoderStream, FadeInFromBlack) {
  Session s("WIDTH 64 HEIGHT 48 QP 28 FADE_IN 4");
  ASSERT_EQ(s.e->Init(), 0);
  std::vector<Bytes> seen;
  for (int i = 0; i < 5; ++i) {
    enctest::Picture p(64, 48);
    std::fill(p.data.begin(), p.data.begin() + 64 * 48, 200);
    std::fill(p.data.begin() + 64 * 48, p.data.end(), 27);
    TLXVC::InputPicture in = p.Input();
    ASSERT_EQ(s.e->AddFrame(&in), 0);
    // Copied after AddFrame, when the fade has been applied and before the picture goes out of
    // scope.
    seen.push_back(p.data);
  }
  EXPECT_EQ(seen[0][0], 0);
  EXPECT_EQ(seen[0][64 * 48], 127);
  // Luma is scaled by picture number over fade length: 200 * 1 / 4 = 50. Chroma moves from the
  // neutral 127 towards its own value, and from picture 4 on the samples are left as given.
  EXPECT_EQ(seen[1][0], 50);
  EXPECT_EQ(seen[1][64 * 48 + 10], 102);  // (27 - 127) / 4 + 127
  EXPECT_EQ(seen[4][0], 200);
}

// GOP_MAX_LENGTH 30, FORCE_IDR at 10 and picture 14 removing itself, run
// through h264enc; ffprobe gives the key frames and ffmpeg the headers.
TEST(EncoderStream, GopThroughTheToolAndFfmpeg) {
  // Both tools are looked for first, so a machine without them skips the test instead of failing
  // it.
  if (!codectest::HaveTool("ffmpeg") || !codectest::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not available";
  const std::string yuv = enctest::TempPath("gop.yuv"), out = enctest::TempPath("gop.264"),
                    ctl = enctest::TempPath("gop.ctl");
  ASSERT_EQ(system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x64:rate=15 -frames:v 70 "
                    "-f rawvideo -pix_fmt yuv420p '" + yuv + "'").c_str()),
            0);
  {
    FILE* f = fopen(ctl.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("10 FORCE_IDR 1\n14 REF_REMOVE 14\n", f);
    fclose(f);
  }
  const std::string cmd = std::string(HN_BIN_DIR) + "/h264enc --size 96x64 --qp 30 --keyint 30 --control '" + ctl +
                          "' '" + yuv + "' '" + out + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  const std::string probe =
      enctest::Run("ffprobe -v error -show_entries frame=key_frame -of csv=p=0 '" + out + "'");
  std::vector<int> keys;
  int n = 0;
  // Counts only the 0 and 1 characters, one per frame, so separators and line ends in the output
  // do not matter.
  for (char c : probe)
    if (c == '0' || c == '1') {
      if (c == '1') keys.push_back(n);
      ++n;
    }
  EXPECT_EQ(n, 70);
  // The forced IDR at 10 does not restart the interval: the next one comes at 30, not at 40.
  EXPECT_EQ(keys, (std::vector<int>{0, 10, 30, 60}));
  const std::string t = enctest::TraceHeaders(out);
  EXPECT_EQ(enctest::TraceValues(t, "idr_pic_id"), (std::vector<long>{0, 1, 2, 3}));
  const auto refIdc = enctest::TraceValues(t, "nal_ref_idc");
  const auto frameNum = enctest::TraceValues(t, "frame_num");
  const auto poc = enctest::TraceValues(t, "pic_order_cnt_lsb");
  // nal_ref_idc also appears for the parameter sets: keep the slices' only.
  std::vector<long> sliceRef;
  const auto types = enctest::TraceValues(t, "nal_unit_type");
  // The trace gives one nal_ref_idc and one nal_unit_type per unit in the same order, so equal
  // indices belong to the same unit.
  for (size_t i = 0; i < types.size() && i < refIdc.size(); ++i)
    if (types[i] == 1 || types[i] == 5) sliceRef.push_back(refIdc[i]);
  ASSERT_EQ(frameNum.size(), 70u);
  ASSERT_EQ(poc.size(), 70u);
  ASSERT_EQ(sliceRef.size(), 70u);
  // A model of the two counters. Both restart at an IDR picture and wrap at 16; for example,
  // picture 29 is 19 after the IDR at 10, so its order count is 19 % 16 = 3.
  long expectFn = 0, expectPoc = 0;
  for (int i = 0; i < 70; ++i) {
    const bool idr = i == 0 || i == 10 || i == 30 || i == 60;
    if (idr) expectFn = expectPoc = 0;
    EXPECT_EQ(frameNum[i], expectFn) << "picture " << i;
    EXPECT_EQ(poc[i], expectPoc) << "picture " << i;
    EXPECT_EQ(sliceRef[i], idr ? 3 : i == 14 ? 0 : 2) << "picture " << i;
    // A picture not kept for reference does not advance frame_num, while the order count still
    // moves. Pictures 14 and 15 therefore both have frame_num 4, with order counts 4 and 5.
    if (i != 14) expectFn = (expectFn + 1) % 16;
    expectPoc = (expectPoc + 1) % 16;
  }
  remove(yuv.c_str());
  remove(out.c_str());
  remove(ctl.c_str());
}

// The reference commands as ffmpeg reads them: REF_USE naming the second
// most recent reference reorders list 0 (idc 0, abs_diff_pic_num_minus1 1);
// LTREF_UPDATE 0 with a full DPB sends operations 1, 4, 6 and the end.
TEST(EncoderStream, ReferenceCommandsThroughFfmpeg) {
  if (!codectest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not available";
  const std::string yuv = enctest::TempPath("refs.yuv"), out = enctest::TempPath("refs.264"),
                    ctl = enctest::TempPath("refs.ctl");
  ASSERT_EQ(system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x64:rate=15 -frames:v 6 "
                    "-f rawvideo -pix_fmt yuv420p '" + yuv + "'").c_str()),
            0);
  {
    FILE* f = fopen(ctl.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The leading number of each line is the picture its keys apply to, counted from 0. At picture
    // 3 the two references are 1 and 2, so naming 1 needs a reorder.
    fputs("3 REF_USE 1\n4 LTREF_UPDATE 0\n", f);
    fclose(f);
  }
  const std::string cmd = std::string(HN_BIN_DIR) + "/h264enc --size 96x64 --qp 30 --set \"REF_COUNT 2 SPEED 0\" " +
                          "--control '" + ctl + "' '" + yuv + "' '" + out + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  const std::string t = enctest::TraceHeaders(out);
  // Five values for six pictures, because the IDR slice has no reference list. The third one
  // belongs to picture 3.
  EXPECT_EQ(enctest::TraceValues(t, "ref_pic_list_modification_flag_l0"), (std::vector<long>{0, 0, 1, 0, 0}));
  // The 3 ends the modification commands, as the 0 ends the marking operations checked below.
  EXPECT_EQ(enctest::TraceValues(t, "modification_of_pic_nums_idc"), (std::vector<long>{0, 3}));
  EXPECT_EQ(enctest::TraceValues(t, "abs_diff_pic_num_minus1"), (std::vector<long>{1}));
  EXPECT_EQ(enctest::TraceValues(t, "memory_management_control_operation"), (std::vector<long>{1, 4, 6, 0}));
  EXPECT_EQ(enctest::TraceValues(t, "max_long_term_frame_idx_plus1"), (std::vector<long>{1}));
  EXPECT_EQ(enctest::TraceValues(t, "long_term_frame_idx"), (std::vector<long>{0}));
  remove(yuv.c_str());
  remove(out.c_str());
  remove(ctl.c_str());
}

// Long-term marking leaves one of max_num_ref_frames places to short-term
// pictures, and an index the stream cannot code is not marked: otherwise the
// reference picture after the marked one overfills the DPB (ffmpeg reports
// it) and the encoder stops with an error two pictures on.
TEST(EncoderStream, LongTermMarkingLeavesAShortTermPlace) {
  if (!codectest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not available";
  const std::string yuv = enctest::TempPath("lt.yuv"), out = enctest::TempPath("lt.264"),
                    ctl = enctest::TempPath("lt.ctl");
  ASSERT_EQ(system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x64:rate=15 -frames:v 12 "
                    "-f rawvideo -pix_fmt yuv420p '" + yuv + "'").c_str()),
            0);
  struct Case {
    const char* set;
    const char* controls;
    // Expected long_term_reference_flag of the IDR picture. The check compares against a list with
    // this one value, so it also requires that the clip has exactly one IDR picture.
    long idrLongTerm;
    std::vector<long> ops;  // memory_management_control_operation values
  };
  // Each marked picture's operations end in 0, so {1, 4, 6, 0, 6, 0} is two pictures. The second
  // sends only operation 6: giving index 0 to a new picture releases its old holder, and no place
  // has to be freed. An empty list means that the request was dropped without any command.
  const Case cases[] = {
      {"REF_COUNT 1 IDR_UPDATE_LONGTERM 1", "", 0, {}},
      {"REF_COUNT 2 IDR_UPDATE_LONGTERM 1", "", 1, {}},
      {"REF_COUNT 1", "4 LTREF_UPDATE 0\n", 0, {}},
      {"REF_COUNT 2", "4 LTREF_UPDATE 2\n", 0, {}},
      // A second index would make both places long-term; the same one is replaced.
      {"REF_COUNT 2", "4 LTREF_UPDATE 0\n8 LTREF_UPDATE 1\n", 0, {1, 4, 6, 0}},
      {"REF_COUNT 2", "4 LTREF_UPDATE 0\n8 LTREF_UPDATE 0\n", 0, {1, 4, 6, 0, 6, 0}},
      // Removing the held long-term picture in the same picture frees its place.
      {"REF_COUNT 2", "4 LTREF_UPDATE 0\n8 LTREF_UPDATE 1 REF_REMOVE 4\n", 0, {1, 4, 6, 0, 1, 4, 6, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " / " + c.controls);
    {
      // Opening for writing empties the file, so a row without controls does not inherit those of
      // the row before.
      FILE* f = fopen(ctl.c_str(), "w");
      ASSERT_NE(f, nullptr);
      fputs(c.controls, f);
      fclose(f);
    }
    // Passing the output path makes the helper leave the stream in place after its decode checks;
    // the header trace below needs it.
    enctest::ExpectExact(yuv, "96x64", 12, "--qp 30 --set \"" + std::string(c.set) + "\" --control '" + ctl + "'",
                         out);
    const std::string t = enctest::TraceHeaders(out);
    EXPECT_EQ(enctest::TraceValues(t, "long_term_reference_flag"), (std::vector<long>{c.idrLongTerm}));
    EXPECT_EQ(enctest::TraceValues(t, "memory_management_control_operation"), c.ops);
  }
  remove(yuv.c_str());
  remove(out.c_str());
  remove(ctl.c_str());
}

// Half of the excess is skipped on each side: (352 - 320) / 2 = 16 columns and (288 - 240) / 2 =
// 24 rows. For 321 columns the excess of 1 halves to 0, so coding starts at the first sample.
TEST(EncoderStream, LargerInputIsCodedFromItsCentre) {
  struct Case {
    int inW, inH, marginX, marginY;
  };
  for (const Case& c : {Case{352, 288, 16, 24}, Case{321, 240, 0, 0}}) {
    TLXVC::H264Encoder e(nullptr, nullptr);
    e.GetOptions()->ParseString("WIDTH 320 HEIGHT 240 QP 30", nullptr, 0);
    ASSERT_EQ(e.Init(), 0);
    enctest::Picture pic(c.inW, c.inH);
    TLXVC::InputPicture in = pic.Input();
    ASSERT_EQ(e.AddFrame(&in), 0);
    const TLXVC::EncoderPicture* info = e.PictureInfo(e.Dpb().FindByDisplayNum(0));
    ASSERT_NE(info, nullptr);
    // The stored pointers lead into the caller's picture at the margin, so this input is cropped
    // by offset and not by copying.
    EXPECT_EQ(info->inY, in.y + c.marginY * c.inW + c.marginX);
    // Chroma is half size in both directions, so the margin of 24 rows and 16 columns becomes 12
    // rows of 176 samples plus 8.
    EXPECT_EQ(info->inCb, in.u + c.marginY / 2 * (c.inW / 2) + c.marginX / 2);
    EXPECT_EQ(info->usedWidth, 320);
    EXPECT_EQ(info->usedHeight, 240);
  }
}

TEST(EncoderStream, SpeedAndGopLimits) {
  {
    Session s("WIDTH 64 HEIGHT 48 QP 28 SPEED 15");
    ASSERT_EQ(s.e->Init(), 0);
    ASSERT_EQ(s.Add(), 0);
    ASSERT_EQ(s.Add(), 0);
    // The value 1 switches the deblocking filter off for the slice; the fastest preset must do so
    // for the IDR and the following picture alike.
    for (const TLXVC::SliceRecord& r : s.Slices()) EXPECT_EQ(r.disable_deblocking_filter_idc, 1u);
  }
  {
    Session s("WIDTH 64 HEIGHT 48 QP 28 GOP_MAX_LENGTH 1");
    ASSERT_EQ(s.e->Init(), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(s.Add(), 0);
    const auto sl = s.Slices();
    ASSERT_EQ(sl.size(), 3u);
    // With a GOP length of 1 every picture is an IDR, and idr_pic_id has to differ between
    // neighbours, so it counts 0, 1, 2. The capture adds one group per OnNalReady call, so
    // indexing by picture also expects one call per picture.
    for (size_t i = 0; i < sl.size(); ++i) {
      EXPECT_EQ(sl[i].IdrPicFlag, 1);
      EXPECT_EQ(sl[i].idr_pic_id, i);
      EXPECT_EQ(s.cap.perPicture[i].size(), 3u);  // SPS, PPS and the slice each time
    }
  }
}

}  // namespace
