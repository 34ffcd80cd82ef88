/*
 * Turns the operators of a content stream into the opcodes, operands, objects and path points of a
 * ParsedContent program. A method that writes an opcode appends the operands and then moves the
 * checkpoint behind them. parseRound admits one thread at a time to runPass, which on an error
 * erases whatever lies past the checkpoint and either lets a later pass read on from there or ends
 * the program. State operations also go through cache_, which turns a repeat into a back
 * reference, while path points gather until paintPath writes the path's word.
 */
#include "engine/content/byte_code_builder.h"

#include "engine/content/inline_image.h"

#include <cstring>

#include "engine/content/ext_gstate.h"
#include "engine/content/inline_dict.h"
#include "engine/content/object_operations.h"
#include "engine/content/parsed_content.h"
#include "engine/content/path_cache.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace content {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// Code 0 together with the domain text tells a wait for data from a real failure; runPass retries
// after the first and ends the program after the second.
bool isDataWait(const error& e) {
  return e.code == 0 && e.domain != nullptr && std::strcmp(e.domain, kDataWaitDomain) == 0;
}

bool nameIs(const pdf::Value* v, const char* text) {
  return v != nullptr && v->type == pdf::kName &&
         v->bytes->length == static_cast<int32_t>(std::strlen(text)) &&
         std::memcmp(v->bytes->bytes, text, v->bytes->length) == 0;
}

const char* nameText(const pdf::Value* v) { return reinterpret_cast<const char*>(v->bytes->bytes); }

// Adds through unsigned values, because overflow of a signed sum is undefined in C++; here it
// wraps.
Fixed wrappingSum(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Compares count elements from a with those from b; false when a runs into
// the end of its list first.
template <typename It>
bool equalRun(It a, It b, It aEnd, uint32_t count) {
  // No operand length is kept with a cache entry, so the run from a may reach into operands of
  // later operations. Equality still holds: operands have a fixed size for their opcode or carry
  // their own count, so count equal elements mean equal operands.
  for (uint32_t i = 0; i < count; ++i) {
    if (a == aEnd) return false;
    if (std::memcmp(a.p, b.p, sizeof(*a.p)) != 0) return false;
    a.advance(1);
    b.advance(1);
  }
  return true;
}

template <typename It>
uint32_t distance(const It& from, const It& to) {
  return static_cast<uint32_t>(from.distanceTo(to));
}

}  // namespace

ByteCodeBuilder::ByteCodeBuilder(AppContext* context, ParsedContent* program)
    : ContentParser(context), program_(program), streams_(&program->streams()) {
  Heap* heap = &context->heap;
  data_ = heap->create<dataio::SourceDataStream>(program->source()->open());
  // The checkpoint starts at the current stream ends, so a failure in the first operator rolls
  // back to what was found here.
  checkpoint_ = Checkpoint{streams_->opcodes.end(), streams_->bytes.end(), streams_->words.end(),
                           streams_->objects.end(), streams_->points.end()};
  pathStart_ = streams_->points.end();
  if (pthread_cond_init(&turn_, nullptr) != 0) {
    // The destructor does not run for a constructor that throws, so the stream is freed by hand.
    heap->deleteObject(data_);
    throwRuntimeError(kErrEnvironment);
  }
}

ByteCodeBuilder::~ByteCodeBuilder() {
  pthread_cond_destroy(&turn_);
  context_->heap.deleteObject(data_);
}

// The last reference deletes the builder, so a caller must not touch it after giving up its own.
void ByteCodeBuilder::release() {
  if (--refCount_ == 0) context_->heap.deleteObject(this);
}

uint32_t ByteCodeBuilder::streamMemory() const { return 6228; }

// Waits for its turn, then runs one pass unless another thread has finished the program meanwhile.
// The engine mutex must be held on entry, since the wait gives it up and takes it back.
void ByteCodeBuilder::parseRound(ByteCodeBuilder* b, AppContext* context, PathCache* cache) {
  if (b->finished_) return;
  // This reference keeps the builder alive while the wait has the mutex released.
  b->retain();
  struct Turn {
    ByteCodeBuilder* b;
    bool taken = false;
    // Runs on return and on throw. The turn is handed back only if it was taken, and the reference
    // goes last, because release may delete the builder together with turn_.
    ~Turn() {
      if (taken) {
        b->busy_ = 0;
        pthread_cond_signal(&b->turn_);
      }
      b->release();
    }
  } turn{b};
  while (b->busy_) {
    // Other threads run during the wait and may set currentThread, so this thread's record is put
    // back after waking.
    ThreadRecord* me = context->currentThread;
    throwIfPthreadError(pthread_cond_wait(&b->turn_, &context->engineMutex));
    context->currentThread = me;
  }
  b->busy_ = 1;
  turn.taken = true;
  if (!b->finished_) b->runPass(cache);
}

