// The content parser: the keyword-trie lexer over the content operator
// trie. Literals push operands; each operator's keyword handler pops and
// type-checks its operands (runtime error 2 on a wrong type or count),
// calls one OperatorTarget operation and clears the stack. Unknown operators
// are runtime error 2 outside BX ... EX and skipped inside.
#pragma once

#include <cstdint>

#include "engine/content/keyword_lexer.h"
#include "engine/content/operator_target.h"

namespace lumora {
namespace content {

// The trie of content operators, d0, d1, BX, EX and the object-syntax
// keywords; built on first use (thread-safe) and constant afterwards.
const KeywordTrie& contentOperatorTrie();

class ContentParser : public OperatorTarget, public KeywordLexer {
 public:
  explicit ContentParser(AppContext* context) : KeywordLexer(context, &contentOperatorTrie()) {}

  int unknownToken() override;

  int32_t bxDepth() const { return bxDepth_; }

  // Tz: the percentage p as a factor, exactly 1.0 for 100.
  static Fixed scalingFactor(Fixed p);
  // Whether a filter name lets inline image data start right after ID.
  static bool isAsciiFilterName(const pdf::Value* name);

 protected:
  friend struct ContentKeywords;
  int32_t bxDepth_ = 0;
};

}  // namespace content
}  // namespace lumora
