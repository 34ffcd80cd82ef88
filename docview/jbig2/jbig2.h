// The JBIG2 decoder's entry (ITU-T T.88): one page from a stream in embedded
// organisation (segments without file header, the global segments in a
// byte range of their own) or a JBIG2 file in sequential organisation.
//
// Every block the decoder allocates belongs to the current DecodeScope
// (jbig2/memory.h), which the caller makes current around the call and whose
// end frees whatever the decode left behind. Data that ends early or cannot
// be decoded raises lumora::error (domain "lumora_runtime"). Decodes run one
// at a time (the current scope and the standard-table count are global).
#pragma once

#include <cstdint>

namespace jbig2 {

struct Segment;

// Decodes the page. globals may be empty; data must be longer than 9 bytes.
// With reuseGlobals 1, *globalSegments / *globalCount are segments parsed by
// an earlier call and the globals bytes are ignored; otherwise the globals
// are parsed and, on success, handed back there (the caller releases them
// with releaseGlobalSegments). On success *outBits receives the page rows in
// a block of the current scope (stride (width + 7) / 8, leftmost pixel in
// the most significant bit, 0 = black, 1 = white) and *outWidth, *outHeight
// the page size. Returns 0, or -1 with the outputs untouched.
int decodeImage(const uint8_t* globals, uint32_t globalsLength, const uint8_t* data, uint32_t dataLength,
                uint8_t reuseGlobals, Segment*** globalSegments, uint32_t* globalCount, uint8_t** outBits,
                uint32_t* outWidth, uint32_t* outHeight);

// decodeImage without reuse; returns the rows (or null) and their byte count.
uint8_t* decodeImagePacked(const uint8_t* globals, uint32_t globalsLength, const uint8_t* data,
                           uint32_t dataLength, uint32_t* outWidth, uint32_t* outHeight, uint32_t* outByteCount);

// Releases global segments handed back by decodeImage; null is ignored.
void releaseGlobalSegments(Segment** segments, uint32_t count);

// For a JBIG2 file with file header: the length of the header (13) and of
// the global segments after it. 0; -1 null file; -2 not a JBIG2 file; -3
// data runs out or a header cannot be read.
int findGlobalSegmentsEnd(const uint8_t* file, uint32_t size, uint32_t* headerLength, uint32_t* globalsLength);
// The byte range of the segments of one page. 0; -1, -2 as above; -3 no
// segment of that page; -4 the page's segments pass the end of the file.
int findPageSegments(const uint8_t* file, uint32_t size, uint32_t page, uint32_t* start, uint32_t* length);

}  // namespace jbig2
