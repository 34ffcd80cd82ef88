// h264dec [--conceal MODE] [--granularity N] [--chunk BYTES] [--info] IN.264 OUT.yuv
// Decodes IN.264 with the codec's decoder and writes each picture's visible
// area as I420 to OUT.yuv. --chunk feeds the stream in pieces of BYTES bytes
// (each piece ends a ConsumeBytes call); --info prints each picture's quality
// estimate and information line. Errors go to standard error with exit 1.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/interface/codec.h"
#include "picture_file.h"

namespace {

constexpr int32_t kOptConcealmentMode = 44;
constexpr int32_t kOptConcealmentGranularity = 45;
constexpr int32_t kOutFrameInfo = 60;
constexpr int32_t kOutQuality = 61;

int Usage() {
  fprintf(stderr,
          "usage: h264dec [--conceal MODE] [--granularity N] [--chunk BYTES] [--info] IN.264 OUT.yuv\n");
  return 1;
}

// Parses into a long first, so out keeps its earlier value, such as the -1 for an option not
// given, when the text is refused.
bool ParseInt(const char* text, long lo, long hi, int32_t* out) {
  long v = 0;
  if (!h264tool::ParseLong(text, lo, hi, &v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Takes pictures from the decoder when it signals that some are ready. The decoder is created with
// this listener, so the decoder pointer can only be filled in afterwards, and that must happen
// before the first bytes are fed.
class Writer : public TLXVC::DecoderListener {
 public:
  Writer(FILE* out, bool info) : out_(out), info_(info) {}
  TLXVC::IDecoder* decoder = nullptr;
  bool failed = false;
  int32_t pictures = 0;

  int32_t OnFrameReady() override {
    TLXVC::OutputPicture p;
    memset(&p, 0, sizeof(p));
    // One signal can stand for several pictures, so the loop runs until GetFrame has no more to
    // give.
    while (decoder->GetFrame(&p, -1) == 0) {
      // Pictures with another buffer type are neither written nor counted; continue goes on to
      // fetch the next one.
      if (p.bufferType != 0) continue;
      Write(p);
      if (info_) {
        const char* line = decoder->GetOutputInfo()->GetString(kOutFrameInfo);
        printf("frame %d quality %.4f %s\n", pictures, decoder->GetOutputInfo()->GetFloat(kOutQuality),
               line ? line : "");
      }
      ++pictures;
    }
    return 0;
  }

 private:
  void Write(const TLXVC::OutputPicture& p) {
    // A failed write is remembered and decoding goes on; main reports it once at the end.
    if (!h264tool::WriteVisibleI420(p, out_)) failed = true;
  }
  FILE* out_;
  bool info_;
};

}  // namespace

int main(int argc, char** argv) {
  // The value -1 leaves the decoder's own setting alone, and chunk 0 feeds the whole stream at
  // once.
  int32_t conceal = -1, granularity = -1, chunk = 0;
  bool info = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Checked once here so that each argv[++i] below has a value to read.
    if ((a == "--conceal" || a == "--granularity" || a == "--chunk") && i + 1 >= argc) return Usage();
    if (a == "--conceal") {
      if (!ParseInt(argv[++i], 0, 255, &conceal)) return Usage();
    } else if (a == "--granularity") {
      if (!ParseInt(argv[++i], 1, 64, &granularity)) return Usage();
    } else if (a == "--chunk") {
      if (!ParseInt(argv[++i], 1, 1 << 30, &chunk)) return Usage();
    } else if (a == "--info") {
      info = true;
    } else if (a.size() > 1 && a[0] == '-' && a.compare(0, 2, "--") == 0) {
      // Only words that begin with two dashes are refused; "-x" is taken as a file name.
      return Usage();
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) return Usage();
  FILE* in = fopen(files[0], "rb");
  if (!in) {
    fprintf(stderr, "h264dec: cannot open %s: %s\n", files[0], strerror(errno));
    return 1;
  }
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), in)) > 0) data.insert(data.end(), buf, buf + n);
  // The error flag must be read before fclose, after which the stream is no longer valid.
  const bool readError = ferror(in) != 0;
  fclose(in);
  if (readError) {
    fprintf(stderr, "h264dec: cannot read %s\n", files[0]);
    return 1;
  }
  // The output is created only after the input has been read completely, so an unreadable input
  // does not truncate an existing file.
  FILE* out = fopen(files[1], "wb");
  if (!out) {
    fprintf(stderr, "h264dec: cannot create %s: %s\n", files[1], strerror(errno));
    return 1;
  }
  Writer writer(out, info);
  TLXVC::IDecoder* decoder = TLXVC::CreateDecoder(&writer, TLXVC::kTypeDecoder, nullptr);
  if (!decoder) {
    fprintf(stderr, "h264dec: out of memory\n");
    fclose(out);
    return 1;
  }
  writer.decoder = decoder;
  if (conceal >= 0) decoder->GetOptions()->SetInt(kOptConcealmentMode, conceal);
  if (granularity >= 0) decoder->GetOptions()->SetInt(kOptConcealmentGranularity, granularity);
  // With 2500 bytes and a chunk of 1000 the calls get 1000, 1000 and 500 bytes. Empty data gives a
  // step of 1, and the loop does not run.
  const size_t piece = chunk > 0 ? static_cast<size_t>(chunk) : (data.empty() ? 1 : data.size());
  for (size_t pos = 0; pos < data.size(); pos += piece) {
    const size_t len = data.size() - pos < piece ? data.size() - pos : piece;
    decoder->ConsumeBytes(data.data() + pos, static_cast<uint32_t>(len), 0);
  }
  // Must come before the release and before fclose, since pictures that arrive during the flush
  // are still written through the writer.
  decoder->Flush();
  TLXVC::ReleaseDecoder(decoder);
  // fclose writes what is still buffered, so a full disk may show only here.
  const bool closeFailed = fclose(out) != 0;
  if (writer.failed || closeFailed) {
    fprintf(stderr, "h264dec: cannot write %s\n", files[1]);
    return 1;
  }
  // An empty input is not an error and leaves an empty output file.
  if (writer.pictures == 0 && !data.empty()) {
    fprintf(stderr, "h264dec: no picture decoded from %s\n", files[0]);
    return 1;
  }
  return 0;
}
