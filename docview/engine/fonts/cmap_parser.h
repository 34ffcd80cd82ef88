// The CMap program parser: a keyword-trie lexer over CMap text whose
// operators fill a CMap's lookup tree. Not a PostScript interpreter: an
// unknown keyword ends the parse quietly, keeping what was built. One parse
// per object, on the engine thread.
#pragma once

#include <cstdint>

#include "engine/content/keyword_lexer.h"
#include "engine/content/operand_stack.h"
#include "engine/store/dataio/data_stream.h"

namespace lumora {
namespace text {

class CMap;

class CMapParser final : public content::KeywordLexer {
 public:
  enum Block : uint8_t {
    kNoBlock = 0,
    kCodespaceRange = 1,
    kBfChar = 2,
    kBfRange = 3,
    kCidChar = 4,
    kCidRange = 5,
    kNotdefChar = 6,
    kNotdefRange = 7,
  };

  // Reads source (one count kept for the parse) into cmap.
  CMapParser(AppContext* context, dataio::BlockSourceRef source, CMap* cmap);

  // Runs to the end of the text or the first unknown token. Runtime error 2
  // for malformed operands; a nested usecmap parse shares the CMap.
  void parse();
  int unknownToken() override { return 0; }

  // Code and length of a string operand of 1 to 4 bytes (error 2 otherwise).
  static uint32_t codeFromString(const pdf::Value* v, int* length);
  // Codes of two strings over the shorter length (at most 4).
  static void codeRangeFromStrings(const pdf::Value* low, const pdf::Value* high, uint32_t* lo,
                                   uint32_t* hi, int* length);

 private:
  static int opDef(content::KeywordLexer* lexer);
  static int opClear(content::KeywordLexer* lexer);
  static int opNothing(content::KeywordLexer* lexer);
  static int opPopOne(content::KeywordLexer* lexer);
  static int opPopTwo(content::KeywordLexer* lexer);
  template <Block B>
  static int opBegin(content::KeywordLexer* lexer);
  static int endCodespaceRange(content::KeywordLexer* lexer);
  static int endBfChar(content::KeywordLexer* lexer);
  static int endRange(content::KeywordLexer* lexer);
  static int endCidChar(content::KeywordLexer* lexer);
  static int endNotdefRange(content::KeywordLexer* lexer);
  static int useCMap(content::KeywordLexer* lexer);
  static const content::KeywordTrie* trie();

  void finishBlock();

  MemoryContext scratch_;
  dataio::SourceDataStream reader_;
  content::OperandStack operands_;
  CMap* cmap_;
  Block block_ = kNoBlock;
  int32_t blockCount_ = 0;
};

}  // namespace text
}  // namespace lumora
