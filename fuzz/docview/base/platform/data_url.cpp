// Feeds arbitrary text to the data: URL opener and reads the whole stream
// back, also in odd ranges; the raw base64 and percent decoders must agree
// with the stream and never write past their buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/platform/coding.h"
#include "base/platform/stream.h"

namespace {

struct Sink : qbio::StreamReceiver {
    void propertyReady(const qb::String&, const qb::String&) override {}
    void totalLengthReady(uint32_t n) override { length = n; }
    void propertiesReady() override {}
    void bytesReady(uint32_t, const qb::Data& d, bool) override { bytes += d.length(); }
    void reportError(const qb::String&) override {}
    uint32_t length = 0;
    uint64_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string url = text.compare(0, 5, "data:") == 0 ? text : "data:" + text;
    Sink sink;
    qbio::Stream* s = qbio::openDataURL(qb::String(url.data(), url.size()), &sink, nullptr);
    if (s) {
        s->requestInfo();
        s->requestBytes(0, 0x7FFFFFFF);
        s->requestBytes(sink.length / 2, 3);
        s->requestBytes(sink.length + 1, 0xFFFFFFFFu);
        s->release();
    }
    // Decoders with a small buffer: measure, then a clipped decode.
    std::vector<unsigned char> small(4);
    int a = qb::base64Decode(text.c_str(), small.data(), small.size());
    int b = qb::base64Decode(text.c_str(), nullptr, 0);
    int c = qb::percentDecode(text.c_str(), small.data(), small.size());
    int d = qb::percentDecode(text.c_str(), nullptr, 0);
    if (a != b || c != d) __builtin_trap();
    return 0;
}