// Parses with an operand stack in the thread's arena until run() returns or throws. A result of 1
// finishes the program; after another result finished_ stays clear and a later round reads on from
// the same stream.
void ByteCodeBuilder::runPass(PathCache* cache) {
  if (restart_) restartFromCheckpoint();
  int64_t t0 = 0;
  if (program_->cacheEntry != nullptr) {
    program_->grown = 1;
    t0 = clockTicks(&context_->clock);
  }
  MemoryContext* arena = &context_->currentThread->arena;
  ArenaMark mark(*arena);
  OperandStack stack(context_, arena);
  PathCache* previous = pathCache_;
  pathCache_ = cache;
  attach(data_, &stack);
  // Declared after stack and mark and so destroyed before them: the parser lets go of the operand
  // stack before the arena is rewound, also when a data wait is thrown on.
  struct Restore {
    ByteCodeBuilder* b;
    PathCache* previous;
    int64_t t0;
    ~Restore() {
      b->pathCache_ = previous;
      b->attach(b->data_, nullptr);
      if (b->program_->cacheEntry != nullptr)
        b->program_->cacheEntry->loadTime += clockTicks(&b->context_->clock) - t0;
    }
  } restore{this, previous, t0};
  try {
    if (run() == 1) {
      finished_ = 1;
      program_->mainView()->closeAt(streams_->opcodes.end());
    }
  } catch (const error& e) {
    // Rolling back first leaves only complete operations in the streams for both outcomes. A data
    // wait goes to the caller and the next pass resumes at the checkpoint; another error is kept
    // in the program, and finished_ stops further passes.
    rollBack();
    if (isDataWait(e)) {
      restart_ = 1;
      throw;
    }
    finished_ = 1;
    program_->storeError(e);
  }
}

// Opens the source anew and skips to the checkpoint, since the old stream has read past it. data_
// and restart_ change only after advance succeeds; if it throws, the old stream stays owned and
// the next pass tries again. The path's box needs no rewind, as points read twice already lie
// inside it.
void ByteCodeBuilder::restartFromCheckpoint() {
  state_ = checkpointState_;
  pendingClip_ = checkpointClip_;
  Heap* heap = &context_->heap;
  dataio::DataStream* fresh = heap->create<dataio::SourceDataStream>(program_->source()->open());
  try {
    fresh->advance(static_cast<uint32_t>(checkpointOffset_));
  } catch (...) {
    heap->deleteObject(fresh);
    throw;
  }
  heap->deleteObject(data_);
  data_ = fresh;
  restart_ = 0;
}

void ByteCodeBuilder::rollBack() {
  eraseToEnd(&streams_->opcodes, checkpoint_.opcode);
  eraseToEnd(&streams_->bytes, checkpoint_.byte);
  eraseToEnd(&streams_->words, checkpoint_.word);
  eraseToEnd(&streams_->objects, checkpoint_.object);
  // Points of path operators read after the checkpoint are read again on
  // the next pass; so are the points a path cache received.
  eraseToEnd(&streams_->points, checkpoint_.point);
  // The cache may hold points that are about to be read again, so it now stands for no path, and
  // paintPath leaves it unnamed until startPath has emptied it.
  if (pathCache_ != nullptr) pathCache_->identifier = -1;
  pathCacheStale_ = 1;
}

// state_ holds one of the bits kPage, kPath, kClipPending and kText, and mask lists the states in
// which the operator is accepted. The error raised otherwise ends the program in runPass.
void ByteCodeBuilder::requireState(int32_t mask) const {
  if ((state_ & mask) == 0) bad();
}

// Path construction operators do not call this. At startPath the value therefore still belongs to
// the last operator that recorded one, and that is the offset an out-of-line path stores.
void ByteCodeBuilder::recordOffset() { operationOffset_ = data_->position(); }

// Call this only when an operation is completely written, because rollBack keeps everything before
// it. State and pending clip are saved along with the stream ends, so a restart resumes with
// matching values.
void ByteCodeBuilder::updateCheckpoint() {
  checkpoint_.opcode = streams_->opcodes.end();
  checkpoint_.byte = streams_->bytes.end();
  checkpoint_.word = streams_->words.end();
  checkpoint_.object = streams_->objects.end();
  checkpoint_.point = streams_->points.end();
  checkpointOffset_ = data_->position();
  checkpointState_ = state_;
  checkpointClip_ = pendingClip_;
}

// The operation just written starts at the checkpoint. wordLimit bounds the
// words compared and erased (the linear part of cm and Tm).
void ByteCodeBuilder::lookupStateOperation(uint32_t wordLimit) {
  uint8_t op = *checkpoint_.opcode.p;
  uint32_t nb = distance(checkpoint_.byte, streams_->bytes.end());
  uint32_t nw = distance(checkpoint_.word, streams_->words.end());
  if (nw > wordLimit) nw = wordLimit;
  uint32_t no = distance(checkpoint_.object, streams_->objects.end());
  for (int32_t i = 0; i < cache_.count; ++i) {
    if (cache_.opcode[i] != op) continue;
    if (!equalRun(cache_.bytePosition[i], checkpoint_.byte, streams_->bytes.end(), nb)) continue;
    if (!equalRun(cache_.wordPosition[i], checkpoint_.word, streams_->words.end(), nw)) continue;
    if (!equalRun(cache_.objectPosition[i], checkpoint_.object, streams_->objects.end(), no)) continue;
    // A reused entry counts as new and is recycled later. The reader has to do the same, or its
    // indices drift from the writer's.
    cache_.moveToTail(static_cast<uint8_t>(i));
    *checkpoint_.opcode.p = static_cast<uint8_t>(kOpFirstBackReference + i);
    // The opcode was rewritten in place, so its operands can go. For a matrix nw is 4 and the
    // translation stays: a second cm with 2 0 0 2 30 40 leaves the back reference and the words 30
    // and 40.
    eraseToEnd(&streams_->bytes, checkpoint_.byte);
    WordPosition last = checkpoint_.word;
    last.advance(static_cast<ptrdiff_t>(nw));
    streams_->words.eraseRange(checkpoint_.word, last);
    eraseToEnd(&streams_->objects, checkpoint_.object);
    return;
  }
  cache_.add(op, checkpoint_.byte, checkpoint_.word, checkpoint_.object);
}

