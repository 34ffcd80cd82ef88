/*
 * Opens the decoded data of a stream object and copies it into a byte vector under a size limit.
 */
#include "engine/fonts/font_stream.h"

#include "engine/runtime/error.h"
#include "engine/store/dataio/block.h"
#include "engine/store/pdf/stream.h"

namespace lumora {
namespace fonts {

bool isStreamHandle(const pdf::ObjectHandle& h) {
  // The type test comes first, since the container is looked at only for dictionaries.
  return h.type() == pdf::kDictionary && h.value->container->isStream();
}

dataio::BlockSourceRef openStreamData(const pdf::ObjectHandle& h) {
  if (!isStreamHandle(h)) throwRuntimeError(kErrBadData);
  if (h.value->container->inMemoryData != nullptr) return pdf::Stream::openDecodedFromMemory(h);
  return pdf::Stream::openDecodedFromFile(h, false, nullptr);
}

void readStreamBytes(const pdf::ObjectHandle& h, uint32_t maxBytes, std::vector<uint8_t>* out,
                     bool truncate) {
  dataio::BlockSourceRef chain = openStreamData(h);
  uint64_t have = 0;
  for (;;) {
    dataio::BlockRef b = chain->getNextBlock();
    if (b->length == 0) break;
    uint64_t take = b->length;
    // With maxBytes 10, 8 bytes held and a block of 4, truncate takes 2 and stops; otherwise this
    // throws, and out keeps the 8 bytes already appended. The 64-bit sum cannot wrap.
    if (have + take > maxBytes) {
      if (!truncate) throwRuntimeError(kErrBadData);
      take = maxBytes - have;
    }
    out->insert(out->end(), b->data, b->data + take);
    have += take;
    // Stops as soon as the limit is met, so no further block is decoded just to be dropped.
    if (have == maxBytes && truncate) break;
  }
}

}  // namespace fonts
}  // namespace lumora
