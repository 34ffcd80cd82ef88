/*
 * Runs pictures through an ImageProcessingUnit, which holds an input and an output descriptor and
 * picks the operation from their formats. A chain sets the input, allocates an output, runs a step
 * and swaps, so that one result becomes the next input. The results are compared with ffmpeg and
 * the Python reference, and mismatched formats, sizes and crops must be refused, with the
 * unsupported pairs and sizes logged.
 */
#include "host/image_processing_unit.h"

#include <gtest/gtest.h>

#include "picture_support.h"

namespace {

using picture_test::Bytes;

// Copies the picture out of the unit's memory. The descriptor must be valid, since its base is
// read for the full format size.
Bytes BytesOf(const ImageDescriptor& d) { return Bytes(d.base, d.base + d.format.size); }

// A camera chain: NV21 to I420, halve, mirror; each step reads the one
// before from the other working buffer.
TEST(ImageProcessingUnit, ChainsStepsOverTwoBuffers) {
  if (!picture_test::HaveTool("ffmpeg") || !picture_test::HaveTool("python3")) GTEST_SKIP() << "needs ffmpeg and python3";
  picture_test::TempDir dir;
  Bytes camera = picture_test::TestPicture(dir, "nv21", 640, 480);
  ASSERT_FALSE(camera.empty());
  // The plain table is asked for by name, so the exact comparisons do not depend on which table is
  // detected.
  ImageProcessingUnit unit(GetImageOperations(kImageOperationsBasic));
  unit.SetInput(picture_test::Describe(camera, NV21ImageType, 640, 480));
  ASSERT_TRUE(unit.AllocateOutput(ImageFormat::I420(640, 480)));
  ASSERT_TRUE(unit.Copy());
  unit.Swap();
  // Swap leaves no valid output behind, so a new one must be allocated before the next step.
  EXPECT_FALSE(unit.GetOutput().IsValid());
  ASSERT_TRUE(unit.AllocateOutput(ImageFormat::I420(320, 240)));
  ASSERT_TRUE(unit.Scale2x1());
  unit.Swap();
  ASSERT_TRUE(unit.AllocateOutput(ImageFormat::I420(320, 240)));
  ASSERT_TRUE(unit.FlipHorizontally());

  const Bytes i420 = picture_test::Ffmpeg(dir, camera, "nv21", 640, 480, "", "yuv420p");
  const Bytes half = picture_test::Reference(dir, i420, "scale 2 1 640 480 320 240");
  // The input still holds the halved picture after the flip, which shows that the step did not
  // write into its source.
  EXPECT_TRUE(BytesOf(unit.GetInput()) == half);
  EXPECT_TRUE(BytesOf(unit.GetOutput()) == picture_test::Ffmpeg(dir, half, "yuv420p", 320, 240, "hflip", "yuv420p"));

  // A crop of the input feeds the next step; the working buffers only grow.
  const uint8_t* before = unit.GetOutput().base;
  // The arguments are x, y, width and height: columns 80 to 239 of 320. The step reads the cropped
  // area in place, with the rows of the larger picture around it.
  ASSERT_TRUE(unit.CropInput(80, 0, 160, 240));
  ASSERT_TRUE(unit.AllocateOutput(ImageFormat::I420(160, 240)));
  EXPECT_EQ(unit.GetOutput().base, before);
  ASSERT_TRUE(unit.Copy());
  const Bytes cropped = picture_test::Reference(dir, half, "crop 80 0 160 240 320 240");
  EXPECT_TRUE(BytesOf(unit.GetOutput()) == cropped);
  // 100 + 100 runs past the width of 160. A refused crop also clears the output, so a later step
  // cannot use the uncropped picture by mistake.
  EXPECT_FALSE(unit.CropOutput(100, 0, 100, 10));
  EXPECT_FALSE(unit.GetOutput().IsValid());
}

TEST(ImageProcessingUnit, RendersIntoAGivenOutput) {
  ImageProcessingUnit unit;
  Bytes grey(6, 128), rgb(8, 0);
  unit.SetInput(ImageDescriptor(ImageFormat::I420(2, 2), grey.data()));
  unit.SetOutput(ImageDescriptor(ImageFormat::RGB565(2, 2), rgb.data()));
  ASSERT_TRUE(unit.Copy());  // the detected table: the fixed-point conversion on this host
  EXPECT_EQ(rgb[0] | rgb[1] << 8, 0x8410);
  // The unit writes straight into the caller's memory and keeps its address; no working buffer
  // takes its place.
  EXPECT_EQ(unit.GetOutput().base, rgb.data());
}

TEST(ImageProcessingUnit, UnsupportedPairsAndSizesAreLogged) {
  picture_test::LogCapture log;
  ImageProcessingUnit unit;
  Bytes a(1 << 16, 0), b(1 << 16, 0);
  const ImageDescriptor rgb(ImageFormat::RGB565(16, 16), a.data());
  const ImageDescriptor i420(ImageFormat::I420(16, 16), b.data());
  unit.SetInput(rgb);
  unit.SetOutput(i420);
  EXPECT_FALSE(unit.Copy());
  EXPECT_FALSE(unit.CropRotate(0));
  EXPECT_FALSE(unit.FlipHorizontally());
  EXPECT_FALSE(unit.Scale5x2());
  EXPECT_FALSE(unit.Scale5x1());
  EXPECT_FALSE(unit.Scale4x1());
  EXPECT_FALSE(unit.Scale2x1());
  // Both sides are I420 now. These two enlargements are refused because the output is not RGB565,
  // so the output type matters as well as the input.
  unit.SetInput(i420);
  EXPECT_FALSE(unit.Scale2x5());
  EXPECT_FALSE(unit.Scale1x5());
  // The format pair is supported this time and the sizes differ, which must lead to the other
  // message.
  unit.SetOutput(ImageDescriptor(ImageFormat::I420(8, 16), a.data()));
  EXPECT_FALSE(unit.Copy());
  for (const char* line : {
           "E/ImageProcessingUnit: Copy : Unsupported Copy from 0x64 to 0x1\n",
           "E/ImageProcessingUnit: CropRotate : Unsupported CropRotate from 0x64 to 0x1\n",
           "E/ImageProcessingUnit: FlipHorizontally : Unsupported FlipHorizontally from 0x64 to 0x1\n",
           "E/ImageProcessingUnit: Scale5x2 : Unsupported format from 0x64 to 0x1\n",
           "E/ImageProcessingUnit: Scale5x1 : Unsupported format from 0x64 to 0x1\n",
           "E/ImageProcessingUnit: Scale4x1 : Unsupported format from 0x64 to 0x1\n",
           "E/ImageProcessingUnit: Scale2x1 : Unsupported format from 0x64 to 0x1\n",
           "E/ImageProcessingUnit: Scale2x5 : Unsupported format from 0x1 to 0x1\n",
           "E/ImageProcessingUnit: Scale1x5 : Unsupported format from 0x1 to 0x1\n",
           "E/ImageProcessingUnit: Copy : Input/Output Image should be same size i:16 16, o:8 16\n",
       }) {
    EXPECT_TRUE(log.Contains(line)) << line;
  }
}

TEST(ImageProcessingUnit, OversizedOrClearedFormatsAllocateNothing) {
  ImageProcessingUnit unit;
  // This picture would take 8192 * 8192 * 3 / 2 = 100663296 bytes. The refusal must leave the
  // descriptor invalid.
  EXPECT_FALSE(unit.AllocateOutput(ImageFormat::I420(8192, 8192)));
  EXPECT_FALSE(unit.GetOutput().IsValid());
  EXPECT_FALSE(unit.AllocateInput(ImageFormat()));
  EXPECT_FALSE(unit.GetInput().IsValid());
  ASSERT_TRUE(unit.AllocateInput(ImageFormat::RGB565(64, 64)));
  // 64 * 64 pixels of two bytes.
  EXPECT_EQ(unit.GetInput().format.size, 8192);
  EXPECT_NE(unit.GetInput().base, nullptr);
}

}  // namespace
