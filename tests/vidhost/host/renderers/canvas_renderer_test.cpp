// The canvas renderer driven through an embedded JVM: Java renderer objects
// with their natives, pictures written into Java bitmaps.
#include "host/canvas_renderer.h"

#include <gtest/gtest.h>

#include "jvm_support.h"
#include "picture_support.h"

namespace {

using picture_test::Bytes;
using renderer_test::BooleanField;
using renderer_test::CallBoolean;
using renderer_test::LongField;
using renderer_test::New;

// The bitmap format the renderer accepts; the refusal test passes 1 instead to get its format
// error.
constexpr int kRgb565 = 4;

// Each test gets a Java renderer of its own and reaches the same native object from two sides:
// parameters go in through the Java native, pictures through the C++ pointer kept in the Java
// field.
class CanvasRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp here, so java stays null and TearDown has nothing to release.
    if (!picture_test::HaveTool("ffmpeg") || !picture_test::HaveTool("python3")) GTEST_SKIP() << "needs ffmpeg and python3";
    ASSERT_NE(renderer_test::Env(), nullptr) << "JVM did not start";
    java = New("com/tallix/AndroidVideoHost/Renderers/CanvasRenderer", "()V");
    ASSERT_NE(java, nullptr);
    // The field holds the native pointer as a 64-bit Java long; the step through intptr_t narrows
    // it to pointer width where pointers have 32 bits.
    renderer = reinterpret_cast<CanvasRenderer*>(static_cast<intptr_t>(LongField(java, "cobj")));
    ASSERT_NE(renderer, nullptr);
  }
  // Runs after a skip or a failed assertion in SetUp too, hence the null check. The native side is
  // released first, while the Java object can still be called.
  void TearDown() override {
    if (java) {
      renderer_test::CallVoid(java, "release", "()V");
      renderer_test::Env()->DeleteGlobalRef(java);
    }
  }
  // A stride of 0 stands for tightly packed rows of 2 bytes a pixel, and negative bytes for stride
  // x h: 320 x 240 gives 640 and 153600. A byte count of 0 is passed on as a real size, for a
  // bitmap without pixels.
  jobject Bitmap(int w, int h, int format = kRgb565, int stride = 0, int bytes = -1) {
    if (stride == 0) stride = 2 * w;
    if (bytes < 0) bytes = stride * h;
    return New("hn/test/TestBitmap", "(IIIII)V", w, h, stride, format, bytes);
  }
  // Writes the w x h testsrc2 picture into the bitmap; the bitmap's bytes.
  bool Write(const Bytes& picture, int w, int h, jobject bitmap, Bytes* out = nullptr) {
    // The descriptor needs a mutable buffer; with a copy the caller's picture stays usable as
    // input for the reference.
    Bytes copy = picture;
    const bool ok =
        renderer->WriteAndReleaseAndroidBitmap(renderer_test::Env(), picture_test::Describe(copy, I420ImageType, w, h), bitmap);
    // Holds for refused pictures as well: whatever path the renderer took, it must not leave the
    // bitmap locked.
    EXPECT_FALSE(BooleanField(bitmap, "locked"));
    if (out) {
      // The stride is read back from the bitmap so that the copy includes the padding: 700 x 240
      // is 168000 bytes.
      jint stride = 0, height = 0;
      JNIEnv* env = renderer_test::Env();
      jclass c = env->GetObjectClass(bitmap);
      stride = env->GetIntField(bitmap, env->GetFieldID(c, "stride", "I"));
      height = env->GetIntField(bitmap, env->GetFieldID(c, "height", "I"));
      env->DeleteLocalRef(c);
      const uint8_t* p = renderer_test::Pixels(bitmap);
      out->assign(p, p + stride * height);
    }
    return ok;
  }
  bool SetParameters(int rotation, bool mirror) {
    return CallBoolean(java, "setRenderParameters", "(IZ)Z", rotation, mirror ? JNI_TRUE : JNI_FALSE);
  }

  picture_test::TempDir dir;
  jobject java = nullptr;
  CanvasRenderer* renderer = nullptr;
};

