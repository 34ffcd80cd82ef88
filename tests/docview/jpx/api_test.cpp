// Guards and small operations of the exported families.
#include <gtest/gtest.h>

#include "jpx/jp2kimage.h"
#include "jpx_test_support.h"

TEST(JpxApi, NullGuards) {
  // The heap is installed before the first JP2K call, in this test and in the others here.
  jpxtest::InstallHeap();
  EXPECT_EQ(JP2KImageGeometryGetNumXTiles(nullptr), -1);
  EXPECT_EQ(JP2KImageGeometryGetTileNum(nullptr, 1, 1), -1);
  EXPECT_EQ(JP2KImageGeometryParamsAreInConsistent(nullptr), 1);
  JP2KGeometryParams p;
  // The pattern makes each field non-zero beforehand. The zeros checked below therefore show that
  // the call clears the record when the geometry is null, instead of leaving it alone.
  std::memset(&p, 0x55, sizeof(p));
  JP2KImageGeometryGetParams(&p, nullptr);
  EXPECT_EQ(p.numComponents, 0);
  EXPECT_EQ(p.bitDepths, nullptr);
  EXPECT_EQ(p.YTOsiz, 0);
  // A null object gives result code 15 from calls that set or initialise, while the getter for the
  // width gives 0 and not the -1 of the geometry getters.
  EXPECT_EQ(JP2KImageDataSetWidth(nullptr, 3), 15);
  EXPECT_EQ(JP2KImageDataGetWidth(nullptr), 0);
  EXPECT_EQ(JP2KImageDataInit(nullptr, 1, 1, 1, 0, nullptr), 15);
  // Destroying null counts as success, so cleanup code can call it without a test.
  EXPECT_EQ(JP2KImageDataDestroy(nullptr), 0);
  EXPECT_EQ(JP2KImageGeometryDestroy(nullptr), 0);
}

TEST(JpxApi, GeometryFamily) {
  jpxtest::InstallHeap();
  int32_t depth[2] = {8, 8}, xr[2] = {1, 2}, yr[2] = {1, 2};
  // Two components on a 100 by 60 image with 32 by 32 tiles, both origins at 0. The second
  // component is subsampled by 2 in each direction.
  JP2KGeometryParams p{2, depth, 100, 60, 0, 0, xr, yr, 32, 32, 0, 0};
  JP2KImageGeometry* g = JP2KImageGeometryCreate();
  EXPECT_EQ(JP2KImageGeometryInit(g, &p), 0);
  // Partial tiles count: 100 / 32 rounds up to 4 and 60 / 32 rounds up to 2.
  EXPECT_EQ(JP2KImageGeometryGetNumXTiles(g), 4);
  EXPECT_EQ(JP2KImageGeometryGetNumYTiles(g), 2);
  // Tiles are numbered row by row, so column 1 of row 1 is 1 * 4 + 1 = 5. The two calls below take
  // 5 apart again as 5 % 4 and 5 / 4.
  EXPECT_EQ(JP2KImageGeometryGetTileNum(g, 1, 1), 5);
  EXPECT_EQ(JP2KImageGeometryGetXIndex(g, 5), 1);
  EXPECT_EQ(JP2KImageGeometryGetYIndex(g, 5), 1);
  int32_t x0, y0, x1, y1;
  // Column 3 would span 96 to 128 and row 1 32 to 64; both are cut at the image edge, to 100 and
  // 60.
  JP2KImageGeometryGetTileBoundingBox(g, 3, 1, &x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, 96);
  EXPECT_EQ(x1, 100);
  EXPECT_EQ(y1, 60);
  // The same tile in the subsampled component: 96 / 2 and 100 / 2.
  JP2KImageGeometryGetTileCompBoundingBox(g, 3, 1, 1, &x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, 48);
  EXPECT_EQ(x1, 50);
  EXPECT_EQ(JP2KImageGeometryParamsAreInConsistent(g), 0);
  // Copy and source are each destroyed on their own, so both must stay valid for that after
  // CopyInit.
  JP2KImageGeometry* copy = JP2KImageGeometryCreate();
  EXPECT_EQ(JP2KImageGeometryCopyInit(copy, g), 0);
  EXPECT_EQ(JP2KImageGeometryGetNumXTiles(copy), 4);
  JP2KImageGeometryDestroy(copy);
  JP2KImageGeometryDestroy(g);
  // Tile origin after the image origin: inconsistent, severity 1.
  JP2KGeometryParams bad{2, depth, 100, 60, 0, 0, xr, yr, 32, 32, 5, 0};
  g = JP2KImageGeometryCreate();
  // This error arrives as an exception, not as a return value. ADD_FAILURE catches the case where
  // Init returns normally, which would otherwise pass unnoticed.
  try {
    JP2KImageGeometryInit(g, &bad);
    ADD_FAILURE();
  } catch (const IJP2KException& e) {
    EXPECT_EQ(e.code, 15);
    EXPECT_EQ(e.severity, 1);
  }
  // A geometry whose Init threw still has to be destroyed by its creator.
  JP2KImageGeometryDestroy(g);
}

