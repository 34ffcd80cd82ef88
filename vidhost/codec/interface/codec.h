// Public face of the TLXVC H.264 codec: factories, the encoder, decoder and
// option interfaces, the listener interfaces the host implements, the error
// codes, the log sink and the aligned allocation used for picture memory.
// Every object is used from one thread at a time; the codec starts no threads.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace TLXVC {

// Error codes: 0 is success, failures are negative.
enum : int32_t {
  kOk = 0,
  kErrNothing = -2,       // no NAL unit or picture pending, no start code
  kErrBitstream = -4,     // malformed bitstream
  kErrArgument = -6,      // null pointer or missing object
  kErrNoMemory = -8,      // allocation failed
  kErrUnknownOption = -9, // unknown option key or entry type
  kErrNotHandled = -10,   // listener default; unsupported stream feature
  kErrFile = -11,         // stream parser input file unreadable
  kErrDupFrameNum = -13,  // two short-term references with one frame_num
};

// Codec types passed to the factories.
enum : int32_t { kTypeStreamParser = 1, kTypeEncoder = 2, kTypeDecoder = 3 };

constexpr uint32_t kFourccI420 = 0x30323449;

struct InputPicture {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int32_t width;
  int32_t height;
  int32_t stride;
  int64_t timeMs;
  uint32_t fourcc;
};

// A decoded or reconstructed picture. `data` starts the luma area, which lies
// above and left of the visible picture by the crop margins; the chroma rows
// follow the luma area (stride * height bytes after data), Cb in the left half
// and Cr in the right half of each row. Valid until the next call into the
// object that filled it.
struct OutputPicture {
  int32_t bufferType;
  uint8_t* data;
  int32_t frameId;
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t cropLeft;
  int32_t cropTop;
  int32_t cropRight;
  int32_t cropBottom;
  uint32_t layerInfo;
};

// One coded NAL unit with its four-byte start code; owned by the encoder.
struct NalRecord {
  const uint8_t* data;
  int32_t length;
};

// Log callback: (level, indent, format, arguments); the result is ignored.
// Levels: <= 1 error, 2 warning, 3 information, >= 4 debug.
typedef int64_t (*LogCallback)(int32_t level, int32_t indent, const char* format, va_list args);

struct LogSink {
  int32_t maxLevel;
  int32_t indent;
  LogCallback callback;
};

// Writes "[ERR]: " / "[WRN]: " / "[inf]: " / "[dbg]: ", indent spaces and the
// message with a newline to standard output.
int64_t DefaultLogCallback(int32_t level, int32_t indent, const char* format, va_list args);
// Stores callback (or the default printer when null); -6 for a null sink.
int32_t SetLogCallback(LogSink* sink, LogCallback callback);
// Calls the sink's callback when level <= maxLevel; -6 for a null sink or format.
int32_t Log(const LogSink* sink, int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Memory for planes and row buffers. The context argument is ignored.
// AlignedAlloc: zeroed, 64-byte aligned; the distance to the system block is
// kept in the byte before the returned address. -8 and *out = null on failure.
int32_t AlignedAlloc(void* context, void** out, int32_t size);
int32_t AlignedFree(void* context, void** cursor);
int32_t PlainAlloc(void* context, void** out, int32_t size);
int32_t PlainFree(void* context, void** cursor);

class IOptions {
 public:
  virtual ~IOptions() = default;
  virtual int32_t IsValid(int32_t id) const = 0;
  virtual int32_t GetBool(int32_t id) const = 0;
  virtual int32_t SetBool(int32_t id, int32_t value) = 0;
  virtual int32_t GetInt(int32_t id) const = 0;
  virtual int32_t SetInt(int32_t id, int32_t value) = 0;
  virtual float GetFloat(int32_t id) const = 0;
  virtual int32_t SetFloat(int32_t id, float value) = 0;
  virtual const char* GetString(int32_t id) const = 0;
  virtual int32_t SetString(int32_t id, const char* text) = 0;
  virtual int32_t GetArraySize(int32_t id) const = 0;
  virtual int32_t SetArraySize(int32_t id, int32_t size) = 0;
  virtual int32_t GetArrayElement(int32_t id, int32_t index) const = 0;
  virtual int32_t SetArrayElement(int32_t id, int32_t index, int32_t value) = 0;
  virtual const char* ToString() = 0;
  virtual int32_t ParseString(const char* text, char* errorText, int32_t errorSize) = 0;
  virtual int32_t SetFromTokens(char** tokens, int32_t count, char* errorText, int32_t errorSize) = 0;
};

// Implemented by the host. Each default answers -10 (not handled): the
// encoder then drains its own output so nothing accumulates.
class EncoderListener {
 public:
  virtual ~EncoderListener() = default;
  virtual int32_t OnNalReady() { return kErrNotHandled; }
  virtual int32_t OnFrameReady() { return kErrNotHandled; }
  virtual int32_t OnInfoText(int32_t frameCount, const char* text) {
    (void)frameCount;
    (void)text;
    return kErrNotHandled;
  }
};

// Implemented by the host. OnFrameReady is called inside ConsumeBytes, Flush
// and ConcealNextFrame whenever a picture is ready; the host may pull it with
// GetFrame from inside the call. -10 makes the decoder drop the pictures.
class DecoderListener {
 public:
  virtual ~DecoderListener() = default;
  virtual int32_t OnFrameReady() { return kErrNotHandled; }
  virtual int32_t OnEvent() { return 0; }
};

class IEncoder {
 public:
  virtual ~IEncoder() = default;
  virtual IOptions* GetOptions() = 0;
  virtual int32_t Init() = 0;
  virtual int32_t Uninit() = 0;
  virtual int32_t FlushFrames() = 0;
  virtual int32_t AddFrame(const InputPicture* picture) = 0;
  virtual int32_t GetFrame(OutputPicture* out) = 0;
  virtual int32_t GetNalu(NalRecord* out) = 0;
  virtual IOptions* GetOutputInfo() = 0;
};

class IDecoder {
 public:
  virtual ~IDecoder() = default;
  virtual IOptions* GetOptions() = 0;
  // Appends Annex B bytes and decodes every complete NAL unit; a nonzero
  // endOfFrame also decodes the last, unterminated one. Always 0.
  virtual int32_t ConsumeBytes(const uint8_t* data, uint32_t length, int32_t endOfFrame) = 0;
  // Decodes what is pending and outputs every held picture. Always 0.
  virtual int32_t Flush() = 0;
  // Next picture in output order: -6 null record, -2 none pending, 0.
  virtual int32_t GetFrame(OutputPicture* out, int64_t timeMs) = 0;
  virtual void Reserved() = 0;
  // Inserts the picture following the last one as missing (concealed when
  // "CONCEALMENT_MODE" is set).
  virtual int32_t ConcealNextFrame() = 0;
  virtual IOptions* GetOutputInfo() = 0;
};

class StreamParser;
class Stabilizer;

// Factories: objects are created with new and destroyed only by the matching
// Release function (null is ignored). A wrong type gives null.
IEncoder* CreateEncoder(EncoderListener* listener, int32_t type, LogCallback log);
IDecoder* CreateDecoder(DecoderListener* listener, int32_t type, LogCallback log);
StreamParser* CreateType1(int32_t type);
Stabilizer* CreateStabilizer();
void ReleaseEncoder(IEncoder* encoder);
void ReleaseDecoder(IDecoder* decoder);
void ReleaseType1(StreamParser* parser);
void ReleaseStabilizer(Stabilizer* stabilizer);

}  // namespace TLXVC