// Opcodes written here have no operands, so a back reference would save nothing and the cache is
// left out.
int ByteCodeBuilder::writeSimple(uint8_t op) {
  streams_->opcodes.push(op);
  updateCheckpoint();
  return 1;
}

int ByteCodeBuilder::writeWord(uint8_t op, Fixed v) {
  recordOffset();
  streams_->opcodes.push(op);
  streams_->words.push(v);
  // The limit ~0u lets all words of the operation take part.
  lookupStateOperation(~0u);
  updateCheckpoint();
  return 1;
}

int ByteCodeBuilder::writeByte(uint8_t op, uint8_t v) {
  recordOffset();
  streams_->opcodes.push(op);
  streams_->bytes.push(v);
  lookupStateOperation(~0u);
  updateCheckpoint();
  return 1;
}

// All six words are written before the cache step, which compares and
// erases only a..d: a failure can then never leave a cache entry behind
// that the reader would not see.
int ByteCodeBuilder::writeMatrixOperation(uint8_t op, const Fixed m[6]) {
  recordOffset();
  streams_->opcodes.push(op);
  for (int i = 0; i < 6; ++i) streams_->words.push(m[i]);
  lookupStateOperation(4);
  updateCheckpoint();
  return 1;
}

int ByteCodeBuilder::writeTextMove(uint8_t op, Fixed tx, Fixed ty) {
  recordOffset();
  streams_->opcodes.push(op);
  streams_->words.push(tx);
  streams_->words.push(ty);
  lookupStateOperation(~0u);
  updateCheckpoint();
  return 1;
}

void ByteCodeBuilder::writeCountedName(const pdf::Value* name) {
  ByteCode::writeCountedString(streams_, name->bytes);
}

void ByteCodeBuilder::writeObject(void* object) { streams_->objects.push(object); }

int ByteCodeBuilder::saveState() {
  requireState(kPage | kPath | kClipPending);
  recordOffset();
  writeSimple(kOpSave);
  return 0;
}

int ByteCodeBuilder::restoreState() {
  requireState(kPage | kPath);
  recordOffset();
  writeSimple(kOpRestore);
  return 0;
}

int ByteCodeBuilder::concatMatrix(const Fixed m[6]) {
  requireState(kPage | kPath | kText);
  return writeMatrixOperation(kOpConcat, m);
}

int ByteCodeBuilder::setLineWidth(Fixed w) {
  requireState(kPage | kPath | kText);
  return writeWord(kOpLineWidth, w);
}

int ByteCodeBuilder::setLineCap(int32_t cap) {
  requireState(kPage | kPath | kText);
  return writeByte(kOpLineCap, static_cast<uint8_t>(cap));
}

int ByteCodeBuilder::setLineJoin(int32_t join) {
  requireState(kPage | kPath | kText);
  return writeByte(kOpLineJoin, static_cast<uint8_t>(join));
}

int ByteCodeBuilder::setMiterLimit(Fixed m) {
  requireState(kPage | kPath | kText);
  return writeWord(kOpMiterLimit, m);
}

int ByteCodeBuilder::setDash(ValueHandle array, Fixed phase) {
  recordOffset();
  pdf::ValueList& e = array.value->container->elements;
  uint32_t n = e.size();
  streams_->opcodes.push(kOpDash);
  streams_->words.push(phase);
  streams_->words.push(static_cast<int32_t>(n));
  int64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    Fixed v = pdf::ObjectHandle::fixedValue(e.at(i));
    // A bad array is refused with part of the operation already pushed; rollBack removes that
    // part. An array with entries needs a positive sum, while an empty one is written as phase and
    // count 0. The sum has 64 bits so that long arrays cannot overflow it.
    if (v < 0) bad();
    sum += v;
    streams_->words.push(v);
  }
  if (n > 0 && sum == 0) bad();
  lookupStateOperation(~0u);
  updateCheckpoint();
  return 1;
}

int ByteCodeBuilder::setRenderingIntent(ValueHandle name) {
  const pdf::Value* v = name.value;
  // RelativeColorimetric and names not listed here both keep the value 1.
  uint8_t intent = 1;
  if (nameIs(v, "AbsoluteColorimetric")) intent = 3;
  else if (nameIs(v, "Saturation")) intent = 2;
  else if (nameIs(v, "Perceptual")) intent = 0;
  return writeByte(kOpIntent, intent);
}

int ByteCodeBuilder::setFlatness(Fixed f) { return writeWord(kOpFlatness, f); }