TEST(JpxApi, OrientationAndTileComponents) {
  jpxtest::InstallHeap();
  JP2KImage* image = JP2KImageCreate();
  // A refused angle must leave the stored one as it was, hence the 0 read back next.
  EXPECT_EQ(JP2KImageSetOrientationForDecode(image, 45), 15);
  EXPECT_EQ(JP2KImageGetOrientationForDecode(image), 0);
  EXPECT_EQ(JP2KImageSetOrientationForDecode(image, 270), 0);
  EXPECT_EQ(JP2KImageGetOrientationForDecode(image), 270);
  EXPECT_EQ(JP2KImageIncrementalDecodingIsEnabled(image), 0);
  EXPECT_NE(JP2KImageIncrementalDecodingIsRequired(image), 0);
  EXPECT_EQ(JP2KImageGetTileComponent(image, 0, 0), nullptr);  // not opened
  EXPECT_EQ(JP2KImageGetStreamProcs(image), nullptr);
  EXPECT_EQ(JP2KImageGetMemObjEx(image), JP2KGetMemObjEx());
  EXPECT_EQ(JP2KImageDestroy(image), 0);
}

TEST(JpxApi, NullArgumentsToOpen) {
  jpxtest::InstallHeap();
  JP2KImage* image = JP2KImageCreate();
  jpxtest::MemStream s;
  // The image, stream and procedures are given, but the options are null. The next call leaves out
  // the stream too.
  EXPECT_EQ(JP2KImageInitDecoderEx(image, &s, jpxtest::MemProcs(), nullptr, nullptr), 15);
  EXPECT_EQ(JP2KImageInitDecoderEx(image, nullptr, jpxtest::MemProcs(), nullptr, nullptr), 15);
  JP2KDecOpt* opt = JP2KDecOptCreate();  // no description
  // A real code stream is loaded so that the options, which never went through InitToDefaults, are
  // the only thing left to refuse.
  s.bytes = jpxtest::ReadFile(std::string(HN_SOURCE_DIR) + "/fuzz/corpus/jpx_decode/gray53.j2k");
  EXPECT_EQ(JP2KImageInitDecoderEx(image, &s, jpxtest::MemProcs(), opt, nullptr), 15);
  JP2KDecOptDestroy(opt);
  JP2KImageDestroy(image);
}

TEST(JpxApi, SignatureTest) {
  jpxtest::InstallHeap();
  JP2KImage* image = JP2KImageCreate();
  jpxtest::MemStream s;
  // Starts with the SOC and SIZ markers, FF4F and FF51. The test needs 12 bytes, the length of the
  // JP2 signature box, so 11 are refused even with the right markers and one more zero byte is
  // enough.
  s.bytes = {0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0, 0, 0, 0};  // 11 bytes
  EXPECT_EQ(JP2KImageFileIsJP2KEx(image, &s, jpxtest::MemProcs()), 0);
  s.bytes.push_back(0);
  EXPECT_EQ(JP2KImageFileIsJP2KEx(image, &s, jpxtest::MemProcs()), 1);
  // SOC alone does not do: the marker after it must be SIZ.
  s.bytes[3] = 0x52;
  EXPECT_EQ(JP2KImageFileIsJP2KEx(image, &s, jpxtest::MemProcs()), 0);
  s.bytes = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  EXPECT_EQ(JP2KImageFileIsJP2KEx(image, &s, jpxtest::MemProcs()), 1);
  IJP2KException e;
  // A file of another kind is an answer, not an error, so the earlier refusals leave no code
  // behind.
  JP2KImageGetErrorDetails(image, &e);
  EXPECT_EQ(e.code, 0);
  JP2KImageDestroy(image);
}