std::string Args(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) s += " " + std::to_string(x);
  return s;
}

// Largest difference per 5/6/5 channel.
int MaxStep(const Bytes& a, const Bytes& b) {
  // Buffers of different sizes start at 99, above the 63 a channel can differ by, so any tolerance
  // check fails.
  int d = a.size() == b.size() ? 0 : 99;
  for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
    // Pixels are little-endian: bytes 1F F8 make 0xF81F, which is red 31, green 0, blue 31.
    const int pa = a[i] | a[i + 1] << 8, pb = b[i] | b[i + 1] << 8;
    d = std::max({d, std::abs((pa >> 11) - (pb >> 11)), std::abs((pa >> 5 & 63) - (pb >> 5 & 63)),
                  std::abs((pa & 31) - (pb & 31))});
  }
  return d;
}

TEST_F(CanvasRendererTest, SameSizeBitmapGetsTheConversion) {
  const Bytes picture = picture_test::TestPicture(dir, "yuv420p", 320, 240);
  jobject bitmap = Bitmap(320, 240);
  Bytes got;
  ASSERT_TRUE(Write(picture, 320, 240, bitmap, &got));
  // Compared as a bool, so a mismatch doesn't print the whole picture.
  EXPECT_TRUE(got == picture_test::Reference(dir, picture, "armv7 320 240"));

  // A wider stride keeps the bytes past each row.
  jobject padded = Bitmap(320, 240, kRgb565, 700);
  ASSERT_TRUE(Write(picture, 320, 240, padded, &got));
  const Bytes want = picture_test::Reference(dir, picture, "armv7 320 240");
  // The reference is packed, so row r starts at r * 640 there and at r * 700 in the bitmap.
  for (int r = 0; r < 240; ++r) {
    ASSERT_TRUE(std::equal(want.begin() + r * 640, want.begin() + (r + 1) * 640, got.begin() + r * 700)) << r;
    ASSERT_EQ(got[static_cast<size_t>(r * 700 + 640)], 0);
  }
}

TEST_F(CanvasRendererTest, ScalesIntoTheWideBitmap) {
  struct Case {
    int w, h, cropY, cropH, num, den;
  };
  // Both crops cut the height to the bitmap's 5:3 shape, centred: (120 - 96) / 2 = 12 and (240 -
  // 192) / 2 = 24. num/den is source over bitmap size: 160 / 800 = 1/5, 320 / 800 = 2/5.
  for (const Case& c : {Case{160, 120, 12, 96, 1, 5}, Case{320, 240, 24, 192, 2, 5}}) {
    SCOPED_TRACE(c.w);
    const Bytes picture = picture_test::TestPicture(dir, "yuv420p", c.w, c.h);
    jobject bitmap = Bitmap(800, 480);
    Bytes got;
    ASSERT_TRUE(Write(picture, c.w, c.h, bitmap, &got));
    const Bytes cropped = picture_test::Reference(dir, picture, "crop" + Args({0, c.cropY, c.w, c.cropH, c.w, c.h}));
    const Bytes want = picture_test::Reference(dir, cropped, "rgb" + Args({c.num, c.den, c.w, c.cropH, 800, 480}));
    EXPECT_LE(MaxStep(got, want), 1);  // the plain scalings dither
  }
}

TEST_F(CanvasRendererTest, RotationsAndMirrorEqualFfmpeg) {
  const Bytes picture = picture_test::TestPicture(dir, "yuv420p", 320, 240);
  struct Case {
    int rotation;
    bool mirror;
    int angle;  // -1: none
  };
  // All cases run on one renderer, so each call must fully replace the parameters before it; the
  // mirror without rotation comes right after 270 and would show a leftover turn.
  for (const Case& c : {Case{90, false, 0}, Case{180, false, 1}, Case{270, false, 2}, Case{0, true, -1},
                        Case{90, true, 0}}) {
    SCOPED_TRACE(std::to_string(c.rotation) + (c.mirror ? " mirrored" : ""));
    ASSERT_TRUE(SetParameters(c.rotation, c.mirror));
    Bytes turned = c.angle < 0 ? picture : picture_test::FfmpegTurn(dir, picture, 320, 240, c.angle);
    // The mirror is applied after the turn. For quarter turns the order matters: flipping first
    // would give the picture upside down.
    if (c.mirror) turned = picture_test::Ffmpeg(dir, turned, "yuv420p", 320, 240, "hflip", "yuv420p");
    jobject bitmap = Bitmap(320, 240);
    Bytes got;
    ASSERT_TRUE(Write(picture, 320, 240, bitmap, &got));
    EXPECT_TRUE(got == picture_test::Reference(dir, turned, "armv7 320 240"));
  }
}

