// Decoded data of the streams that font dictionaries point at (font
// files, CMaps, CIDToGIDMap), read from memory or the file.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/store/dataio/source.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace fonts {

bool isStreamHandle(const pdf::ObjectHandle& h);
// The decode chain of a stream: from its in-memory data when it has some,
// else from the file. Runtime error 2 when h is not a stream.
dataio::BlockSourceRef openStreamData(const pdf::ObjectHandle& h);
// Appends the decoded bytes to out; past maxBytes runtime error 2, or (with
// truncate) the first maxBytes are kept.
void readStreamBytes(const pdf::ObjectHandle& h, uint32_t maxBytes, std::vector<uint8_t>* out,
                     bool truncate = false);

}  // namespace fonts
}  // namespace lumora