// Each named ExtGState is parsed once per program; later uses share its record.
int ByteCodeBuilder::setExtGState(ValueHandle name) {
  requireState(kPage | kPath | kText);
  const char* text = nameText(name.value);
  ExtGStateRecord* record = extGStates_;
  while (record != nullptr && std::strcmp(record->name, text) != 0) record = record->next;
  // The record is linked only after parse has returned, so a lookup that fails or waits for data
  // leaves no half-filled record for the next use of the name.
  if (record == nullptr) {
    const OptionalDictionary& resources = program_->source()->resources();
    pdf::DictionaryHandle dict = pdf::ResourceLookup::getRequiredDictionary(
        resources.engaged() ? &*resources : nullptr, "ExtGState", text);
    MemoryContext* arena = program_->arena();
    record = arena->create<ExtGStateRecord>();
    ExtGStateRecord::parse(record, arena, text, dict);
    record->next = extGStates_;
    extGStates_ = record;
  }
  recordOffset();
  streams_->opcodes.push(kOpExtGState);
  // A repeated name yields the same record, which lets the cache match it by comparing pointers.
  writeObject(record);
  lookupStateOperation(~0u);
  updateCheckpoint();
  return 1;
}

// Begins a path and drops points stored since the last painted one. The number of points already
// kept decides where this path's points go for its whole length: below kOutOfLineThreshold into
// the program, otherwise into the path cache alone.
void ByteCodeBuilder::startPath() {
  eraseToEnd(&streams_->points, pathStart_);
  pathStartOffset_ = operationOffset_;
  boundsEmpty_ = 1;
  bounds_[0] = bounds_[1] = bounds_[2] = bounds_[3] = 0;
  pathStart_ = streams_->points.end();
  pathStartCount_ = streams_->points.size();
  if (pathCache_ != nullptr) pathCache_->reset();
  pathCacheStale_ = 0;
  state_ = kPath;
}

void ByteCodeBuilder::addBounds(Fixed x, Fixed y) {
  // The first point opens a box 4 units (4/65536) wide and high, so a path along one axis still
  // has an area. A line from (0, 0) to (10, 0) gives left 0, bottom 0, right 10 and top 4/65536.
  if (boundsEmpty_) {
    bounds_[0] = x;
    bounds_[1] = y;
    bounds_[2] = wrappingSum(x, 4);
    bounds_[3] = wrappingSum(y, 4);
    boundsEmpty_ = 0;
    return;
  }
  if (x < bounds_[0]) bounds_[0] = x;
  if (y < bounds_[1]) bounds_[1] = y;
  if (x > bounds_[2]) bounds_[2] = x;
  if (y > bounds_[3]) bounds_[3] = y;
}

void ByteCodeBuilder::storePoint(Fixed x, Fixed y, int kind) {
  if (pathStartCount_ < kOutOfLineThreshold) {
    streams_->points.appendPoint(x, y, kind);
  } else if (pathCache_ != nullptr) {
    pathCache_->points.appendPoint(x, y, kind);
  }
}

int ByteCodeBuilder::moveTo(Fixed x, Fixed y) {
  requireState(kPage | kPath | kClipPending);
  if (state_ != kPath) startPath();
  addBounds(x, y);
  storePoint(x, y, kPointMove);
  return 1;
}

int ByteCodeBuilder::lineTo(Fixed x, Fixed y) {
  requireState(kPage | kPath);
  addBounds(x, y);
  storePoint(x, y, kPointLine);
  return 1;
}

int ByteCodeBuilder::curveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  requireState(kPath | kClipPending);
  // Control points count towards the box. A Bézier curve lies within the hull of its points, so
  // the box may be larger than the curve but does not cut it off.
  addBounds(x1, y1);
  addBounds(x2, y2);
  addBounds(x3, y3);
  storePoint(x1, y1, kPointCurve);
  storePoint(x2, y2, kPointCurve);
  storePoint(x3, y3, kPointCurve);
  return 1;
}

int ByteCodeBuilder::curveToV(Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  requireState(kPath | kClipPending);
  addBounds(x2, y2);
  addBounds(x3, y3);
  // The first control point is the current point, so it is read back from whichever list receives
  // this path; the test has to agree with the one in storePoint.
  if (pathStartCount_ < kOutOfLineThreshold) {
    PackedPoint last = streams_->points.lastPoint();
    storePoint(PathPoint::x(last), PathPoint::y(last), kPointCurve);
  } else if (pathCache_ != nullptr) {
    PackedPoint last = pathCache_->points.lastPoint();
    storePoint(PathPoint::x(last), PathPoint::y(last), kPointCurve);
  }
  storePoint(x2, y2, kPointCurve);
  storePoint(x3, y3, kPointCurve);
  return 1;
}

int ByteCodeBuilder::curveToY(Fixed x1, Fixed y1, Fixed x3, Fixed y3) {
  requireState(kPath | kClipPending);
  addBounds(x1, y1);
  addBounds(x3, y3);
  storePoint(x1, y1, kPointCurve);
  // The end point doubles as the second control point and is stored twice, which keeps three
  // points per curve as in curveTo.
  storePoint(x3, y3, kPointCurve);
  storePoint(x3, y3, kPointCurve);
  return 1;
}

int ByteCodeBuilder::closePath() {
  requireState(kPage | kPath | kClipPending);
  // The zeros only fill the close mark. They bypass addBounds, which would stretch the box to the
  // origin.
  storePoint(0, 0, kPointClose);
  return 1;
}