TEST_F(CanvasRendererTest, RefusesWhatItCannotDraw) {
  picture_test::LogCapture log;
  // Large enough for the 640 x 480 source, and reused below for the smaller 320 x 240 ones.
  Bytes picture(640 * 480 * 3 / 2, 100);
  EXPECT_FALSE(Write(picture, 640, 480, Bitmap(800, 480)));
  EXPECT_TRUE(log.Contains(
      "E/CanvasRenderer: WriteAndReleaseAndroidBitmap: don't know what to do, source: 640 480 bitmap: 800 480\n"));

  // The sizes match here, so only the format can be the reason for the refusal.
  EXPECT_FALSE(Write(picture, 320, 240, Bitmap(320, 240, 1)));
  EXPECT_TRUE(log.Contains("E/CanvasRenderer: Bitmap format is not RGB_565 !\n"));

  // Called directly, since Write would look for the bitmap's "locked" field, which a plain Object
  // lacks.
  jobject notABitmap = New("java/lang/Object", "()V");
  EXPECT_FALSE(renderer->WriteAndReleaseAndroidBitmap(renderer_test::Env(),
                                                       picture_test::Describe(picture, I420ImageType, 320, 240), notABitmap));
  EXPECT_TRUE(log.Contains("E/CanvasRenderer: AndroidBitmap_getInfo() failed ! error=-2\n"));

  // Pixels smaller than stride x height, or no buffer: the lock fails.
  EXPECT_FALSE(Write(picture, 320, 240, Bitmap(320, 240, kRgb565, 640, 640 * 239)));
  EXPECT_FALSE(Write(picture, 320, 240, Bitmap(320, 240, kRgb565, 640, 0)));
  EXPECT_TRUE(log.Contains("E/CanvasRenderer: AndroidBitmap_lockPixels() failed ! error=-1\n"));

  // A rotation it does not know leaves the picture as it is.
  ASSERT_TRUE(SetParameters(45, false));
  // The even picture from above would look the same turned or not, so this check needs real
  // content.
  const Bytes real = picture_test::TestPicture(dir, "yuv420p", 320, 240);
  Bytes got;
  ASSERT_TRUE(Write(real, 320, 240, Bitmap(320, 240), &got));
  EXPECT_TRUE(log.Contains("E/CanvasRenderer: Invalid rotateStreamFrame value 45\n"));
  EXPECT_TRUE(got == picture_test::Reference(dir, real, "armv7 320 240"));
}

// Stands outside the fixture because it needs no ffmpeg or python3 and does its own release.
TEST(CanvasRendererNatives, WorkOnTheJavaObjectsField) {
  ASSERT_NE(renderer_test::Env(), nullptr);
  // An object whose field is 0 (deleted) gets false instead of a crash.
  jobject java = New("com/tallix/AndroidVideoHost/Renderers/CanvasRenderer", "()V");
  ASSERT_NE(LongField(java, "cobj"), 0);
  EXPECT_TRUE(CallBoolean(java, "setRenderParameters", "(IZ)Z", 90, JNI_TRUE));
  renderer_test::CallVoid(java, "release", "()V");
  EXPECT_FALSE(CallBoolean(java, "setRenderParameters", "(IZ)Z", 90, JNI_TRUE));
  renderer_test::CallVoid(java, "release", "()V");  // deleting 0 does nothing
}

}  // namespace
