/*
 * Compiles keyword and token lists into a compact trie and drives a lexer over a byte stream with
 * it. The constructor first builds a plain character tree, then flattens it into records addressed
 * by relative distance. The run loop walks those records byte by byte and calls the handler it
 * reaches. Handlers share the lexer's stream and operand stack, so attach must come before run,
 * and their results decide whether the loop goes on.
 */
#include "engine/content/keyword_lexer.h"

#include <cstring>
#include <map>
#include <string>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/parser.h"

namespace lumora {
namespace content {

using dataio::kCharClass;

namespace {

// Indexes the class table directly, so c must be a byte value; run tests for the negative
// end-of-data result first.
inline bool isTokenEnd(int c) {
  return (kCharClass[c] & (dataio::kClassWhite | dataio::kClassDelimiter)) != 0;
}

// Plain character trie used while the tables are built.
struct BuildNode {
  KeywordHandler handler = nullptr;
  std::map<uint8_t, std::unique_ptr<BuildNode>> children;
};

}  // namespace

const char KeywordLexer::kWhiteSpace[6] = {0, 9, 10, 12, 13, 32};
const char KeywordLexer::kStrayOne[4] = {')', '{', '}', ']'};

KeywordTrie::KeywordTrie(const Keyword* keywords, const TokenStart* tokens) {
  BuildNode top;
  for (const Keyword* k = keywords; k->text != nullptr; ++k) {
    BuildNode* n = &top;
    for (const char* c = k->text; *c; ++c) {
      std::unique_ptr<BuildNode>& child = n->children[static_cast<uint8_t>(*c)];
      if (!child) child.reset(new BuildNode);
      n = child.get();
    }
    // If a keyword is listed twice, the later handler replaces the earlier one.
    n->handler = k->handler;
  }
  std::map<uint8_t, uint16_t> tokenEntries;
  for (const TokenStart* t = tokens; t->handler != nullptr; ++t) {
    // Numbers from 256 up mark token handlers, apart from record distances of 1 to 255. The first
    // list gets 256, the second 257.
    uint16_t entry = static_cast<uint16_t>(256 + tokenHandlers_.size());
    tokenHandlers_.push_back(t->handler);
    for (int i = 0; i < t->count; ++i) tokenEntries[static_cast<uint8_t>(t->characters[i])] = entry;
  }

  // Records in breadth-first order, each single-child chain without a
  // handler folded into the suffix of the record that starts it.
  struct Pending {
    const BuildNode* node;
    std::string suffix;
  };
  std::vector<Pending> order;
  order.push_back({&top, ""});
  std::vector<std::vector<std::pair<uint8_t, size_t>>> links;  // per record: char -> record
  for (size_t i = 0; i < order.size(); ++i) {
    links.emplace_back();
    for (const auto& ch : order[i].node->children) {
      const BuildNode* n = ch.second.get();
      std::string suffix;
      // Stops at a node that has a handler or branches. With "true" and "trailer", the record for
      // t has suffix "r" and branches on a and u, whose records have suffixes "iler" and "e".
      while (n->handler == nullptr && n->children.size() == 1) {
        suffix.push_back(static_cast<char>(n->children.begin()->first));
        n = n->children.begin()->second.get();
      }
      links[i].push_back({ch.first, order.size()});
      order.push_back({n, suffix});
    }
  }
  records_.resize(order.size());
  // Records keep pointers to elements of nodes_, so the vector must not reallocate while it is
  // filled. There is at most one node per record, so this capacity is enough.
  nodes_.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    Record& r = records_[i];
    r.handler = order[i].node->handler;
    r.suffix = nullptr;
    r.child = nullptr;
    if (!order[i].suffix.empty()) {
      std::unique_ptr<char[]> s(new char[order[i].suffix.size() + 1]);
      std::memcpy(s.get(), order[i].suffix.c_str(), order[i].suffix.size() + 1);
      r.suffix = s.get();
      suffixes_.push_back(std::move(s));
    }
    std::map<uint8_t, uint16_t> entries;
    for (const auto& l : links[i]) {
      size_t distance = l.second - i;
      // Children are queued after their parent, so the distance is at least 1. Beyond 255 it would
      // be taken for a token handler entry, so such a keyword set is rejected.
      if (distance > 255) throwRuntimeError(kErrUnsupported);
      entries[l.first] = static_cast<uint16_t>(distance);
    }
    if (i == 0) {
      // Token characters exist in the root table alone. Added after the keyword links, they win
      // over a keyword with the same first character.
      for (const auto& t : tokenEntries) entries[t.first] = t.second;
    }
    if (entries.empty()) continue;
    uint8_t first = entries.begin()->first;
    uint8_t last = entries.rbegin()->first;
    // The table is zero-filled, so characters between first and last that continue nothing read as
    // "none". Links for a and d give four entries, the middle two 0.
    std::unique_ptr<uint16_t[]> table(new uint16_t[last - first + 1]());
    for (const auto& e : entries) table[e.first - first] = e.second;
    nodes_.push_back(Node{first, last, table.get()});
    r.child = &nodes_.back();
    entries_.push_back(std::move(table));
  }
}

int KeywordLexer::run() {
  dataio::DataStream* s = stream_;
  for (;;) {
    context_->yieldPoint(10000);
    int c = s->peekByte();
    if (c < 0) return 1;
    const KeywordTrie::Record* rec = trie_->root();
    int result;
    for (;;) {
      const KeywordTrie::Node* node = rec->child;
      uint16_t e = 0;
      if (node != nullptr && c >= node->first && c <= node->last) e = node->entries[c - node->first];
      if (e == 0) {
        result = unknownToken();
        break;
      }
      // The character is still unread here, as token handlers expect. This can happen just at the
      // start of a token, since deeper tables hold distances alone.
      if (e > 255) {
        result = trie_->token(e)(this);
        break;
      }
      s->consume(1);
      // Distances are relative to the current record, so stepping the pointer reaches the child.
      rec += e;
      bool matched = true;
      if (rec->suffix != nullptr) {
        for (const char* q = rec->suffix; *q; ++q) {
          if (s->peekByte() != static_cast<uint8_t>(*q)) {
            matched = false;
            break;
          }
          s->consume(1);
        }
      }
      if (!matched) {
        // The matched part is already consumed, so unknownToken starts in the middle of the token,
        // not at its first character.
        result = unknownToken();
        break;
      }
      int next = s->peekByte();
      // The ending byte is left unread for the next token. A token that stops at a record without
      // a handler, such as "tr" when "true" and "trailer" are known, is unknown.
      if (next < 0 || isTokenEnd(next)) {
        result = rec->handler != nullptr ? rec->handler(this) : unknownToken();
        break;
      }
      c = next;
    }
    if (result == 0) return 0;
  }
}

int KeywordLexer::unknownToken() { throwRuntimeError(kErrBadData); }

// Repeats until a scan finds nothing more to skip, because one scan may cover just part of the
// token. The white space or delimiter itself stays unread.
void KeywordLexer::skipTokenRest() {
  for (;;) {
    const uint8_t* p;
    uint32_t n = stream_->scanUntilClass(&p, 0, dataio::kClassWhite | dataio::kClassDelimiter);
    if (n == 0) return;
    stream_->consume(n);
  }
}

int KeywordLexer::readLiteral(KeywordLexer* lexer) {
  pdf::Parser::parseLiteral(lexer->context_, lexer->stream_, lexer->stack_->values());
  return 1;
}

int KeywordLexer::skipComment(KeywordLexer* lexer) {
  dataio::skipLine(lexer->stream_);
  return 1;
}

int KeywordLexer::skipOne(KeywordLexer* lexer) {
  lexer->stream_->consume(1);
  return 1;
}

int KeywordLexer::skipTwo(KeywordLexer* lexer) {
  lexer->stream_->consume(1);
  // The first byte is known to be there because it selected this handler, but the data may end
  // right after it.
  if (lexer->stream_->peekByte() >= 0) lexer->stream_->consume(1);
  return 1;
}

namespace {

// Pushes a value that is its type and one word (true, false, null).
int pushPlain(OperandStack* stack, int32_t type, uint32_t word) {
  pdf::Value v;
  v.type = type;
  v.u = word;
  stack->push(v);
  return 1;
}

}  // namespace

int KeywordLexer::pushTrue(KeywordLexer* lexer) { return pushPlain(lexer->stack_, pdf::kBoolean, 1); }

int KeywordLexer::pushFalse(KeywordLexer* lexer) { return pushPlain(lexer->stack_, pdf::kBoolean, 0); }

int KeywordLexer::pushNull(KeywordLexer* lexer) { return pushPlain(lexer->stack_, pdf::kNull, 0); }

int KeywordLexer::objectHeader(KeywordLexer* lexer) {
  uint32_t n = lexer->stack_->count();
  // Both operands are checked before either is dropped, so "12 0 obj" removes two integers and a
  // failure leaves the stack as it was.
  if (n < 2 || lexer->stack_->at(n - 1)->type != pdf::kInteger ||
      lexer->stack_->at(n - 2)->type != pdf::kInteger)
    throwRuntimeError(kErrBadData);
  lexer->stack_->drop();
  lexer->stack_->drop();
  return 1;
}

int KeywordLexer::ignore(KeywordLexer*) { return 1; }

int KeywordLexer::skipNext(KeywordLexer* lexer) {
  if (lexer->stream_->peekByte() >= 0) lexer->stream_->consume(1);
  return 1;
}

int KeywordLexer::badKeyword(KeywordLexer*) { throwRuntimeError(kErrBadData); }

}  // namespace content
}  // namespace lumora
