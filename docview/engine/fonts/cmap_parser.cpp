/*
 * Fills a CMap from CMap program text: the lexer pushes literals on operands_ and calls a static
 * handler for each keyword of trie(). A begin operator takes the entry count off the stack; the
 * matching end operator turns the operands gathered since then into CMapTables calls on the CMap's
 * root. Dictionary and resource operators only drop operands to keep the stack in step. Handlers
 * return 1 to go on and raise kErrBadData for malformed operands.
 */
#include "engine/fonts/cmap_parser.h"

#include <cstring>

#include "engine/fonts/builtin_cmaps.h"
#include "engine/fonts/cmap.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace text {

namespace {

CMapParser* self(content::KeywordLexer* lexer) { return static_cast<CMapParser*>(lexer); }

const pdf::Value* expectString(const pdf::Value* v) {
  if (v == nullptr || v->type != pdf::kString) throwRuntimeError(kErrBadData);
  return v;
}

uint32_t bigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// The base is built before the members, so the reader and the stack can be attached only in the
// body. operands_ takes the address of scratch_, which is therefore declared first.
CMapParser::CMapParser(AppContext* context, dataio::BlockSourceRef source, CMap* cmap)
    : KeywordLexer(context, trie()),
      scratch_(context, 4096, 1024),
      reader_(static_cast<dataio::BlockSourceRef&&>(source)),
      operands_(context, &scratch_),
      cmap_(cmap) {
  attach(&reader_, &operands_);
}

// Nested usecmap parses come back through here, so the headroom check also bounds a chain of them.
void CMapParser::parse() {
  context_->checkStackHeadroom();
  run();
}

// The bytes 41 and 00 41 both give 0x41; only the length tells these codes apart. Five or more
// bytes would not fit the 32-bit code.
uint32_t CMapParser::codeFromString(const pdf::Value* v, int* length) {
  expectString(v);
  int n = v->bytes->length;
  if (n > 4) throwRuntimeError(kErrBadData);
  *length = n;
  return bigEndian(v->bytes->bytes, n);
}

// With unequal lengths only the leading bytes count: low 00 and high 01 FF give n = 1, lo = 0x00
// and hi = 0x01.
void CMapParser::codeRangeFromStrings(const pdf::Value* low, const pdf::Value* high,
                                      uint32_t* lo, uint32_t* hi, int* length) {
  expectString(low);
  expectString(high);
  int n = low->bytes->length < high->bytes->length ? low->bytes->length : high->bytes->length;
  if (n > 4) throwRuntimeError(kErrBadData);
  *length = n;
  *lo = bigEndian(low->bytes->bytes, n);
  *hi = bigEndian(high->bytes->bytes, n);
}

int CMapParser::opNothing(content::KeywordLexer*) { return 1; }

int CMapParser::opClear(content::KeywordLexer* lexer) {
  lexer->stack()->clear();
  return 1;
}

int CMapParser::opDef(content::KeywordLexer* lexer) {
  content::OperandStack* s = lexer->stack();
  if (s->count() > 1) {
    // Copied because top() points into the stack and the drop gives up that slot; key is then the
    // operand below.
    pdf::Value value = *s->top();
    s->drop();
    const pdf::Value* key = s->top();
    if (key->type == pdf::kName && key->bytes->length == 5 &&
        std::memcmp(key->bytes->bytes, "WMode", 5) == 0) {
      if (value.type != pdf::kInteger) throwRuntimeError(kErrBadData);
      self(lexer)->cmap_->wmode = value.i == 1 ? 1 : 0;
    }
  }
  s->clear();
  return 1;
}

// Serves operators whose result is never pushed. In "/CIDSystemInfo 3 dict dup begin", dict drops
// the 3 and dup drops the name, so the phrase leaves nothing behind.
int CMapParser::opPopOne(content::KeywordLexer* lexer) {
  if (lexer->stack()->count() < 1) throwRuntimeError(kErrBadData);
  lexer->stack()->drop();
  return 1;
}

int CMapParser::opPopTwo(content::KeywordLexer* lexer) {
  if (lexer->stack()->count() < 2) throwRuntimeError(kErrBadData);
  lexer->stack()->drop();
  lexer->stack()->drop();
  return 1;
}

// Popping the count first leaves only the block's entries to gather on a stack that was otherwise
// empty. Handlers that work from the top use blockCount_; the others go by the stack's depth.
template <CMapParser::Block B>
int CMapParser::opBegin(content::KeywordLexer* lexer) {
  CMapParser* p = self(lexer);
  p->blockCount_ = p->operands_.popInteger();
  p->block_ = B;
  return 1;
}

// For handlers that read the whole stack from the bottom: operands left behind would be grouped
// with those of the next block.
void CMapParser::finishBlock() {
  operands_.clear();
  block_ = kNoBlock;
}

int CMapParser::endCodespaceRange(content::KeywordLexer* lexer) {
  CMapParser* p = self(lexer);
  content::OperandStack& s = p->operands_;
  if (s.count() % 2 != 0) throwRuntimeError(kErrBadData);
  for (uint32_t i = 0; i < s.count(); i += 2) {
    uint32_t lo, hi;
    int n;
    codeRangeFromStrings(s.at(i), s.at(i + 1), &lo, &hi, &n);
    if (hi < lo) throwRuntimeError(kErrBadData);
    CMapTables::addCodespaceRange(p->cmap_, p->cmap_->root, lo, hi, n);
  }
  p->finishBlock();
  return 1;
}

int CMapParser::endBfChar(content::KeywordLexer* lexer) {
  CMapParser* p = self(lexer);
  content::OperandStack& s = p->operands_;
  if (s.count() % 2 != 0) throwRuntimeError(kErrBadData);
  for (uint32_t i = 0; i < s.count(); i += 2) {
    int n;
    uint32_t code = codeFromString(s.at(i), &n);
    const pdf::Value* dst = expectString(s.at(i + 1));
    CMapTables::setString(p->cmap_, p->cmap_->root, code, dst->bytes->bytes,
                          static_cast<uint32_t>(dst->bytes->length), n);
  }
  p->finishBlock();
  return 1;
}

// endbfrange and endcidrange: triples {low, high, destination} in file order.
int CMapParser::endRange(content::KeywordLexer* lexer) {
  CMapParser* p = self(lexer);
  content::OperandStack& s = p->operands_;
  if (s.count() % 3 != 0) throwRuntimeError(kErrBadData);
  for (uint32_t i = 0; i < s.count(); i += 3) {
    uint32_t lo, hi;
    int n;
    codeRangeFromStrings(s.at(i), s.at(i + 1), &lo, &hi, &n);
    const pdf::Value* dst = s.at(i + 2);
    CMap* c = p->cmap_;
    // The destination's type, not the operator, picks the mapping, so one handler can serve both
    // keywords. Other types are skipped without an error.
    switch (dst->type) {
      case pdf::kString:
        CMapTables::setStringRange(c, c->root, lo, hi, dst->bytes->bytes,
                                   static_cast<uint32_t>(dst->bytes->length), n);
        break;
      case pdf::kArray:
        CMapTables::setArrayRange(c, c->root, lo, hi, dst, n);
        break;
      case pdf::kInteger: {
        // setCidRange takes the value by pointer, so it gets a local copy. For codes 20 to 7E and
        // destination 1, 0x20 gets 1 and 0x7E gets 95.
        uint32_t v = static_cast<uint32_t>(dst->i);
        CMapTables::setCidRange(c, c->root, lo, hi, &v, n);
        break;
      }
      default:
        break;
    }
  }
  p->finishBlock();
  return 1;
}

// endcidchar and endnotdefchar: pairs taken from the top, last pair first.
int CMapParser::endCidChar(content::KeywordLexer* lexer) {
  CMapParser* p = self(lexer);
  content::OperandStack& s = p->operands_;
  // Two pairs lie on the stack as code 20, CID 1, code 21, CID 5: the first pass maps 0x21 to 5,
  // the second 0x20 to 1. A count of zero or less maps nothing.
  for (int32_t i = 0; i < p->blockCount_; ++i) {
    uint32_t cid = static_cast<uint32_t>(s.popInteger());
    int n;
    uint32_t code = codeFromString(s.count() > 0 ? s.top() : nullptr, &n);
    CMapTables::setValue(p->cmap_, p->cmap_->root, code, cid, n);
    s.drop();
  }
  // The passes removed their own operands, so whatever lay below the block stays on the stack.
  p->block_ = kNoBlock;
  return 1;
}

int CMapParser::endNotdefRange(content::KeywordLexer* lexer) {
  CMapParser* p = self(lexer);
  content::OperandStack& s = p->operands_;
  for (int32_t i = 0; i < p->blockCount_; ++i) {
    uint32_t cid = static_cast<uint32_t>(s.popInteger());
    if (s.count() < 2) throwRuntimeError(kErrBadData);
    uint32_t lo, hi;
    int n;
    codeRangeFromStrings(s.at(s.count() - 2), s.top(), &lo, &hi, &n);
    if (hi < lo) throwRuntimeError(kErrBadData);
    CMapTables::setSameValueRange(p->cmap_, p->cmap_->root, lo, hi, cid, n);
    s.drop();
    s.drop();
  }
  p->block_ = kNoBlock;
  return 1;
}

int CMapParser::useCMap(content::KeywordLexer* lexer) {
  CMapParser* p = self(lexer);
  content::OperandStack& s = p->operands_;
  const pdf::Value* name = s.count() > 0 ? s.top() : nullptr;
  if (name == nullptr || name->type != pdf::kName) throwRuntimeError(kErrBadData);
  uint32_t size = 0;
  const uint8_t* table =
      findBuiltInCMap(p->context_, 0, reinterpret_cast<const char*>(name->bytes->bytes), &size);
  // Dropped only after the lookup, because name points at this operand.
  s.drop();
  // An unknown name is no error: the parse goes on with the text's own definitions.
  if (table == nullptr) return 1;
  dataio::BlockSourceRef source = openBuiltInCMap(p->context_, table, size);
  // The nested parser has its own reader and stack but writes to the same CMap, so a later WMode
  // in the outer text replaces one set here.
  CMapParser nested(p->context_, static_cast<dataio::BlockSourceRef&&>(source), p->cmap_);
  nested.parse();
  return 1;
}

const content::KeywordTrie* CMapParser::trie() {
  // These are bare words; with a slash, as in /CMapName, the token is a name operand read by
  // readLiteral. currentdict and defineresource push nothing, so pop has nothing to remove.
  static const content::KeywordTrie::Keyword keywords[] = {
      {"CIDSystemInfo", opNothing},
      {"CMapName", opNothing},
      {"begin", opNothing},
      {"begincmap", opNothing},
      {"currentdict", opNothing},
      {"endcmap", opNothing},
      {"pop", opNothing},
      {"end", opClear},
      {"def", opDef},
      {"defineresource", opPopOne},
      {"dict", opPopOne},
      {"dup", opPopOne},
      {"findresource", opPopTwo},
      {"begincodespacerange", opBegin<kCodespaceRange>},
      {"beginbfchar", opBegin<kBfChar>},
      {"beginbfrange", opBegin<kBfRange>},
      {"begincidchar", opBegin<kCidChar>},
      {"begincidrange", opBegin<kCidRange>},
      {"beginnotdefchar", opBegin<kNotdefChar>},
      {"beginnotdefrange", opBegin<kNotdefRange>},
      {"endcodespacerange", endCodespaceRange},
      {"endbfchar", endBfChar},
      {"endbfrange", endRange},
      {"endcidchar", endCidChar},
      {"endcidrange", endRange},
      {"endnotdefchar", endCidChar},
      {"endnotdefrange", endNotdefRange},
      {"usecmap", useCMap},
      {nullptr, nullptr},
  };
  // Each entry holds the characters that start a token, how many there are, and the handler: 17 is
  // seven punctuation marks plus ten digits.
  static const content::KeywordTrie::TokenStart tokens[] = {
      {content::KeywordLexer::kWhiteSpace, 6, content::KeywordLexer::skipOne},
      {"%", 1, content::KeywordLexer::skipComment},
      {"(</[+-.0123456789", 17, content::KeywordLexer::readLiteral},
      {")]", 2, content::KeywordLexer::skipOne},
      {">", 1, content::KeywordLexer::skipTwo},
      {nullptr, 0, nullptr},
  };
  static const content::KeywordTrie t(keywords, tokens);
  return &t;
}

}  // namespace text
}  // namespace lumora
