// The operator target that writes the byte code: each operation checks the
// parser state, writes one operation into the program, runs the
// state-operation cache step for cached operations and records a checkpoint
// (the end of the last complete operation). parseRound runs one pass of the
// content parser; a pass ends after each painting, q, Q, BT, Do of a form or
// image, sh, BI and marked-content operator. Bytes not yet arrived roll the
// program back to the checkpoint and the next pass resumes there. Counted:
// the program holds one reference, every running pass one more. Engine
// mutex held; two threads take turns through the busy flag.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "engine/content/byte_code.h"
#include "engine/content/content_parser.h"
#include "engine/store/dataio/data_stream.h"

namespace lumora {
namespace content {

class ParsedContent;
struct PathCache;
struct ExtGStateRecord;

// Point count of a program above which a new path stays out of line.
constexpr uint32_t kOutOfLineThreshold = 40000;

class ByteCodeBuilder final : public ContentParser {
 public:
  enum State : int32_t { kPage = 1, kPath = 2, kClipPending = 4, kText = 8 };

  // Opens the program's content source. The program owns the first count.
  ByteCodeBuilder(AppContext* context, ParsedContent* program);
  ~ByteCodeBuilder() override;

  // One parse pass; see the class comment.
  static void parseRound(ByteCodeBuilder* builder, AppContext* context, PathCache* cache);
  void retain() { ++refCount_; }
  // Drops one count; the last destroys the builder.
  void release();
  bool finished() const { return finished_ != 0; }
  uint32_t streamMemory() const;

  int saveState() override;
  int restoreState() override;
  int concatMatrix(const Fixed m[6]) override;
  int setLineWidth(Fixed w) override;
  int setLineCap(int32_t cap) override;
  int setLineJoin(int32_t join) override;
  int setMiterLimit(Fixed m) override;
  int setDash(ValueHandle array, Fixed phase) override;
  int setRenderingIntent(ValueHandle name) override;
  int setFlatness(Fixed f) override;
  int setExtGState(ValueHandle name) override;
  int moveTo(Fixed x, Fixed y) override;
  int lineTo(Fixed x, Fixed y) override;
  int curveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) override;
  int curveToV(Fixed x2, Fixed y2, Fixed x3, Fixed y3) override;
  int curveToY(Fixed x1, Fixed y1, Fixed x3, Fixed y3) override;
  int closePath() override;
  int rectangle(Fixed x, Fixed y, Fixed w, Fixed h) override;
  int doXObject(ValueHandle name) override;
  int inlineImage(ValueHandle dictionary, dataio::DataStream* data) override;
  int paintShading(ValueHandle name) override;
  int clip(int evenOdd) override;
  int paintPath(int stroke, int fillMode) override;
  int setColorSpace(int stroke, ValueHandle name) override;
  int setDeviceColor(OperandStack* stack, int family, int stroke) override;
  int setColor(OperandStack* stack, int stroke, int n) override;
  int beginText() override;
  int endText() override;
  int setCharSpacing(Fixed v) override;
  int setWordSpacing(Fixed v) override;
  int setHorizontalScaling(Fixed factor) override;
  int setLeading(Fixed v) override;
  int setFont(Fixed size, ValueHandle name) override;
  int setTextRenderMode(int32_t mode) override;
  int setTextRise(Fixed v) override;
  int moveText(Fixed tx, Fixed ty) override;
  int moveTextSetLeading(Fixed tx, Fixed ty) override;
  int setTextMatrix(const Fixed m[6]) override;
  int nextLine() override;
  int showText(ValueHandle string) override;
  int showTextArray(ValueHandle array) override;
  int nextLineShowText(ValueHandle string) override;
  int nextLineShowTextSpaced(ValueHandle string, Fixed aw, Fixed ac) override;
  int beginMarkedContent(const pdf::Value* tag, const pdf::Value* properties) override;
  int endMarkedContent() override;

 private:
  struct Checkpoint {
    BytePosition opcode;
    BytePosition byte;
    WordPosition word;
    ObjectPosition object;
    PointPosition point;
  };

  void runPass(PathCache* cache);
  void restartFromCheckpoint();
  void rollBack();
  void requireState(int32_t mask) const;
  void recordOffset();
  void updateCheckpoint();
  void lookupStateOperation(uint32_t wordLimit);
  int writeSimple(uint8_t op);
  int writeWord(uint8_t op, Fixed v);
  int writeByte(uint8_t op, uint8_t v);
  int writeMatrixOperation(uint8_t op, const Fixed m[6]);
  int writeTextMove(uint8_t op, Fixed tx, Fixed ty);
  void writeCountedName(const pdf::Value* name);
  void writeObject(void* object);
  void startPath();
  void addBounds(Fixed x, Fixed y);
  void storePoint(Fixed x, Fixed y, int kind);
  int showTextCommon(ValueHandle string, int nextLine, bool spaced, Fixed aw, Fixed ac);

  ParsedContent* program_;
  ProgramStreams* streams_;
  dataio::DataStream* data_ = nullptr;
  int32_t state_ = kPage;
  int32_t pendingClip_ = kFillNone;
  int32_t checkpointOffset_ = 0;
  int32_t operationOffset_ = 0;
  int32_t checkpointState_ = kPage;
  int32_t checkpointClip_ = kFillNone;
  // Path bookkeeping.
  uint8_t boundsEmpty_ = 1;
  Fixed bounds_[4] = {0, 0, 0, 0};
  PointPosition pathStart_;
  uint32_t pathStartCount_ = 0;
  uint32_t pointsAtLastPaint_ = 0;
  int32_t pathStartOffset_ = 0;
  uint8_t finished_ = 0;
  uint8_t restart_ = 0;
  int32_t refCount_ = 1;
  uint8_t busy_ = 0;
  pthread_cond_t turn_;
  BytePosition beginTextOpcode_{nullptr, nullptr};
  StateOperationCache cache_;
  PathCache* pathCache_ = nullptr;
  // Set when a rollback may have left points of the current path in the
  // path cache twice; the cache is then not claimed for the path.
  uint8_t pathCacheStale_ = 0;
  Checkpoint checkpoint_;
  // ExtGState records parsed so far, newest first (program arena).
  ExtGStateRecord* extGStates_ = nullptr;
};

}  // namespace content
}  // namespace lumora