int ByteCodeBuilder::rectangle(Fixed x, Fixed y, Fixed w, Fixed h) {
  requireState(kPage | kPath | kClipPending);
  if (state_ != kPath) startPath();
  Fixed x1 = wrappingSum(x, w);
  Fixed y1 = wrappingSum(y, h);
  // Adding all four corners makes negative sizes work: for 10 10 -5 20, x1 is 5 and the box runs
  // in x from 5 to 10 (plus 4/65536).
  addBounds(x, y);
  addBounds(x1, y);
  addBounds(x1, y1);
  addBounds(x, y1);
  storePoint(x, y, kPointMove);
  storePoint(x1, y, kPointLine);
  storePoint(x1, y1, kPointLine);
  storePoint(x, y1, kPointLine);
  storePoint(0, 0, kPointClose);
  return 1;
}

int ByteCodeBuilder::clip(int evenOdd) {
  requireState(kPage | kPath);
  // Nothing is written yet. The rule waits in pendingClip_ until paintPath puts it into the path
  // word and clears it.
  pendingClip_ = evenOdd ? kFillEvenOdd : kFillNonZero;
  state_ = kClipPending;
  return 1;
}

int ByteCodeBuilder::paintPath(int stroke, int fillMode) {
  requireState(kPage | kPath | kClipPending);
  recordOffset();
  // In the top byte, bits 0 and 1 hold the clip rule and bits 2 and 3 the fill rule, with the
  // stroke and layout flags above them. The low 24 bits hold the point count or, out of line, the
  // content offset. Words follow in the order path word, bounds, long offset.
  uint32_t flags = static_cast<uint32_t>(pendingClip_) | static_cast<uint32_t>(fillMode) << 2 |
                   (stroke ? kPathStroke : 0u);
  if (pathStartCount_ < kOutOfLineThreshold) {
    uint32_t n = streams_->points.size() - pathStartCount_;
    // A larger count would spill into the flag byte.
    if (n >= (1u << 24)) throwRuntimeError(kErrUnsupported);
    ++streams_->paintedPaths;
    streams_->opcodes.push(kOpPath);
    streams_->words.push(static_cast<int32_t>(n | (flags | kPathBounds) << 24));
    ByteCode::writeBounds(streams_, bounds_[0], bounds_[1], bounds_[2], bounds_[3]);
    updateCheckpoint();
    pointsAtLastPaint_ = streams_->points.size();
    // This path's points are in the program, so the cache must not be taken for them.
    if (pathCache_ != nullptr) pathCache_->identifier = -1;
  } else {
    int32_t k = streams_->paintedPaths++;
    flags |= kPathOutOfLine;
    // An out-of-line path whose index divides by ten gets its own bounds record; the others widen
    // the last one, which then covers a group. After 23 in-line paths, paths 23 to 29 (counted
    // from 0) widen the record of path 22 and path 30 starts a new one. Path 0 writes a record in
    // either branch, so lastBoundsPosition is set before it is used.
    if (k % 10 == 0) flags |= kPathBounds;
    int32_t offset = pathStartOffset_;
    // Offsets from 0xFFFFFF up take a word of their own and leave 0 in the path word. The unsigned
    // comparison sends a negative offset there too.
    bool longOffset = static_cast<uint32_t>(offset) >= 0xFFFFFFu;
    if (longOffset) flags |= kPathLongOffset;
    streams_->opcodes.push(kOpPath);
    streams_->words.push(static_cast<int32_t>(flags << 24 | (longOffset ? 0u : static_cast<uint32_t>(offset))));
    if (flags & kPathBounds) {
      ByteCode::writeBounds(streams_, bounds_[0], bounds_[1], bounds_[2], bounds_[3]);
    } else {
      // Widens the earlier record where it lies in the word stream. The comparison uses
      // lastBounds, which holds untruncated values; the patch truncates the first two words as
      // writeBounds does.
      Fixed* lb = streams_->lastBounds;
      if (bounds_[0] < lb[0]) lb[0] = bounds_[0];
      if (bounds_[1] < lb[1]) lb[1] = bounds_[1];
      if (bounds_[2] > lb[2]) lb[2] = bounds_[2];
      if (bounds_[3] > lb[3]) lb[3] = bounds_[3];
      WordPosition p = streams_->lastBoundsPosition;
      *p.p = PathPoint::truncate(lb[0]);
      p.advance(1);
      *p.p = PathPoint::truncate(lb[1]);
      p.advance(1);
      *p.p = lb[2];
      p.advance(1);
      *p.p = lb[3];
    }
    if (longOffset) streams_->words.push(offset);
    updateCheckpoint();
    pointsAtLastPaint_ = streams_->points.size();
    // Naming the cache by the offset in the path word ties its points to this path. After a
    // rollback in mid-path it may lack or repeat points, so it stays unnamed.
    if (pathCache_ != nullptr && !pathCacheStale_) pathCache_->identifier = offset;
  }
  pathStart_ = streams_->points.end();
  pendingClip_ = kFillNone;
  state_ = kPage;
  // The checkpoint taken in the branches above still holds the old state and clip. This one saves
  // kPage and no clip; without it a restart would carry the clip over to the next path.
  updateCheckpoint();
  return 0;
}

