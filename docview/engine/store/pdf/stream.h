// Decoded data of stream objects: the raw bytes in the file (or in memory)
// with the chain of decode filters named by Filter and DecodeParms.
#pragma once

#include "engine/store/dataio/source.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace pdf {

namespace Stream {

// Head of the decode chain of a stream handle; the caller owns the chain.
// Runtime error 2 for a stream without data or with a bad Length, Filter or
// DecodeParms; 5 for a filter name that cannot be decoded.
dataio::BlockSourceRef openDecoded(const ObjectHandle& stream, bool abbreviations, void* extra);
dataio::BlockSourceRef openDecodedFromFile(const ObjectHandle& stream, bool abbreviations,
                                           void* extra);
dataio::BlockSourceRef openDecodedFromMemory(const ObjectHandle& stream);
// Raw (undecoded) bytes of a stream in the file as a block source.
dataio::BlockSourceRef openRaw(const ObjectHandle& stream);

}  // namespace Stream

}  // namespace pdf
}  // namespace lumora
