// The replay loop, the opcode routines and the object operations' runs.
#include "engine/content/replay.h"

#include <cstring>

#include "engine/content/byte_code_builder.h"
#include "engine/content/content_handler.h"
#include "engine/content/parsed_content.h"
#include "engine/content/path_cache.h"
#include "engine/content/path_collector.h"
#include "engine/content/stack_headroom.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/thread.h"

namespace lumora {
namespace content {

namespace {

// Replays a parsed page program against a ContentHandler. Opcodes, bytes, words, points and
// objects sit in separate streams read through one shared ReplayCursor, so a routine must consume
// exactly its own operands or later ones are misread. ParsedContent::execute sets up the cursor
// and the handler's state block, then replay runs opcodes one by one through runOne and dispatch
// into the routine table, which calls the handler. Save and text-object opcodes open a nested
// ContentView that the handler runs with the same cursor. High opcodes are back references, which
// rerun an earlier state operation from its recorded operand positions.
[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

MemoryContext& threadArena(AppContext* context) { return context->currentThread->arena; }

inline uint8_t readByte(ReplayCursor* c) { return readAt(&c->byte); }
inline int32_t readWord(ReplayCursor* c) { return readAt(&c->word); }
inline void* readObject(ReplayCursor* c) { return readAt(&c->object); }

void readMatrix(ReplayCursor* c, Fixed* m) {
  for (int i = 0; i < 6; ++i) m[i] = readWord(c);
}

// Cached routines record themselves as a new entry before reading.
void record(ReplayStep* s) {
  // A cached run already has its entry, moved to the tail by replayCachedOperation. Otherwise the
  // positions stored here lie after the opcode and before the operands, so a routine must call
  // this before its first read.
  if (s->fromCache) return;
  ReplayCursor* c = s->cursor;
  s->handler->stateBlock->add(s->opcode, c->byte, c->word, c->object);
}

// Back in the stream after the linear part of a cached cm or Tm.
void leaveCachedPart(ReplayStep* s) {
  // Marking the frame done stops replayCachedOperation from rewinding afterwards; without it the e
  // and f read from the stream would be read again by the next operation.
  if (!s->fromCache || s->frame == nullptr) return;
  ReplayCursor* c = s->cursor;
  c->byte = s->frame->byte;
  c->word = s->frame->word;
  c->object = s->frame->object;
  s->frame->done = 1;
}

void skipCountedString(BytePosition* p) {
  uint8_t n = readAt(p);
  p->advance(n);
}

// The position just past the last written opcode, asking the parser for
// more when the cursor has caught up; false when the program ends there.
bool ensureOpcode(ParsedContent* program, BytePosition at, ContentHandler* handler) {
  while (at == program->streams().opcodes.end()) {
    if (!program->parseMore(handler->pathCache())) return false;
    // A successful parseMore may add no opcode, so the loop asks again as long as a parser remains
    // and gives up once it is gone.
    if (at == program->streams().opcodes.end() && program->parser() == nullptr) return false;
  }
  return true;
}

// Re-reads the path that starts at offset in the content stream into points.
void reReadPath(ReplayCursor* c, AppContext* context, int32_t offset, HeapPathPointList* points) {
  Heap* heap = &context->heap;
  // The stream and collector are created at the first out-of-line path and kept on the cursor, so
  // later paths continue from where the last one stopped.
  if (c->collector == nullptr) {
    c->collectorStream = heap->create<dataio::SourceDataStream>(c->source->open());
    c->collector = heap->create<PathCollector>(context);
  }
  // The stream only moves forward. For an offset already passed, points stays as the caller left
  // it, and opPath has just reset it.
  if (offset < c->collectorStream->position()) return;
  c->collectorStream->advance(static_cast<uint32_t>(offset - c->collectorStream->position()));
  c->collector->collect(c->collectorStream, points, &threadArena(context));
}

void opObject(ReplayStep* s) {
  // Text shows and marked content arrive this way: their operands are in the operation object, and
  // only its pointer comes from a stream.
  static_cast<ObjectOperation*>(readObject(s->cursor))->execute(s->handler, s->cursor);
}

void opSave(ReplayStep* s) {
  ContentView view{s->view->program, s->cursor->opcode, BytePosition{nullptr, nullptr}, 0, s->view, 1};
  s->handler->runNested(&view, s->cursor);
}

void opRestore(ReplayStep* s) {
  BytePosition at = s->cursor->opcode;
  ContentView* v = s->view;
  // The position just after this opcode becomes the end of the current view. While a view has
  // closesWithParent set, its parent is closed at the same place, so a restore inside a text
  // object also ends the level around it. A flagged view without a parent is bad data.
  v->closeAt(at);
  while (v->closesWithParent) {
    if (v->parent == nullptr) bad();
    v = v->parent;
    v->closeAt(at);
  }
}

void opEndMarked(ReplayStep* s) { s->handler->endMarkedContent(); }

// cm and Tm: a..d from the (possibly cached) operation, e and f from the
// current stream position.
Matrix readMatrixOperation(ReplayStep* s) {
  record(s);
  Fixed m[6];
  for (int i = 0; i < 4; ++i) m[i] = readWord(s->cursor);
  // The order matters: a to d come from the recorded position, e and f from the stream after the
  // back reference. Two matrices that differ only in translation can thus share one entry.
  leaveCachedPart(s);
  m[4] = readWord(s->cursor);
  m[5] = readWord(s->cursor);
  return Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
}

void opConcat(ReplayStep* s) { s->handler->concatMatrix(readMatrixOperation(s)); }
void opTextMatrix(ReplayStep* s) { s->handler->setTextMatrix(readMatrixOperation(s)); }

void opLineWidth(ReplayStep* s) { record(s); s->handler->setLineWidth(readWord(s->cursor)); }
void opLineCap(ReplayStep* s) { record(s); s->handler->setLineCap(readByte(s->cursor)); }
void opLineJoin(ReplayStep* s) { record(s); s->handler->setLineJoin(readByte(s->cursor)); }
void opMiterLimit(ReplayStep* s) { record(s); s->handler->setMiterLimit(readWord(s->cursor)); }
void opFlatness(ReplayStep* s) { record(s); s->handler->setFlatness(readWord(s->cursor)); }

void opDash(ReplayStep* s) {
  record(s);
  Fixed phase = readWord(s->cursor);
  int32_t count = readWord(s->cursor);
  // Checked before the cast to unsigned, where -1 would become 4294967295 elements. The array lies
  // in the thread arena under runOne's mark, so it lasts only for this operation.
  if (count < 0) bad();
  Fixed* values = static_cast<Fixed*>(
      threadArena(s->context).allocate(checkedMulSize(static_cast<uint32_t>(count), sizeof(Fixed)).value));
  for (int32_t i = 0; i < count; ++i) values[i] = readWord(s->cursor);
  s->handler->setDash(values, count, phase);
}

void opExtGState(ReplayStep* s) {
  record(s);
  s->handler->applyExtGState(readObject(s->cursor));
}

void opPath(ReplayStep* s) {
  checkContentHeadroom(s->context);
  ReplayCursor* c = s->cursor;
  // Bit 31 says that four bounds words follow; the top byte holds the flags, with clip in its bits
  // 0-1 and fill in bits 2-3; the low 24 bits are a point count or a short offset. For 0x84000005
  // the bounds follow, fill is 1, clip is 0 and n is 5.
  uint32_t word = static_cast<uint32_t>(readWord(c));
  Fixed bounds[4];
  if (word & 0x80000000u) {
    // Keeps the position of the bounds, not their values. A later path without bit 31 reads the
    // same four words through a copy, leaving the cursor's own word position alone.
    c->lastBounds = c->word;
    for (Fixed& b : bounds) b = readWord(c);
  } else {
    WordPosition p = c->lastBounds;
    for (Fixed& b : bounds) b = readAt(&p);
  }
  uint32_t f = word >> 24;
  int stroke = (f & kPathStroke) ? 1 : 0;
  int fill = static_cast<int>((f >> 2) & 3);
  int clip = static_cast<int>(f & 3);
  uint32_t n = word & 0xFFFFFFu;
  int visible = s->handler->checkPathBounds(bounds, stroke);
  PointPosition first{nullptr, nullptr};
  PointPosition end{nullptr, nullptr};
  if (f & kPathOutOfLine) {
    // A long offset is read even when the path is then skipped, since the word stream must stay in
    // step.
    int32_t offset = (f & kPathLongOffset) ? readWord(c) : static_cast<int32_t>(n);
    PathCache* cache = s->handler->pathCache();
    // An invisible path is still collected when it clips, because it changes what later painting
    // may touch. Otherwise the costly reread is skipped and both positions stay null.
    if ((visible || clip != kFillNone) && cache != nullptr) {
      if (cache->identifier != offset) {
        cache->reset();
        reReadPath(c, s->context, offset, &cache->points);
        // Set only after the read has succeeded, so an exception cannot leave the cache claiming
        // points it does not hold.
        cache->identifier = offset;
      }
      first = cache->points.begin();
      end = cache->points.end();
    }
  } else {
    // The running total is checked before the cursor moves: with 10 points in the stream and 8
    // consumed, a path of 3 gives 11 and is refused. Invisible paths consume their points too.
    uint32_t total = checkedAddSize(c->pointsConsumed, n).value;
    if (total > s->view->program->streams().points.size()) bad();
    c->pointsConsumed = total;
    first = c->point;
    c->point.advance(static_cast<ptrdiff_t>(n));
    end = c->point;
  }
  s->handler->paintPath(c, visible, first, end, stroke, fill, clip);
}

void opNothing(ReplayStep*) {}

void opForm(ReplayStep* s) {
  ReplayCursor* c = s->cursor;
  // The name comes from the byte stream and the ten numbers from the word stream. The operation is
  // not recorded, so no back reference can name it.
  char* name = ByteCode::readCountedString(&c->byte, &threadArena(s->context));
  Fixed m[6];
  readMatrix(c, m);
  FixedRect box;
  box.x0 = readWord(c);
  box.y0 = readWord(c);
  box.x1 = readWord(c);
  box.y1 = readWord(c);
  s->handler->drawFormXObject(name, Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}, box);
}

void opImage(ReplayStep* s) {
  record(s);
  s->handler->paintImageXObject(ByteCode::readCountedString(&s->cursor->byte, &threadArena(s->context)));
}

void opShading(ReplayStep* s) {
  record(s);
  s->handler->paintShading(ByteCode::readCountedString(&s->cursor->byte, &threadArena(s->context)));
}

void opIntent(ReplayStep* s) { record(s); s->handler->setRenderingIntent(readByte(s->cursor)); }

void opColorSpace(ReplayStep* s) {
  record(s);
  ReplayCursor* c = s->cursor;
  int stroke = readByte(c);
  BytePosition name = c->byte;
  s->handler->setColorSpace(kSpaceNamed, stroke, name);
  // The handler was given only the position of the name, so the cursor still has to step over the
  // length byte and the characters: 4 bytes for a name of 3.
  skipCountedString(&c->byte);
}

void opDeviceColor(ReplayStep* s) {
  record(s);
  ReplayCursor* c = s->cursor;
  // The three device colour opcodes must stay consecutive, as their distance from kOpGray is both
  // the family and the index into kCount. The second one gives family 1 and 3 components.
  int family = s->opcode - kOpGray;
  static const int kCount[3] = {1, 3, 4};
  int stroke = readByte(c);
  WordPosition components = c->word;
  s->handler->setColorSpace(family, stroke, BytePosition{nullptr, nullptr});
  s->handler->setColor(stroke, kCount[family], components, BytePosition{nullptr, nullptr});
  c->word.advance(kCount[family]);
}

void opColor(ReplayStep* s) {
  record(s);
  ReplayCursor* c = s->cursor;
  // Bit 0 selects the stroke colour and bit 1 says that a pattern name precedes the count byte.
  // Flags of 3 thus mean a stroke colour with a pattern.
  uint8_t flags = readByte(c);
  BytePosition pattern{nullptr, nullptr};
  if (flags & 2) {
    pattern = c->byte;
    skipCountedString(&c->byte);
  }
  int32_t count = readByte(c);
  WordPosition components = c->word;
  s->handler->setColor(flags & 1, count, components, pattern);
  c->word.advance(count);
}

void opBeginText(ReplayStep* s) {
  ReplayCursor* c = s->cursor;
  ParsedContent* program = s->view->program;
  ContentView view{program, c->opcode, BytePosition{nullptr, nullptr}, 1, s->view, 1};
  // Looks ahead with a copy of the position, parsing more as needed, until an end-text or restore
  // opcode is in the stream. The cursor itself stays at the start of the text object.
  BytePosition scan = c->opcode;
  bool found = false;
  while (ensureOpcode(program, scan, s->handler)) {
    uint8_t op = *scan.p;
    if (op == kOpRestore || op == kOpEndText) {
      found = true;
      break;
    }
    scan.advance(1);
  }
  // Closing the view at its own start makes it empty, so the handler still gets its runTextObject
  // call but has nothing to replay.
  if (!found) view.closeAt(view.start);
  s->handler->runTextObject(&view, c, s->opcode == kOpBeginTextTransparent);
  // A text object that never ends replays nothing, nor anything after it.
  if (!found) c->opcode = program->streams().opcodes.end();
}

void opEndText(ReplayStep* s) { s->view->closeAt(s->cursor->opcode); }

void opCharSpacing(ReplayStep* s) { record(s); s->handler->setCharSpacing(readWord(s->cursor)); }
void opWordSpacing(ReplayStep* s) { record(s); s->handler->setWordSpacing(readWord(s->cursor)); }
void opScaling(ReplayStep* s) { record(s); s->handler->setHorizontalScaling(readWord(s->cursor)); }
void opLeading(ReplayStep* s) { record(s); s->handler->setLeading(readWord(s->cursor)); }

void opFont(ReplayStep* s) {
  record(s);
  char* name = ByteCode::readCountedString(&s->cursor->byte, &threadArena(s->context));
  Fixed size = readWord(s->cursor);
  s->handler->setFont(size, name);
}

void opRenderMode(ReplayStep* s) { record(s); s->handler->setTextRenderMode(readByte(s->cursor)); }
void opRise(ReplayStep* s) { record(s); s->handler->setTextRise(readWord(s->cursor)); }

void opMoveText(ReplayStep* s) {
  record(s);
  Fixed tx = readWord(s->cursor);
  Fixed ty = readWord(s->cursor);
  s->handler->moveTextLine(tx, ty, s->opcode == kOpMoveTextLeading);
}

void opNextLine(ReplayStep* s) { s->handler->nextLine(); }

typedef void (*OpcodeRoutine)(ReplayStep*);

// Indexed directly by opcode, so the order must match the opcode numbering. A new opcode needs its
// routine at the same index; one missing at the end would leave a null pointer to be called.
const OpcodeRoutine kRoutines[kOpFirstBackReference] = {
    opObject,     opSave,        opRestore,     opEndMarked,   opConcat,      opLineWidth,
    opLineCap,    opLineJoin,    opMiterLimit,  opDash,        opFlatness,    opExtGState,
    opPath,       opNothing,     opForm,        opImage,       opShading,     opIntent,
    opColorSpace, opDeviceColor, opDeviceColor, opDeviceColor, opColor,       opBeginText,
    opBeginText,  opEndText,     opCharSpacing, opWordSpacing, opScaling,     opLeading,
    opFont,       opRenderMode,  opRise,        opMoveText,    opMoveText,    opTextMatrix,
    opNextLine,
};

void dispatch(ReplayStep* s) {
  if (s->opcode >= kOpFirstBackReference) {
    replayCachedOperation(s);
  } else {
    kRoutines[s->opcode](s);
  }
}

// One opcode at the cursor in its own arena scope, then the work budget.
void runOne(ContentView* view, ContentHandler* handler, ReplayCursor* cursor, int32_t cost) {
  // The opcode is consumed first, so a view opened by its routine starts at the following one.
  uint8_t op = readAt(&cursor->opcode);
  AppContext* context = cursor->context;
  {
    ArenaMark mark(threadArena(context));
    // Gets the opcode as stored: for a cached operation that is the back reference, not the
    // operation it stands for.
    handler->beforeOperation(op);
    ReplayStep step{op, 0, nullptr, context, view, handler, cursor};
    dispatch(&step);
  }
  context->yieldPoint(cost);
}

// Sets cursor->view for a loop and puts the previous one back.
struct ViewScope {
  ReplayCursor* cursor;
  ContentView* saved;
  ViewScope(ReplayCursor* c, ContentView* v) : cursor(c), saved(c->view) { c->view = v; }
  ~ViewScope() { cursor->view = saved; }
};

// Puts the handler's previous state-operation mirror back.
struct BlockScope {
  ContentHandler* handler;
  GraphicsStateBlock* saved;
  ~BlockScope() { handler->stateBlock = saved; }
};

}  // namespace

void replayCachedOperation(ReplayStep* s) {
  GraphicsStateBlock* block = s->handler->stateBlock;
  // The distance from the first back reference is the entry's slot: first + 2 names slot 2.
  uint8_t e = static_cast<uint8_t>(s->opcode - kOpFirstBackReference);
  // Only the builder writes programs, but a reference past the filled
  // entries must not read unset positions.
  if (e >= block->count) bad();
  // Only the entry's place in the order changes; its slot number stays valid for the reads below.
  block->moveToTail(e);
  ReplayCursor* c = s->cursor;
  // The stream positions are saved before the cursor is pointed at the recorded operands, and the
  // destructor puts them back on exceptions too. Point positions are left out because no routine
  // that records itself reads points.
  CacheReplayFrame frame{0, s->opcode, c->byte, c->word, c->object};
  struct Restore {
    ReplayStep* s;
    CacheReplayFrame* f;
    ~Restore() {
      if (!f->done) {
        s->cursor->byte = f->byte;
        s->cursor->word = f->word;
        s->cursor->object = f->object;
      }
      s->opcode = f->savedOpcode;
      s->fromCache = 0;
      s->frame = nullptr;
    }
  } restore{s, &frame};
  s->fromCache = 1;
  s->frame = &frame;
  // The routine sees the recorded opcode, which opMoveText and opDeviceColor need to tell their
  // variants apart.
  s->opcode = block->opcode[e];
  c->byte = block->bytePosition[e];
  c->word = block->wordPosition[e];
  c->object = block->objectPosition[e];
  ArenaMark mark(threadArena(s->context));
  kRoutines[s->opcode](s);
}

void ParsedContent::replay(ContentView* view, ContentHandler* handler, ReplayCursor* cursor) {
  ViewScope scope(cursor, view);
  for (;;) {
    if (view->atEnd(cursor->opcode)) return;
    if (cursor->opcode == streams_.opcodes.end()) {
      PathCache* cache = handler->pathCache();
      // parseMore can consume content without writing an opcode; while the parser lives on, the
      // loop simply tries again.
      if (parser_ != nullptr) parseMore(cache);
      if (cursor->opcode == streams_.opcodes.end()) {
        if (parser_ != nullptr) continue;
        BytePosition end = streams_.opcodes.end();
        // The program is finished, so every nested level still open, such as a save without a
        // restore, ends here and the enclosing loops stop as well. The outermost view has no
        // parent and is left alone; its loop reaches the end by itself.
        for (ContentView* v = view; v != nullptr && v->parent != nullptr; v = v->parent) v->closeAt(end);
        return;
      }
    }
    runOne(view, handler, cursor, 500);
  }
}

void ContentHandler::replayTextBlock(ContentView* view, ContentHandler* handler, ReplayCursor* cursor) {
  ViewScope scope(cursor, view);
  ParsedContent* program = view->program;
  for (;;) {
    if (view->atEnd(cursor->opcode)) return;
    // Unlike ParsedContent::replay, this loop never asks the parser for more. It relies on
    // opBeginText having parsed up to the first end-text or restore opcode.
    if (cursor->opcode == program->streams().opcodes.end()) return;
    runOne(view, handler, cursor, 100);
  }
}

void ParsedContent::execute(ContentHandler* handler) {
  MemoryContext& arena = threadArena(context_);
  ArenaMark mark(arena);
  auto* block = arena.create<GraphicsStateBlock>();
  // Declared after the arena mark and so destroyed before it: the handler has its previous block
  // back by the time the memory of this one is released.
  BlockScope blockScope{handler, handler->stateBlock};
  handler->stateBlock = block;
  auto* cursor = arena.create<ReplayCursor>();
  cursor->point = streams_.points.begin();
  cursor->opcode = streams_.opcodes.begin();
  cursor->byte = streams_.bytes.begin();
  cursor->word = streams_.words.begin();
  cursor->object = streams_.objects.begin();
  cursor->lastBounds = streams_.words.begin();
  cursor->source = source_;
  cursor->context = context_;
  replay(&mainView_, handler, cursor);
  // A stored error is thrown only now, after the operations in the program have been replayed, so
  // the content before the failure still reaches the handler.
  if (storedError_ != nullptr) throw error(*storedError_);
}

void ParsedContent::executeGuarded(ContentHandler* handler) {
  try {
    execute(handler);
  } catch (const error& e) {
    // An error with code 0 in this domain counts as a normal end of the run; all others are passed
    // on unchanged. The null test must come before strcmp.
    if (e.code == 0 && e.domain != nullptr && std::strcmp(e.domain, "TextExtract") == 0) return;
    throw;
  }
}

void TextShowOperation::execute(ContentHandler* handler, ReplayCursor*) {
  if (nextLine) handler->nextLine();
  // The show record belongs to the operation, so the handler can write into it on each replay;
  // RenderingHandler stores the text position after the show there.
  handler->showText(bytes, length, &show);
}

void SpacedTextShowOperation::execute(ContentHandler* handler, ReplayCursor*) {
  // Both spacings go straight to the handler and are not recorded in the state block, so no back
  // reference can name them.
  handler->setWordSpacing(wordSpacing);
  handler->setCharSpacing(charSpacing);
  handler->nextLine();
  handler->showText(bytes, length, &show);
}

void TextArrayShowOperation::execute(ContentHandler* handler, ReplayCursor*) {
  handler->showTextArray(elements, count, &show);
}

void MarkedContentOperation::execute(ContentHandler* handler, ReplayCursor*) {
  // Only opens the marked content; its end is an opcode of its own, run by opEndMarked.
  handler->beginMarkedContent(hasMCID, isFigure, mcid, structParents, document, optionalContentName);
}

}  // namespace content
}  // namespace lumora
