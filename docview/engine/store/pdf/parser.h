// PDF object syntax into values: the number, name and string readers and
// the token loop that builds arrays and dictionaries in an object body.
// Every syntax error is runtime error 2; running short of stack inside
// nested containers is runtime error 4.
#pragma once

#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/value.h"

namespace lumora {
class AppContext;
namespace pdf {

class Document;

struct Parser {
  // Parses one object into body (already constructed, count 0) from the
  // lexer position. With expected and parseHeader, first reads
  // "number generation obj" (number checked unless skipNumberCheck) and
  // attaches the document's decryptor; with expected alone takes number and
  // generation from it. Containers of the top value carry tag.
  static void parseObject(ObjectBody* body, AppContext* context, dataio::DataStream* lexer,
                          Document* document, const ReferenceRecord* expected, int32_t tag,
                          bool skipNumberCheck, bool parseHeader, bool sectionFlag);
  // Parses one number token and pushes it (integer, real or clamped).
  static void parseNumber(AppContext* context, dataio::DataStream* lexer, ValueList* out);
  // Parses a number and pops it as an integer; runtime error 2 otherwise.
  static int32_t parseInteger(AppContext* context, dataio::DataStream* lexer, ValueList* scratch);
  // Runs the token loop at the top level into list (one value).
  static void parseValue(AppContext* context, dataio::DataStream* lexer, ValueList* list,
                         int32_t tag, StreamDecryptor* decryptor);
  // Reads the one literal that starts at the lexer position (a number, name,
  // literal or hex string, array or dictionary, read whole) and pushes it.
  // The keyword-trie lexers of content streams share these readers.
  static void parseLiteral(AppContext* context, dataio::DataStream* lexer, ValueList* list);
};

}  // namespace pdf
}  // namespace lumora