// An image is written as its name alone and can become a back reference. A form takes its name,
// six matrix words and four BBox words and bypasses the cache. For another subtype nothing is
// written.
int ByteCodeBuilder::doXObject(ValueHandle name) {
  requireState(kPage | kPath);
  recordOffset();
  const OptionalDictionary& resources = program_->source()->resources();
  pdf::DictionaryHandle xobject = pdf::ResourceLookup::getRequiredDictionary(
      resources.engaged() ? &*resources : nullptr, "XObject", nameText(name.value));
  pdf::NameHandle subtype = pdf::Dictionary::getRequiredName(xobject, "Subtype");
  if (subtype.nameEquals("Image")) {
    streams_->opcodes.push(kOpImage);
    writeCountedName(name.value);
    lookupStateOperation(~0u);
    updateCheckpoint();
    return 0;
  }
  if (!subtype.nameEquals("Form")) return 1;
  streams_->opcodes.push(kOpForm);
  writeCountedName(name.value);
  pdf::ObjectHandle matrix = pdf::Dictionary::get(xobject, "Matrix");
  if (matrix.isNull()) {
    const Fixed identity[6] = {kFixedOne, 0, 0, kFixedOne, 0, 0};
    for (Fixed v : identity) streams_->words.push(v);
  } else {
    if (matrix.type() != pdf::kArray) bad();
    // If reading an element throws, the opcode, the name and some words are already pushed;
    // rollBack takes them out again.
    for (uint32_t i = 0; i < 6; ++i) {
      pdf::ObjectHandle e = pdf::Array::get(matrix, i);
      streams_->words.push(pdf::ObjectHandle::fixedValue(e.value));
    }
  }
  pdf::ArrayHandle bbox = pdf::Dictionary::getRequiredArray(xobject, "BBox");
  for (uint32_t i = 0; i < 4; ++i) {
    pdf::ObjectHandle e = pdf::Array::get(bbox, i);
    streams_->words.push(pdf::ObjectHandle::fixedValue(e.value));
  }
  updateCheckpoint();
  return 0;
}

// Inline images are not built by this build yet.
int ByteCodeBuilder::inlineImage(ValueHandle dictionary, dataio::DataStream* data) {
  recordOffset();
  MemoryContext* arena = program_->arena();
  auto* image = arena->create<InlineImage>(context(), dictionary.value, data, program_->source()->resources(), arena);
  // One stray byte after the data is tolerated, then white space and EI.
  int c = data->peekByte();
  // An E is left in place because it may begin EI. At the end of the data c is negative and must
  // not index the class table. With "x EI" the x goes here, the space in the loop below.
  if (c >= 0 && (dataio::kCharClass[c] & dataio::kClassWhite) == 0 && c != 'E') data->consume(1);
  for (c = data->peekByte(); c >= 0 && (dataio::kCharClass[c] & dataio::kClassWhite) != 0; c = data->peekByte()) {
    data->consume(1);
  }
  // With fewer than two bytes left, count is below 2 and the operator fails before anything is
  // pushed.
  const dataio::Window w = data->peekContiguous(2);
  if (w.count < 2 || w.ptr[0] != 'E' || w.ptr[1] != 'I') bad();
  data->consume(2);
  streams_->opcodes.push(kOpObject);
  // The stream holds void pointers, so the cast to the base class comes first: casting back to
  // ObjectOperation then gives the right address whatever the derived layout.
  writeObject(static_cast<ObjectOperation*>(image));
  updateCheckpoint();
  return 0;
}

int ByteCodeBuilder::paintShading(ValueHandle name) {
  recordOffset();
  streams_->opcodes.push(kOpShading);
  writeCountedName(name.value);
  lookupStateOperation(~0u);
  updateCheckpoint();
  return 0;
}

int ByteCodeBuilder::setColorSpace(int stroke, ValueHandle name) {
  requireState(kPage | kPath | kText);
  recordOffset();
  streams_->opcodes.push(kOpColorSpace);
  streams_->bytes.push(static_cast<uint8_t>(stroke ? 1 : 0));
  writeCountedName(name.value);
  lookupStateOperation(~0u);
  updateCheckpoint();
  return 1;
}

int ByteCodeBuilder::setDeviceColor(OperandStack* stack, int family, int stroke) {
  recordOffset();
  // family indexes this table and is added to kOpGray, so it must be 0, 1 or 2 for gray, RGB and
  // CMYK.
  static const int kComponents[3] = {1, 3, 4};
  int n = kComponents[family];
  Fixed v[4];
  // The last operand is on top, so the array fills from its end: 0.1 0.2 0.3 puts 0.3 into v[2]
  // first.
  for (int i = n - 1; i >= 0; --i) v[i] = stack->popFixed();
  streams_->opcodes.push(static_cast<uint8_t>(kOpGray + family));
  streams_->bytes.push(static_cast<uint8_t>(stroke ? 1 : 0));
  for (int i = 0; i < n; ++i) streams_->words.push(v[i]);
  lookupStateOperation(~0u);
  updateCheckpoint();
  return 1;
}

