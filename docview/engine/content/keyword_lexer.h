// The keyword-trie lexer shared by the content parser and the other grammars
// built on the operand stack. A trie (constant once built) maps each first
// character either to a token handler (literals, comments, white space,
// stray delimiters) or to a chain of records that spell a keyword; a keyword
// is complete at white space, a delimiter or the end of the data, and its
// handler then pops its operands. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/content/operand_stack.h"

namespace lumora {
class AppContext;
namespace dataio {
class DataStream;
}
namespace content {

class KeywordLexer;

// Runs when a keyword is complete; the result is the continue flag.
typedef int (*KeywordHandler)(KeywordLexer* lexer);
// Runs with the token's first character still unread.
typedef int (*TokenHandler)(KeywordLexer* lexer);

class KeywordTrie {
 public:
  struct Node;
  struct Record {
    const Node* child;       // null: no keyword continues here
    KeywordHandler handler;  // null: not a keyword by itself
    const char* suffix;      // characters that must follow literally, or null
  };
  // entries[c - first]: 0 none, 1..255 the record that many records after
  // the current one, above 255 token handler (entry - 256).
  struct Node {
    uint8_t first;
    uint8_t last;
    const uint16_t* entries;
  };
  struct Keyword {
    const char* text;
    KeywordHandler handler;
  };
  struct TokenStart {
    const char* characters;  // each starts the token
    int count;               // characters in the list (NUL may be one)
    TokenHandler handler;
  };

  // Builds the tables; the arrays end with a null text / null handler.
  KeywordTrie(const Keyword* keywords, const TokenStart* tokens);
  KeywordTrie(const KeywordTrie&) = delete;
  KeywordTrie& operator=(const KeywordTrie&) = delete;

  const Record* root() const { return records_.data(); }
  TokenHandler token(uint16_t entry) const { return tokenHandlers_[entry - 256]; }

 private:
  std::vector<Record> records_;
  std::vector<Node> nodes_;
  std::vector<std::unique_ptr<uint16_t[]>> entries_;
  std::vector<std::unique_ptr<char[]>> suffixes_;
  std::vector<TokenHandler> tokenHandlers_;
};

class KeywordLexer {
 public:
  KeywordLexer(AppContext* context, const KeywordTrie* trie) : context_(context), trie_(trie) {}
  virtual ~KeywordLexer() = default;

  // Runs tokens until a handler returns 0 (result 0) or the data ends
  // (result 1). Spends 10,000 work units before every token.
  int run();
  // A token the trie does not know; the default raises runtime error 2.
  virtual int unknownToken();

  void attach(dataio::DataStream* stream, OperandStack* stack) {
    stream_ = stream;
    stack_ = stack;
  }
  dataio::DataStream* stream() const { return stream_; }
  OperandStack* stack() const { return stack_; }
  AppContext* context() const { return context_; }

  // Token handlers shared by the grammars: literals of the object syntax,
  // comments, white space and stray delimiters.
  static int readLiteral(KeywordLexer* lexer);
  static int skipComment(KeywordLexer* lexer);
  static int skipOne(KeywordLexer* lexer);
  static int skipTwo(KeywordLexer* lexer);
  // Keyword handlers of the object syntax.
  static int pushTrue(KeywordLexer* lexer);
  static int pushFalse(KeywordLexer* lexer);
  static int pushNull(KeywordLexer* lexer);
  static int objectHeader(KeywordLexer* lexer);  // obj: two integers
  static int ignore(KeywordLexer* lexer);        // endobj
  static int skipNext(KeywordLexer* lexer);      // R, trailer: and the next byte
  static int badKeyword(KeywordLexer* lexer);    // ID outside an inline image

  // The white space and delimiter set of the trie lexers.
  static const char kWhiteSpace[6];
  static const char kStrayOne[4];

 protected:
  // Consumes bytes up to the next white space or delimiter.
  void skipTokenRest();

  AppContext* context_;
  const KeywordTrie* trie_;
  dataio::DataStream* stream_ = nullptr;
  OperandStack* stack_ = nullptr;
};

}  // namespace content
}  // namespace lumora