TEST(JpxApi, OlderStreamProceduresOpenTheSameImage) {
  jpxtest::InstallHeap();
  // These procedures differ from the Ex set in taking the procedure table as a last argument. Each
  // reading call passes on to the in-memory stream, so the two forms work on the same data.
  // Writing is refused, as the table also reports through Writable.
  struct Older {
    static void* Open(void* b, int32_t m, JP2KStreamProcs*) { return jpxtest::MOpen(b, m); }
    static int32_t Close(void* h, JP2KStreamProcs*) { return jpxtest::MClose(h); }
    static int32_t Read(void* h, uint8_t* d, int32_t n, JP2KStreamProcs*) { return jpxtest::MRead(h, d, n); }
    static int32_t Write(void*, const uint8_t*, int32_t, JP2KStreamProcs*) { return -1; }
    static int64_t Seek(void* h, int32_t o, int32_t f, JP2KStreamProcs*) { return jpxtest::MSeek(h, o, f); }
    static int64_t Tell(void* h, JP2KStreamProcs*) { return jpxtest::MTell(h); }
    static int32_t Seekable(void* b, JP2KStreamProcs*) { return jpxtest::MSeekable(b); }
    static int32_t Readable(void*, JP2KStreamProcs*) { return 1; }
    static int32_t Writable(void*, JP2KStreamProcs*) { return 0; }
  };
  // Filled by position, so the order must follow the fields of JP2KStreamProcs.
  JP2KStreamProcs procs = {Older::Open, Older::Close,    Older::Read,     Older::Write,   Older::Seek,
                           Older::Tell, Older::Seekable, Older::Readable, Older::Writable};
  jpxtest::MemStream s;
  s.bytes = jpxtest::ReadFile(std::string(HN_SOURCE_DIR) + "/fuzz/corpus/jpx_decode/gray53.j2k");
  JP2KImage* image = JP2KImageCreate();
  JP2KDecOpt* opt = JP2KDecOptCreate();
  JP2KDecOptInitToDefaults(opt);
  ASSERT_EQ(JP2KImageInitDecoder(image, &s, &procs, opt, nullptr), 0);
  // The image hands back the client's own handle, not a wrapper around it.
  EXPECT_EQ(JP2KImageGetCodeStream(image), &s);
  JP2KImageData* out = JP2KImageDataCreate();
  EXPECT_EQ(JP2KImageDecodeTileInterleaved(image, 0, JP2KImageGetMaxRes(image), 8, 255, 0, out), 0);
  EXPECT_EQ(JP2KImageDataGetWidth(out), 32);
  JP2KImageDataDestroy(out);
  JP2KImageDestroy(image);
  JP2KDecOptDestroy(opt);
}

TEST(JpxApi, ProgressRecordIsKeptForTheImagesLife) {
  jpxtest::InstallHeap();
  jpxtest::MemStream s;
  s.bytes = jpxtest::ReadFile(std::string(HN_SOURCE_DIR) + "/fuzz/corpus/jpx_decode/gray53.j2k");
  int table = 0;
  // Only the address of table matters; it is compared and not read.
  JP2KProgress progress{&table, 7};
  JP2KImage* image = JP2KImageCreate();
  JP2KDecOpt* opt = JP2KDecOptCreate();
  JP2KDecOptInitToDefaults(opt);
  ASSERT_EQ(JP2KImageInitDecoderEx(image, &s, jpxtest::MemProcs(), opt, &progress), 0);
  ASSERT_NE(image->progress, nullptr);
  EXPECT_EQ(image->progress[0], &table);
  EXPECT_EQ(image->progressWord, 7);
  // A second open replaces it; without a record none is kept.
  s.pos = 0;
  // The same image is opened again without being destroyed in between, so the first record must
  // not linger.
  ASSERT_EQ(JP2KImageInitDecoderEx(image, &s, jpxtest::MemProcs(), opt, nullptr), 0);
  EXPECT_EQ(image->progress, nullptr);
  EXPECT_EQ(image->progressWord, 0);
  JP2KImageDestroy(image);
  JP2KDecOptDestroy(opt);
}