int ByteCodeBuilder::setColor(OperandStack* stack, int stroke, int withName) {
  recordOffset();
  uint8_t flags = static_cast<uint8_t>(stroke ? 1 : 0);
  const pdf::Value* pattern = nullptr;
  uint32_t count = stack->count();
  // A name on top is taken as the pattern and sets flag 2. The loop below then counts numbers
  // downwards and stops at an operand of another type. For 0.5 /P1 as fill colour, count and n are
  // both 1, and the bytes are 2, the counted name and 1, with 0.5 as the only word.
  if (withName && count > 0 && stack->top()->type == pdf::kName) {
    pattern = stack->top();
    flags |= 2;
    --count;
  }
  uint32_t n = 0;
  while (n < count) {
    int32_t t = stack->at(count - 1 - n)->type;
    if (t != pdf::kInteger && t != pdf::kReal && t != pdf::kTextReal && t != pdf::kClampedInteger) break;
    ++n;
  }
  // The component count has to fit one byte.
  if (n >= 256) throwRuntimeError(kErrOverflow);
  streams_->opcodes.push(kOpColor);
  streams_->bytes.push(flags);
  if (pattern != nullptr) writeCountedName(pattern);
  streams_->bytes.push(static_cast<uint8_t>(n));
  for (uint32_t i = count - n; i < count; ++i) {
    const pdf::Value* v = stack->at(i);
    // A kReal already holds a Fixed in i, a textual number is converted, and integers are scaled,
    // the clamped kind being read through its pointer.
    Fixed f = v->type == pdf::kReal       ? v->i
              : v->type == pdf::kTextReal ? pdf::ObjectHandle::fixedValue(v)
                                          : OperandStack::integerToFixed(v->type == pdf::kInteger ? v->i : *v->clamped);
    streams_->words.push(f);
  }
  lookupStateOperation(~0u);
  updateCheckpoint();
  // The operands were read in place and pattern points to one of them, so the stack is emptied
  // only now.
  stack->clear();
  return 1;
}

int ByteCodeBuilder::beginText() {
  requireState(kPage | kPath);
  recordOffset();
  state_ = kText;
  streams_->opcodes.push(kOpBeginText);
  // end() lies one past the opcode just pushed, so a step back finds it. The test guards that
  // step, as nothing precedes the start of the first segment. endText clears the kept position.
  BytePosition p = streams_->opcodes.end();
  if (p.p == p.seg->begin && p.seg->prev == nullptr) bad();
  p.advance(-1);
  beginTextOpcode_ = p;
  updateCheckpoint();
  return 0;
}

int ByteCodeBuilder::endText() {
  requireState(kText);
  recordOffset();
  state_ = kPage;
  beginTextOpcode_ = BytePosition{nullptr, nullptr};
  writeSimple(kOpEndText);
  return 1;
}

// PDF allows text state to be set outside a text object, so these setters call no requireState.
int ByteCodeBuilder::setCharSpacing(Fixed v) { return writeWord(kOpCharSpacing, v); }
int ByteCodeBuilder::setWordSpacing(Fixed v) { return writeWord(kOpWordSpacing, v); }
int ByteCodeBuilder::setHorizontalScaling(Fixed f) { return writeWord(kOpHorizontalScaling, f); }
int ByteCodeBuilder::setLeading(Fixed v) { return writeWord(kOpLeading, v); }
int ByteCodeBuilder::setTextRise(Fixed v) { return writeWord(kOpRise, v); }

int ByteCodeBuilder::setFont(Fixed size, ValueHandle name) {
  recordOffset();
  streams_->opcodes.push(kOpFont);
  writeCountedName(name.value);
  streams_->words.push(size);
  // Name and size lie in different streams and both are compared, so the same font at another size
  // becomes an entry of its own.
  lookupStateOperation(~0u);
  updateCheckpoint();
  return 1;
}

int ByteCodeBuilder::setTextRenderMode(int32_t mode) {
  // The cast turns a negative mode into a large number, so one comparison refuses both ends of the
  // range.
  if (static_cast<uint32_t>(mode) > 7) bad();
  return writeByte(kOpRenderMode, static_cast<uint8_t>(mode));
}

int ByteCodeBuilder::moveText(Fixed tx, Fixed ty) {
  requireState(kText);
  return writeTextMove(kOpMoveText, tx, ty);
}

int ByteCodeBuilder::moveTextSetLeading(Fixed tx, Fixed ty) {
  requireState(kText);
  return writeTextMove(kOpMoveTextLeading, tx, ty);
}

int ByteCodeBuilder::setTextMatrix(const Fixed m[6]) {
  requireState(kText);
  return writeMatrixOperation(kOpTextMatrix, m);
}

int ByteCodeBuilder::nextLine() {
  requireState(kText);
  recordOffset();
  return writeSimple(kOpNextLine);
}

// Builds the operation in the program's arena and copies the string there, so that it does not
// depend on the operand's memory. Shows are stored as objects and take no part in the state cache.
int ByteCodeBuilder::showTextCommon(ValueHandle string, int nextLine, bool spaced, Fixed aw, Fixed ac) {
  requireState(kText);
  recordOffset();
  MemoryContext* arena = program_->arena();
  const pdf::ByteRecord* s = string.value->bytes;
  TextShowOperation* op;
  if (spaced) {
    auto* sp = arena->create<SpacedTextShowOperation>();
    sp->wordSpacing = aw;
    sp->charSpacing = ac;
    op = sp;
  } else {
    op = arena->create<TextShowOperation>();
  }
  int32_t len = s->length < 0 ? 0 : s->length;
  // The extra byte keeps the request above zero for an empty string; length does not count it.
  op->bytes = static_cast<uint8_t*>(arena->allocate(static_cast<size_t>(len) + 1));
  std::memcpy(op->bytes, s->bytes, static_cast<size_t>(len));
  op->length = len;
  op->nextLine = static_cast<uint8_t>(nextLine);
  streams_->opcodes.push(kOpObject);
  writeObject(static_cast<ObjectOperation*>(op));
  updateCheckpoint();
  return 1;
}

