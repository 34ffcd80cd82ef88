// The JPEG 2000 decoder's exported plain-function interface.
//
// Everything the library allocates goes through the client memory table
// installed once per process with JP2KLibInitEx (or JP2KLibInit). Image
// functions never let an exception out: a failure is stored in the image's
// error record (JP2KImageGetErrorDetails) and its code is returned. An image
// and everything reached through it is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct JP2KMemObjEx;
struct JP2KMemObj;

// The library's one exception type, also each image's error record.
struct IJP2KException {
  // 0 stands for success. The image plane code uses 8 for memory that cannot be had, 14 for a size
  // above the block limit and 15 for a refused argument.
  int32_t code;
  // A number chosen by the raising code, not necessarily a physical line. JP2KImageData::Init
  // passes 501 and 502 for its two size products, so the record tells which one was too large.
  int32_t line;
  // Only a pointer is kept, so the text must outlive the record. The library passes constant
  // arrays such as kJP2KFileImage.
  const char* file;
  // JP2KRaise fills in 3 unless its caller gives another value.
  int32_t severity;

  void Clone(const IJP2KException* other);
  void ClearErrState();
  const char* GetErrString() const;
};

extern "C" {

// Client memory table: handles (their first byte belongs to the library) and
// plain blocks. Sizes are byte counts; a request of 0 is passed as 1.
struct JP2KMemObjEx {
  // The size is 32 bits wide while the internal services count in 64 bits. Sizes checked by
  // JP2KCheckedMul are at most 2^31 - 1 and therefore fit. This entry gets no table argument,
  // unlike the three handle operations after it.
  void* (*NewHandle)(uint32_t size, uintptr_t reserved);
  // A handle is not itself the address of the data: the pointer returned here is the one to read
  // and write through, until the matching UnlockHandle.
  void* (*LockHandle)(void* handle, uintptr_t reserved, JP2KMemObjEx* table);
  void (*UnlockHandle)(void* handle, uintptr_t reserved, JP2KMemObjEx* table);
  void (*DisposeHandle)(void* handle, uintptr_t reserved, JP2KMemObjEx* table);
  // Zeroed contents are not something to count on here. Code that needs them, such as the bit
  // packing in JP2KImageData::Convert, asks JP2KMemCalloc instead.
  void* (*Alloc)(uint32_t size);
  // Gets the block alone, without its size, so the client's allocator has to know the size itself.
  // Sample buffers that a client hands over to JP2KImageData::Init also end up here, so they must
  // come from the matching allocator.
  void (*Free)(void* block);
  // The destination comes first and the length is in bytes, as with memcpy.
  void (*Copy)(void* dst, const void* src, uint32_t length);
  void (*Set)(void* block, int value, uint32_t length);
};

// Older form: a leading word, then the same operations, each given the table
// as its last argument.
struct JP2KMemObj {
  // This word moves each entry one pointer further than in JP2KMemObjEx, and the signatures differ
  // too, so a table of one form cannot be cast to the other.
  void* reserved;
  void* (*NewHandle)(uint32_t size, uintptr_t reserved, JP2KMemObj* table);
  void* (*LockHandle)(void* handle, uintptr_t reserved, JP2KMemObj* table);
  void (*UnlockHandle)(void* handle, uintptr_t reserved, JP2KMemObj* table);
  void (*DisposeHandle)(void* handle, uintptr_t reserved, JP2KMemObj* table);
  // Since the table is passed back, a client can place it at the start of a larger structure and
  // reach its own state from the callback. Alloc and Free in JP2KMemObjEx offer no such route.
  void* (*Alloc)(uint32_t size, JP2KMemObj* table);
  void (*Free)(void* block, JP2KMemObj* table);
  void (*Copy)(void* dst, const void* src, uint32_t length, JP2KMemObj* table);
  void (*Set)(void* block, int value, uint32_t length, JP2KMemObj* table);
};

// Client stream procedures. Seek origins: 0 current, 1 start, 2 end.
struct JP2KStreamProcsEx {
  // Turns the client's base into a handle. The entries from close to tell work on that handle,
  // while the three capability queries take the base and so do not need an open stream.
  void* (*open)(void* base, int32_t mode);
  int32_t (*close)(void* handle);
  // The count is signed 32-bit, so one call can ask for at most 2^31 - 1 bytes.
  int32_t (*read)(void* handle, uint8_t* dst, int32_t count);
  int32_t (*write)(void* handle, const uint8_t* src, int32_t count);
  // The origins are not numbered like the usual stdio constants, where 0 is the start and 1 the
  // current position, so an implementation must translate them before calling fseek. The offset is
  // 32-bit although positions are 64-bit: going beyond 2^31 - 1 from the start takes further steps
  // relative to the current position.
  int64_t (*seek)(void* handle, int32_t origin, int32_t offset);
  int64_t (*tell)(void* handle);
  int32_t (*isSeekable)(void* base);
  int32_t (*isReadable)(void* base);
  int32_t (*isWritable)(void* base);
};

// Older-form stream procedures: as above, each given the table last.
struct JP2KStreamProcs {
  void* (*open)(void* base, int32_t mode, JP2KStreamProcs* table);
  int32_t (*close)(void* handle, JP2KStreamProcs* table);
  int32_t (*read)(void* handle, uint8_t* dst, int32_t count, JP2KStreamProcs* table);
  int32_t (*write)(void* handle, const uint8_t* src, int32_t count, JP2KStreamProcs* table);
  // Uses the same origin numbers and the same 32-bit offset as the newer form.
  int64_t (*seek)(void* handle, int32_t origin, int32_t offset, JP2KStreamProcs* table);
  int64_t (*tell)(void* handle, JP2KStreamProcs* table);
  int32_t (*isSeekable)(void* base, JP2KStreamProcs* table);
  int32_t (*isReadable)(void* base, JP2KStreamProcs* table);
  int32_t (*isWritable)(void* base, JP2KStreamProcs* table);
};

// Twelve SIZ values exchanged with the geometry family.
struct JP2KGeometryParams {
  // Gives the length of the three arrays bitDepths, XRsiz and YRsiz, which hold one entry per
  // component.
  int32_t numComponents;
  // Copying this structure copies the array pointers only, so both copies then share the same
  // arrays.
  int32_t* bitDepths;
  // Xsiz and Ysiz are the far edges of the image on the reference grid, not its size. With Xsiz =
  // 1000 and XOsiz = 200 the image is 800 grid units wide.
  int32_t Xsiz, Ysiz, XOsiz, YOsiz;
  // Spacing of a component's samples on the grid, at least 1. With Xsiz = 1001, XOsiz = 0 and a
  // spacing of 2 the component is 501 samples wide, because edges are divided rounding up.
  int32_t* XRsiz;
  int32_t* YRsiz;
  // Tile size, then the origin of the tile grid. The origin may not lie beyond the image offset,
  // and the first tile must overlap the image. With Xsiz = 1000, XTOsiz = 0 and XTsiz = 256 there
  // are 4 tile columns, the last one 232 wide.
  int32_t XTsiz, YTsiz, XTOsiz, YTOsiz;
};

// Names only, so this interface hands these types around by pointer. JP2KImageData is completed in
// jpx/JP2KImageData.h, which includes this header, so including that one here would form a circle.
struct JP2KRect;
struct JP2KImage;
struct JP2KImageGeometry;
struct JP2KTileGeometry;
struct JP2KTileComponent;
struct JP2KImageData;
struct JP2KEncOpt;
// Decode options: the colour-conversion flag (three-component subsampled
// YCbCr images become RGB), four client words and the image description.
struct JP2KDecOpt {
  // JP2KYCbCrToRGB8 and JP2KYCbCrToRGB16 use one width and height for all three planes, so
  // subsampled chroma has to be enlarged before the conversion.
  int32_t colorConversion;
  void* clientWords[4];
  JP2KEncOpt* description;
};
struct JP2KColorSpecList;
struct JP2KColorSpec;
struct JP2KPalette;
struct JP2KICCProfile;
struct JP2KCIEParams;
struct JP2KProgress {
  void* callbacks;
  int32_t flag;
};

// Library frame.
int32_t JP2KLibInitEx(JP2KMemObjEx* table);
// Takes the older table form. One of the two init calls has to come before anything that
// allocates, including the Create functions.
int32_t JP2KLibInit(JP2KMemObj* table);
// Destroy images and other library objects first, since their memory goes back through the client
// table.
int32_t JP2KLibShutDown();
JP2KMemObjEx* JP2KGetMemObjEx();
JP2KMemObj* JP2KGetMemObj();
const char* JP2KLibVersion();
const char* JP2KLibBuildDate();

// Options.
JP2KDecOpt* JP2KDecOptCreate();
int32_t JP2KDecOptInitToDefaults(JP2KDecOpt* options);
int32_t JP2KDecOptDestroy(JP2KDecOpt* options);

// Image: life cycle and decoding.
JP2KImage* JP2KImageCreate();
// base is what the procs receive in open and in the capability queries; it is not an open handle.
int32_t JP2KImageInitDecoderEx(JP2KImage* image, void* base, JP2KStreamProcsEx* procs,
                               JP2KDecOpt* options, JP2KProgress* progress);
int32_t JP2KImageInitDecoder(JP2KImage* image, void* stream, JP2KStreamProcs* procs,
                             JP2KDecOpt* options, JP2KProgress* progress);
// The argument after maxValue is reserved here, while in the incremental and planar calls that
// position holds minValue.
int32_t JP2KImageDecodeTileInterleaved(JP2KImage* image, int32_t tile, int32_t resolution,
                                       int32_t bitsPerSample, int32_t maxValue, int32_t reserved,
                                       JP2KImageData* imageData);
// The upper bound comes before the lower one, as in JP2KImageData::Convert. Both are plain
// int32_t, so swapping them compiles and turns the range upside down.
int32_t JP2KImageDecodeTileInterleavedIncremental(JP2KImage* image, int32_t tile,
                                                  int32_t resolution, int32_t bitsPerSample,
                                                  int32_t maxValue, int32_t minValue,
                                                  JP2KImageData* imageData, int32_t reserved);
// There is no output argument, unlike in the interleaved calls; JP2KTileComponentGetOutputImage is
// the accessor for a single component's plane.
int32_t JP2KImageDecodeTilePlanar(JP2KImage* image, int32_t tile, int32_t resolution,
                                  int32_t bitsPerSample, int32_t maxValue, int32_t minValue);
int32_t JP2KImageDecodeImageWithoutSeeking(JP2KImage* image, int32_t bitsPerSample,
                                           int32_t maxValue, int32_t minValue);
// Here bitsPerSample comes before tile, the reverse of the tile decoding calls. Both are int32_t,
// so the compiler does not catch a mix-up.
int32_t JP2KImageGetInterleavedColorData(JP2KImage* image, int32_t bitsPerSample, int32_t tile,
                                         JP2KImageData* imageData);
// In degrees: JP2KImageData::Convert accepts 0, 90, 180 and 270, turns clockwise and returns 15
// for anything else. At 90 and 270 the output's width and height change places, which matters when
// sizing a destination.
int32_t JP2KImageSetOrientationForDecode(JP2KImage* image, int32_t orientation);
int32_t JP2KImageGetOrientationForDecode(JP2KImage* image);
int32_t JP2KImageIncrementalDecodingIsRequired(JP2KImage* image);
int32_t JP2KImageIncrementalDecodingIsEnabled(JP2KImage* image);
int32_t JP2KImageDestroy(JP2KImage* image);
int32_t JP2KImageFileIsJP2KEx(JP2KImage* image, void* base, JP2KStreamProcsEx* procs);
int32_t JP2KImageFileIsJP2K(JP2KImage* image, void* olderRecord);
// Fills a record supplied by the caller. Fetch the details before JP2KImageDestroy, because the
// stored record belongs to the image.
void JP2KImageGetErrorDetails(JP2KImage* image, IJP2KException* out);

// Image: metadata queries.
JP2KColorSpecList* JP2KImageGetColorSpecList(JP2KImage* image);
JP2KICCProfile* JP2KImageGetICCProfile(JP2KImage* image);
int32_t JP2KImagePalettePresent(JP2KImage* image);
JP2KPalette* JP2KImageGetPalette(JP2KImage* image);
int32_t JP2KImageResolutionInfoPresent(JP2KImage* image);
int32_t JP2KImageXMLPresent(JP2KImage* image);
int32_t JP2KImageUUIDPresent(JP2KImage* image);
int32_t JP2KImageIsGMLDataPresent(JP2KImage* image);
int32_t JP2KImageGetNumXMLBoxes(JP2KImage* image);
int32_t JP2KImageGetNumUUIDBoxes(JP2KImage* image);
void* JP2KImageGetXMLBoxes(JP2KImage* image);
void* JP2KImageGetUUIDBoxes(JP2KImage* image);
void* JP2KImageGetGMLData(JP2KImage* image);
int32_t JP2KImageGetNumColorChannels(JP2KImage* image);
int32_t JP2KImageGetChannelIndex(JP2KImage* image, int32_t colour);
int32_t JP2KImageGetComponentType(JP2KImage* image, int32_t component);
int32_t JP2KImageGetTransparencyType(JP2KImage* image);
int32_t JP2KImageTransparencyChannelPresent(JP2KImage* image);
int32_t JP2KImageGlobalTransparencyChannelPresent(JP2KImage* image);
// In the JP2 channel definition box, association 0 means the whole image and numbers from 1 mean
// single colours.
int32_t JP2KImageGetTransparencyChannelNum(JP2KImage* image, int32_t association);
int32_t JP2KImageGetGlobalTransparencyChannelNum(JP2KImage* image);
void* JP2KImageGetChromaKey(JP2KImage* image);
// Tile comes before component here, whereas JP2KTileGeometryInit takes the component first.
JP2KTileComponent* JP2KImageGetTileComponent(JP2KImage* image, int32_t tile, int32_t component);
void* JP2KImageGetCodeStream(JP2KImage* image);
void* JP2KImageGetTempFileStream(JP2KImage* image);
JP2KStreamProcsEx* JP2KImageGetStreamProcsEx(JP2KImage* image);
JP2KStreamProcs* JP2KImageGetStreamProcs(JP2KImage* image);
JP2KMemObjEx* JP2KImageGetMemObjEx(JP2KImage* image);
JP2KMemObj* JP2KImageGetMemObj(JP2KImage* image);
int32_t JP2KImageGetNumComponents(JP2KImage* image);
int32_t JP2KImageGetNumTiles(JP2KImage* image);
int32_t JP2KImageGetNumTileComps(JP2KImage* image);
int32_t JP2KImageGetMaxRes(JP2KImage* image);
JP2KImageGeometry* JP2KImageGetGeometryParams(JP2KImage* image);
int32_t* JP2KImageGetBitDepths(JP2KImage* image);
JP2KDecOpt* JP2KImageGetDecodeOptions(JP2KImage* image);
JP2KEncOpt* JP2KImageGetEncodeOptions(JP2KImage* image);
void* JP2KImageGetClientData(JP2KImage* image);

// Image geometry.
JP2KImageGeometry* JP2KImageGeometryCreate();
int32_t JP2KImageGeometryInit(JP2KImageGeometry* geometry, const JP2KGeometryParams* params);
int32_t JP2KImageGeometryCopyInit(JP2KImageGeometry* geometry, const JP2KImageGeometry* source);
// The destination is the first argument, as in JP2KCopyRect.
void JP2KImageGeometryGetParams(JP2KGeometryParams* out, const JP2KImageGeometry* geometry);
int32_t JP2KImageGeometryDestroy(JP2KImageGeometry* geometry);
int32_t JP2KImageGeometryGetNumXTiles(const JP2KImageGeometry* geometry);
int32_t JP2KImageGeometryGetNumYTiles(const JP2KImageGeometry* geometry);
// JPEG 2000 numbers tiles row by row from 0: with 4 tile columns, column 1 of row 2 is tile 2 * 4
// + 1 = 9.
int32_t JP2KImageGeometryGetTileNum(const JP2KImageGeometry* geometry, int32_t column, int32_t row);
// The reverse of that numbering: with 4 tile columns, tile 9 lies in column 9 % 4 = 1.
int32_t JP2KImageGeometryGetXIndex(const JP2KImageGeometry* geometry, int32_t tile);
// With the same 4 columns, tile 9 lies in row 9 / 4 = 2.
int32_t JP2KImageGeometryGetYIndex(const JP2KImageGeometry* geometry, int32_t tile);
int32_t JP2KImageGeometryParamsAreInConsistent(const JP2KImageGeometry* geometry);
// In JPEG 2000 the upper corner lies just outside the tile, and border tiles are cut to the image
// area. With 256-wide tiles from 0 and Xsiz = 1000, column 3 spans 768 to 1000.
int32_t JP2KImageGeometryGetTileBoundingBox(const JP2KImageGeometry* geometry, int32_t column,
                                            int32_t row, int32_t* x0, int32_t* y0, int32_t* x1,
                                            int32_t* y1);
// Component coordinates are grid coordinates divided by the component's spacing, rounding up: 768
// to 1000 with XRsiz = 3 becomes 256 to 334.
int32_t JP2KImageGeometryGetTileCompBoundingBox(const JP2KImageGeometry* geometry, int32_t column,
                                                int32_t row, int32_t component, int32_t* x0,
                                                int32_t* y0, int32_t* x1, int32_t* y1);
// Each resolution step below the full one halves the coordinates, rounding up. With levels = 5 and
// resolution = 3 the divisor is 4, so an edge at 1001 moves to 251.
int32_t JP2KImageGeometryGetTileCompResolutionBoundingBox(const JP2KImageGeometry* geometry,
                                                          int32_t column, int32_t row,
                                                          int32_t component, int32_t levels,
                                                          int32_t resolution, int32_t* x0,
                                                          int32_t* y0, int32_t* x1, int32_t* y1);
// The four pointers are the only coordinates passed, so they carry the input as well as the
// result; keep a copy if the full-size rectangle is still needed. Two levels take an edge at 5 to
// 3 and then to 2.
int32_t JP2KImageGeometryMapRectToLowerRes(int32_t levels, int32_t* x0, int32_t* y0, int32_t* x1,
                                           int32_t* y1);
// Region and resolution rectangles: (levels, resolution) scale from the full
// resolution `levels` down to `resolution` (0 <= resolution <= levels, else
// 15); a null geometry or rectangle gives 15.
int32_t JP2KImageGeometryGetImageResolutionBoundingBox(const JP2KImageGeometry* geometry,
                                                       int32_t levels, int32_t resolution,
                                                       int32_t* x0, int32_t* y0, int32_t* x1,
                                                       int32_t* y1);
int32_t JP2KImageGeometryGetTileResolutionBoundingBox(const JP2KImageGeometry* geometry,
                                                      int32_t column, int32_t row, int32_t levels,
                                                      int32_t resolution, int32_t* x0, int32_t* y0,
                                                      int32_t* x1, int32_t* y1);
int32_t JP2KImageGeometryGetTileResolutionBoundingBoxOfRegion(const JP2KImageGeometry* geometry,
                                                              const JP2KRect* region, int32_t levels,
                                                              int32_t resolution, int32_t* x0,
                                                              int32_t* y0, int32_t* x1, int32_t* y1);
int32_t JP2KImageGeometryMapCanvasCoordRectToComponentRect(const JP2KImageGeometry* geometry,
                                                           const JP2KRect* in, int32_t component,
                                                           JP2KRect* out);
int32_t JP2KImageGeometryMapCanvasCoordRectToLowerResComponentRect(const JP2KImageGeometry* geometry,
                                                                   const JP2KRect* in,
                                                                   int32_t component, int32_t levels,
                                                                   int32_t resolution, JP2KRect* out);
// Orientation transforms: results equal their inputs (rotation is applied
// to samples only); a null source rectangle gives all -1 in the first form.
int32_t JP2KImageGeometryComputeTransformedRect(const JP2KImageGeometry* geometry,
                                                const JP2KRect* src, JP2KRect* dst,
                                                int32_t orientation);
// Because rectangles are not rotated, a caller that places rotated samples has to swap width and
// height itself for 90 and 270.
int32_t JP2KImageGeometryComputeTransformedRectUsingOrientations(const JP2KImageGeometry* geometry,
                                                                 const JP2KRect* src, JP2KRect* dst,
                                                                 int32_t from, int32_t to);
int32_t JP2KImageGeometryComputeTransformedPoint(const JP2KImageGeometry* geometry, int32_t* x,
                                                 int32_t* y, int32_t orientation);
int32_t JP2KImageGeometryComputeTransformedPointUsingOrientations(const JP2KImageGeometry* geometry,
                                                                  int32_t* x, int32_t* y,
                                                                  int32_t from, int32_t to);
int32_t JP2KImageGeometryTransformRect(const JP2KImageGeometry* geometry, JP2KRect* rect,
                                       int32_t orientation);
int32_t JP2KImageGeometryTransformRectUsingOrientations(const JP2KImageGeometry* geometry,
                                                        JP2KRect* rect, int32_t from, int32_t to);
// 15 when either is null, else copies and returns 0.
int32_t JP2KCopyRect(JP2KRect* dst, const JP2KRect* src);

// Tile geometry.
JP2KTileGeometry* JP2KTileGeometryCreate();
int32_t JP2KTileGeometryDestroy(JP2KTileGeometry* tileGeometry);
int32_t JP2KTileGeometryInit(JP2KTileGeometry* tileGeometry, const JP2KImageGeometry* geometry,
                             int32_t component, int32_t tile);
// Names the tile by column and row instead of by number; the component still comes first, unlike
// in JP2KImageGeometryGetTileCompBoundingBox, where it follows the row.
int32_t JP2KTileGeometryInitUsingTileIndices(JP2KTileGeometry* tileGeometry,
                                             const JP2KImageGeometry* geometry, int32_t component,
                                             int32_t column, int32_t row);
// 1 when the region equals the tile-component rectangle.
int32_t JP2KTileGeometryRegionIsTile(const JP2KTileGeometry* tileGeometry, const JP2KRect* region);
int32_t JP2KTileGeometryGetResolutionCoords(const JP2KTileGeometry* tileGeometry, int32_t levels,
                                            int32_t resolution, int32_t* x0, int32_t* y0,
                                            int32_t* x1, int32_t* y1);
int32_t JP2KTileGeometryGetResolutionCoordsofRegion(const JP2KTileGeometry* tileGeometry,
                                                    const JP2KRect* region, int32_t levels,
                                                    int32_t resolution, int32_t* x0, int32_t* y0,
                                                    int32_t* x1, int32_t* y1);

// Tile components.
int32_t JP2KTileComponentGetWidth(const JP2KTileComponent* tc);
int32_t JP2KTileComponentGetHeight(const JP2KTileComponent* tc);
JP2KImageData* JP2KTileComponentGetOutputImage(const JP2KTileComponent* tc);
void JP2KTileComponentSetOutputImage(JP2KTileComponent* tc, JP2KImageData* data);
JP2KDecOpt* JP2KTileComponentGetDecOpt(const JP2KTileComponent* tc);
int32_t JP2KTileComponentTileCompDataIsValid(const JP2KTileComponent* tc);
void JP2KTileComponentSetTileCompDataIsValid(JP2KTileComponent* tc);
void JP2KTileComponentResetTileCompDataIsValid(JP2KTileComponent* tc);
int32_t JP2KTileComponentTileCompDataReady(const JP2KTileComponent* tc);
void JP2KTileComponentSetTileCompDataReady(JP2KTileComponent* tc);
void JP2KTileComponentResetTileCompDataReady(JP2KTileComponent* tc);
void JP2KTileComponentSetIsAlphaChannel(JP2KTileComponent* tc, int32_t flag);
void* JP2KTileComponentGetProgData(const JP2KTileComponent* tc);
void JP2KTileComponentSetProgData(JP2KTileComponent* tc, void* data);
int32_t JP2KTileComponentValidate(JP2KTileComponent* tc);
void* JP2KTileComponentGetWaveletData(JP2KTileComponent* tc);
void JP2KTileComponentSetWaveletData(JP2KTileComponent* tc, void* data);
void JP2KTileComponentReleaseWaveletData(JP2KTileComponent* tc);

// Image data (an output sample buffer).
JP2KImageData* JP2KImageDataCreate();
// The arguments line up with JP2KImageData::Init, where a null buffer means allocate and
// bufferType is 0 for integer or 1 for float samples.
int32_t JP2KImageDataInit(JP2KImageData* data, int32_t width, int32_t height,
                          int32_t bytesPerSample, int32_t bufferType, void* buffer);
int32_t JP2KImageDataDestroy(JP2KImageData* data);
int32_t JP2KImageDataFreeImageBuffer(JP2KImageData* data);
int32_t JP2KImageDataSetImageBuffer(JP2KImageData* data, void* buffer);
// Type and sample size are set separately and have to agree: JP2KImageData::Resample treats
// samples as float only when the type is 1 and the size is 4 bytes.
int32_t JP2KImageDataSetImageBufferType(JP2KImageData* data, int32_t type);
int32_t JP2KImageDataSetSizeOfImageDataType(JP2KImageData* data, int32_t bytes);
int32_t JP2KImageDataSetWidth(JP2KImageData* data, int32_t width);
int32_t JP2KImageDataSetHeight(JP2KImageData* data, int32_t height);
void* JP2KImageDataGetImageBuffer(JP2KImageData* data);
// This is the number of bytes in one sample, not the size of the whole buffer.
int32_t JP2KImageDataGetSizeofImageDataType(const JP2KImageData* data);
int32_t JP2KImageDataGetWidth(const JP2KImageData* data);
int32_t JP2KImageDataGetHeight(const JP2KImageData* data);

// Colour specification helpers.
int32_t ColorSpecIsJP2Compatibile(const JP2KColorSpec* colr);
int32_t InitDefaultCIEParams(int32_t kind, JP2KCIEParams* params, int32_t depthA, int32_t depthB);
int32_t CIEParamsAreDefaults(const JP2KCIEParams* params, int32_t depthA, int32_t depthB);

}  // extern "C"