int ByteCodeBuilder::showText(ValueHandle s) { return showTextCommon(s, 0, false, 0, 0); }
int ByteCodeBuilder::nextLineShowText(ValueHandle s) { return showTextCommon(s, 1, false, 0, 0); }
int ByteCodeBuilder::nextLineShowTextSpaced(ValueHandle s, Fixed aw, Fixed ac) {
  return showTextCommon(s, 1, true, aw, ac);
}

int ByteCodeBuilder::showTextArray(ValueHandle array) {
  requireState(kText);
  recordOffset();
  MemoryContext* arena = program_->arena();
  pdf::ValueList& e = array.value->container->elements;
  uint32_t n = e.size();
  auto* op = arena->create<TextArrayShowOperation>();
  op->count = static_cast<int32_t>(n);
  op->elements = static_cast<TextArrayElement**>(
      arena->allocate(checkedMulSize(n, sizeof(TextArrayElement*)).value));
  for (uint32_t i = 0; i < n; ++i) {
    const pdf::Value* v = e.at(i);
    auto* el = static_cast<TextArrayElement*>(arena->allocate(sizeof(TextArrayElement)));
    if (v->type == pdf::kString) {
      int32_t len = v->bytes->length < 0 ? 0 : v->bytes->length;
      pdf::ByteRecord* r = pdf::ByteRecord::allocate(arena, static_cast<uint32_t>(len));
      r->length = len;
      r->hexFlag = v->bytes->hexFlag;
      std::memcpy(r->bytes, v->bytes->bytes, static_cast<size_t>(len));
      el->type = pdf::kString;
      // The element gets its own copy of the string, while numbers of the three accepted kinds all
      // become kReal with a Fixed value. An element of another type fails the whole operator.
      el->string = r;
    } else if (v->type == pdf::kInteger || v->type == pdf::kReal || v->type == pdf::kTextReal) {
      el->type = pdf::kReal;
      el->number = pdf::ObjectHandle::fixedValue(v);
    } else {
      bad();
    }
    op->elements[i] = el;
  }
  // The operation enters the stream only with all its elements filled; an error in the loop leaves
  // it in the arena with nothing referring to it.
  streams_->opcodes.push(kOpObject);
  writeObject(static_cast<ObjectOperation*>(op));
  updateCheckpoint();
  return 1;
}

int ByteCodeBuilder::beginMarkedContent(const pdf::Value* tag, const pdf::Value* properties) {
  recordOffset();
  MemoryContext* arena = program_->arena();
  auto* op = arena->create<MarkedContentOperation>();
  op->isFigure = nameIs(tag, "Figure") ? 1 : 0;
  const pdf::ObjectHandle& owner = program_->source()->streamObject();
  if (properties != nullptr) {
    if (properties->type == pdf::kName) {
      const OptionalDictionary& resources = program_->source()->resources();
      pdf::Optional<pdf::DictionaryHandle> found = pdf::ResourceLookup::getOptionalDictionary(
          resources.engaged() ? &*resources : nullptr, "Properties", nameText(properties));
      if (found.engaged()) {
        // Under the tag OC the name of the property list itself is kept; under other tags its MCID
        // is what counts.
        if (tag == nullptr || !nameIs(tag, "OC")) {
          pdf::ObjectHandle mcid = pdf::Dictionary::get(*found, "MCID");
          if (mcid.type() == pdf::kInteger) {
            op->hasMCID = 1;
            op->mcid = mcid.value->i;
            // An MCID from a named list needs StructParents on the stream's own dictionary, and
            // its absence is an error here.
            if (owner.type() != pdf::kDictionary) bad();
            op->structParents = pdf::Dictionary::getRequiredInteger(owner, "StructParents");
            op->document = found->document;
          }
        } else if (properties->bytes->length > 0) {
          size_t len = static_cast<size_t>(properties->bytes->length);
          op->optionalContentName = static_cast<char*>(arena->allocate(len + 1));
          std::memcpy(op->optionalContentName, properties->bytes->bytes, len);
          op->optionalContentName[len] = 0;
        }
      }
    } else if (properties->type == pdf::kDictionary) {
      const pdf::Value* mcid = InlineImageDict::findKey(properties, "MCID", nullptr);
      if (mcid != nullptr && mcid->type == pdf::kInteger) {
        op->hasMCID = 1;
        op->mcid = mcid->i;
        pdf::ObjectHandle sp;
        if (owner.type() == pdf::kDictionary) sp = pdf::Dictionary::get(owner, "StructParents");
        // For a dictionary written in the content, missing StructParents only drops the MCID and
        // the sequence goes on without one. A value that is present but not an integer is still
        // refused.
        if (sp.isNull()) {
          op->hasMCID = 0;
        } else {
          if (sp.type() != pdf::kInteger) bad();
          op->structParents = sp.value->i;
        }
        const OptionalDictionary& defaults = program_->source()->defaultResources();
        if (defaults.engaged()) op->document = defaults->document;
      }
    } else {
      bad();
    }
  }
  // The operation is written even if no properties were found, so that a later kOpEndMarked has a
  // beginning to close.
  streams_->opcodes.push(kOpObject);
  writeObject(static_cast<ObjectOperation*>(op));
  updateCheckpoint();
  return 0;
}

int ByteCodeBuilder::endMarkedContent() {
  recordOffset();
  writeSimple(kOpEndMarked);
  return 0;
}

}  // namespace content
}  // namespace lumora
