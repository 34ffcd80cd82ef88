/*
 * Maps the operators of a PDF content stream to calls on ContentParser. The lexer finds a keyword
 * in a trie built from the two tables near the end and runs its handler, which takes operands from
 * the operand stack, checks their types and passes them to the parser method for that operator.
 * Literals reach the stack through the token table. Most handlers finish through cleared, which
 * empties the stack for the next operator. BI is the exception in style: it reads its dictionary
 * straight from the data stream before handing over the image.
 */
#include "engine/content/content_parser.h"

#include <cstring>

#include "engine/content/inline_dict.h"

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/handle.h"
#include "engine/store/pdf/parser.h"

namespace lumora {
namespace content {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// c is used directly as a table index, so a negative end-of-data value must be caught before it
// gets here.
inline bool isTokenEnd(int c) {
  return (dataio::kCharClass[c] & (dataio::kClassWhite | dataio::kClassDelimiter)) != 0;
}

// Names are counted strings, so the lengths must match before the bytes are compared; otherwise a
// longer name with the same beginning would pass.
bool nameIs(const pdf::Value* v, const char* text) {
  return v->type == pdf::kName && v->bytes->length == static_cast<int32_t>(std::strlen(text)) &&
         std::memcmp(v->bytes->bytes, text, v->bytes->length) == 0;
}

// Whether the inline image's first filter is an ASCII one; runtime error 2
// for a filter entry of the wrong type.
bool hasAsciiFilter(pdf::ContainerRecord* dict) {
  // The dictionary is still being read: look at complete pairs only.
  pdf::Value partial;
  // Wraps the unfinished record in a local value, so that findKey can search it before it is
  // pushed as an operand.
  partial.type = pdf::kDictionary;
  partial.container = dict;
  // An odd count means that a key still waits for its value, as after reading just /F.
  if (dict->elements.size() % 2 != 0) return false;
  const pdf::Value* filter = InlineImageDict::findKey(&partial, "Filter", "F");
  // In a filter array the first entry is the one applied to the raw bytes, so it alone decides. An
  // empty array counts as no filter.
  if (filter != nullptr && filter->type == pdf::kArray) {
    filter = filter->container->elements.size() == 0 ? nullptr : filter->container->elements.at(0);
    if (filter != nullptr && filter->type != pdf::kName) bad();
  }
  if (filter == nullptr || filter->type == pdf::kNull) return false;
  if (filter->type != pdf::kName) bad();
  return ContentParser::isAsciiFilterName(filter);
}

}  // namespace

// The keyword handlers of the content trie.
struct ContentKeywords {
  // The cast is unchecked: this trie must be run by a lexer that is a ContentParser.
  static ContentParser* parser(KeywordLexer* l) { return static_cast<ContentParser*>(l); }
  // Leaves the value on the stack and returns a handle that points to it, so the stack must not be
  // popped or cleared until the parser call is done.
  static ValueHandle typedTop(KeywordLexer* l, int32_t type) {
    pdf::Value* v = l->stack()->top();
    if (v->type != type) bad();
    return ValueHandle{v, l->context()};
  }
  // The parser call is written as the argument, so it runs to its end with the operands still in
  // place, and the stack is emptied afterwards. Surplus operands go too: in 1 2 3 m the moveTo
  // gets 2 and 3, and the 1 is dropped here.
  static int cleared(KeywordLexer* l, int result) {
    l->stack()->clear();
    return result;
  }
  // The last operand lies on top, so the array is filled from its end: 10 20 m gives out[1] = 20
  // first, then out[0] = 10.
  static void popNumbers(KeywordLexer* l, Fixed* out, int n) {
    for (int i = n - 1; i >= 0; --i) out[i] = l->stack()->popFixed();
  }

  static int q(KeywordLexer* l) { return parser(l)->saveState(); }
  static int Q(KeywordLexer* l) { return parser(l)->restoreState(); }
  static int cm(KeywordLexer* l) {
    Fixed m[6];
    popNumbers(l, m, 6);
    return cleared(l, parser(l)->concatMatrix(m));
  }
  static int w(KeywordLexer* l) {
    Fixed v = l->stack()->popFixed();
    // Zero is accepted; a negative width is bad data.
    if (v < 0) bad();
    return cleared(l, parser(l)->setLineWidth(v));
  }
  static int J(KeywordLexer* l) { return cleared(l, parser(l)->setLineCap(l->stack()->popInteger())); }
  static int j(KeywordLexer* l) { return cleared(l, parser(l)->setLineJoin(l->stack()->popInteger())); }
  static int M(KeywordLexer* l) { return cleared(l, parser(l)->setMiterLimit(l->stack()->popFixed())); }
  static int d(KeywordLexer* l) {
    // The phase lies above the array, as in [3 2] 0 d, and has to be popped before typedTop can
    // see the array.
    Fixed phase = l->stack()->popFixed();
    ValueHandle a = typedTop(l, pdf::kArray);
    return cleared(l, parser(l)->setDash(a, phase));
  }
  static int ri(KeywordLexer* l) {
    return cleared(l, parser(l)->setRenderingIntent(typedTop(l, pdf::kName)));
  }
  static int i(KeywordLexer* l) {
    Fixed v = l->stack()->popFixed();
    if (v < 0) bad();
    return cleared(l, parser(l)->setFlatness(v));
  }
  static int gs(KeywordLexer* l) { return cleared(l, parser(l)->setExtGState(typedTop(l, pdf::kName))); }
  static int m(KeywordLexer* l) {
    Fixed p[2];
    popNumbers(l, p, 2);
    return cleared(l, parser(l)->moveTo(p[0], p[1]));
  }
  static int lineTo(KeywordLexer* l) {
    Fixed p[2];
    popNumbers(l, p, 2);
    return cleared(l, parser(l)->lineTo(p[0], p[1]));
  }
  static int c(KeywordLexer* l) {
    Fixed p[6];
    popNumbers(l, p, 6);
    return cleared(l, parser(l)->curveTo(p[0], p[1], p[2], p[3], p[4], p[5]));
  }
  // Four numbers are enough for v and y because one control point is implied: the current point
  // for v, the end point for y.
  static int v(KeywordLexer* l) {
    Fixed p[4];
    popNumbers(l, p, 4);
    return cleared(l, parser(l)->curveToV(p[0], p[1], p[2], p[3]));
  }
  static int y(KeywordLexer* l) {
    Fixed p[4];
    popNumbers(l, p, 4);
    return cleared(l, parser(l)->curveToY(p[0], p[1], p[2], p[3]));
  }
  static int h(KeywordLexer* l) { return parser(l)->closePath(); }
  static int re(KeywordLexer* l) {
    Fixed p[4];
    popNumbers(l, p, 4);
    return cleared(l, parser(l)->rectangle(p[0], p[1], p[2], p[3]));
  }
  static int Do(KeywordLexer* l) { return cleared(l, parser(l)->doXObject(typedTop(l, pdf::kName))); }
  static int sh(KeywordLexer* l) { return parser(l)->paintShading(typedTop(l, pdf::kName)); }
  static int W(KeywordLexer* l) { return parser(l)->clip(kFillNonZero); }
  static int Wstar(KeywordLexer* l) { return parser(l)->clip(kFillEvenOdd); }
  static int S(KeywordLexer* l) { return parser(l)->paintPath(1, kFillNone); }
  static int s(KeywordLexer* l) {
    // The path must be closed before it is painted, or the closing segment would not be stroked.
    // The operator's result is that of paintPath.
    parser(l)->closePath();
    return parser(l)->paintPath(1, kFillNone);
  }
  static int f(KeywordLexer* l) { return parser(l)->paintPath(0, kFillNonZero); }
  static int fstar(KeywordLexer* l) { return parser(l)->paintPath(0, kFillEvenOdd); }
  static int B(KeywordLexer* l) { return parser(l)->paintPath(1, kFillNonZero); }
  static int Bstar(KeywordLexer* l) { return parser(l)->paintPath(1, kFillEvenOdd); }
  static int b(KeywordLexer* l) {
    parser(l)->closePath();
    return parser(l)->paintPath(1, kFillNonZero);
  }
  static int bstar(KeywordLexer* l) {
    parser(l)->closePath();
    return parser(l)->paintPath(1, kFillEvenOdd);
  }
  // Neither strokes nor fills, but still goes through paintPath, as n also ends the current path.
  static int n(KeywordLexer* l) { return parser(l)->paintPath(0, kFillNone); }
  static int CS(KeywordLexer* l) { return cleared(l, parser(l)->setColorSpace(1, typedTop(l, pdf::kName))); }
  static int cs(KeywordLexer* l) { return cleared(l, parser(l)->setColorSpace(0, typedTop(l, pdf::kName))); }
  // The device colour operators hand over the whole stack, and setDeviceColor takes the components
  // from it. The last argument is 1 for stroking and 0 for filling.
  static int G(KeywordLexer* l) { return cleared(l, parser(l)->setDeviceColor(l->stack(), kFamilyGray, 1)); }
  static int g(KeywordLexer* l) { return cleared(l, parser(l)->setDeviceColor(l->stack(), kFamilyGray, 0)); }
  static int RG(KeywordLexer* l) { return cleared(l, parser(l)->setDeviceColor(l->stack(), kFamilyRGB, 1)); }
  static int rg(KeywordLexer* l) { return cleared(l, parser(l)->setDeviceColor(l->stack(), kFamilyRGB, 0)); }
  static int K(KeywordLexer* l) { return cleared(l, parser(l)->setDeviceColor(l->stack(), kFamilyCMYK, 1)); }
  static int k(KeywordLexer* l) { return cleared(l, parser(l)->setDeviceColor(l->stack(), kFamilyCMYK, 0)); }
  // The second argument tells stroking from filling, the third marks the SCN and scn forms, which
  // may also carry a pattern name.
  static int SC(KeywordLexer* l) { return cleared(l, parser(l)->setColor(l->stack(), 1, 0)); }
  static int sc(KeywordLexer* l) { return cleared(l, parser(l)->setColor(l->stack(), 0, 0)); }
  static int SCN(KeywordLexer* l) { return cleared(l, parser(l)->setColor(l->stack(), 1, 1)); }
  static int scn(KeywordLexer* l) { return cleared(l, parser(l)->setColor(l->stack(), 0, 1)); }
  static int BT(KeywordLexer* l) { return parser(l)->beginText(); }
  static int ET(KeywordLexer* l) { return parser(l)->endText(); }
  static int Tc(KeywordLexer* l) { return cleared(l, parser(l)->setCharSpacing(l->stack()->popFixed())); }
  static int Tw(KeywordLexer* l) { return cleared(l, parser(l)->setWordSpacing(l->stack()->popFixed())); }
  static int TL(KeywordLexer* l) { return cleared(l, parser(l)->setLeading(l->stack()->popFixed())); }
  static int Ts(KeywordLexer* l) { return cleared(l, parser(l)->setTextRise(l->stack()->popFixed())); }
  static int Tz(KeywordLexer* l) {
    Fixed p = l->stack()->popFixed();
    // The operand is a percentage; the parser gets it as a factor, so 100 becomes kFixedOne.
    return cleared(l, parser(l)->setHorizontalScaling(ContentParser::scalingFactor(p)));
  }
  static int Tf(KeywordLexer* l) {
    // In /F1 12 Tf the size is on top, so it is popped to bring the name up for the type check.
    Fixed size = l->stack()->popFixed();
    ValueHandle name = typedTop(l, pdf::kName);
    return cleared(l, parser(l)->setFont(size, name));
  }
  static int Tr(KeywordLexer* l) {
    return cleared(l, parser(l)->setTextRenderMode(l->stack()->popInteger()));
  }
  static int Td(KeywordLexer* l) {
    Fixed p[2];
    popNumbers(l, p, 2);
    return cleared(l, parser(l)->moveText(p[0], p[1]));
  }
  static int TD(KeywordLexer* l) {
    Fixed p[2];
    popNumbers(l, p, 2);
    return cleared(l, parser(l)->moveTextSetLeading(p[0], p[1]));
  }
  static int Tm(KeywordLexer* l) {
    Fixed m[6];
    popNumbers(l, m, 6);
    return cleared(l, parser(l)->setTextMatrix(m));
  }
  static int Tstar(KeywordLexer* l) { return cleared(l, parser(l)->nextLine()); }
  static int Tj(KeywordLexer* l) { return cleared(l, parser(l)->showText(typedTop(l, pdf::kString))); }
  static int TJ(KeywordLexer* l) { return cleared(l, parser(l)->showTextArray(typedTop(l, pdf::kArray))); }
  static int quote(KeywordLexer* l) {
    return cleared(l, parser(l)->nextLineShowText(typedTop(l, pdf::kString)));
  }
  static int dquote(KeywordLexer* l) {
    ValueHandle str = typedTop(l, pdf::kString);
    // The two numbers lie below the string and are read by index, not popped, because str points
    // to the top of the stack. With three operands, aw is at 0, ac at 1 and the string at 2.
    uint32_t count = l->stack()->count();
    if (count < 3) bad();
    Fixed aw = pdf::ObjectHandle::fixedValue(l->stack()->at(count - 3));
    Fixed ac = pdf::ObjectHandle::fixedValue(l->stack()->at(count - 2));
    return cleared(l, parser(l)->nextLineShowTextSpaced(str, aw, ac));
  }
  static int BDC(KeywordLexer* l) {
    uint32_t count = l->stack()->count();
    if (count < 2) bad();
    const pdf::Value* props = l->stack()->top();
    const pdf::Value* tag = l->stack()->at(count - 2);
    // A tag that is not a name is passed on as null, not refused as in BMC and DP. The properties
    // go to the parser with their type unchecked.
    if (tag->type != pdf::kName) tag = nullptr;
    return cleared(l, parser(l)->beginMarkedContent(tag, props));
  }
  static int BMC(KeywordLexer* l) {
    ValueHandle tag = typedTop(l, pdf::kName);
    return cleared(l, parser(l)->beginMarkedContent(tag.value, nullptr));
  }
  static int MP(KeywordLexer* l) {
    ValueHandle tag = typedTop(l, pdf::kName);
    // A marked point is treated as an empty sequence: it is opened and closed at once, so the
    // nesting depth is the same afterwards.
    parser(l)->beginMarkedContent(tag.value, nullptr);
    return cleared(l, parser(l)->endMarkedContent());
  }
  static int DP(KeywordLexer* l) {
    // The properties operand must be there but is not passed on; the tag is found just below it.
    uint32_t count = l->stack()->count();
    if (count < 2) bad();
    const pdf::Value* tag = l->stack()->at(count - 2);
    if (tag->type != pdf::kName) bad();
    parser(l)->beginMarkedContent(tag, nullptr);
    return cleared(l, parser(l)->endMarkedContent());
  }
  static int EMC(KeywordLexer* l) { return parser(l)->endMarkedContent(); }
  static int BX(KeywordLexer* l) {
    // A depth and not a flag, so pairs can nest: after BX BX EX the depth is 1 and unknown
    // operators are still skipped.
    ++parser(l)->bxDepth_;
    return 1;
  }
  static int EX(KeywordLexer* l) {
    --parser(l)->bxDepth_;
    return 1;
  }
  static int BI(KeywordLexer* l);
};

// Reads the key-value pairs up to ID as one dictionary operand, checks the
// byte after ID and hands the data stream to inlineImage.
int ContentKeywords::BI(KeywordLexer* l) {
  dataio::DataStream* s = l->stream();
  OperandStack* stack = l->stack();
  // The dictionary and its elements are put in the arena of the operand stack, next to the other
  // operands.
  MemoryContext* arena = stack->values()->arena();
  auto* dict = static_cast<pdf::ContainerRecord*>(arena->allocate(sizeof(pdf::ContainerRecord)));
  dict->identityPosition = s->position();
  dict->identityTag = 0;
  dict->streamDataOffset = 0;
  // allocate returns raw memory, so the list is constructed in place and the other fields are set
  // by hand.
  new (&dict->elements) pdf::ValueList(arena, 10);
  dict->inMemoryData = nullptr;
  for (;;) {
    l->context()->yieldPoint(10000);
    dataio::skipWhitespaceAndComments(s);
    int c = s->peekByte();
    // The data may not end before ID has been seen.
    if (c < 0) bad();
    // These characters start a literal, including the names used as keys. The shared parser reads
    // it and appends it to the elements; what remains is a bare word.
    if (c == '/' || c == '(' || c == '<' || c == '[' || c == '+' || c == '-' || c == '.' ||
        (c >= '0' && c <= '9')) {
      pdf::Parser::parseLiteral(l->context(), s, &dict->elements);
      continue;
    }
    // Six bytes are enough: the longest word accepted is false, with five, and the sixth shows
    // whether it ends there. A longer word gives a length of 6 and matches none of the literals.
    dataio::Window win = s->peekContiguous(6);
    uint32_t len = 0;
    while (len < win.count && !isTokenEnd(win.ptr[len])) ++len;
    // A delimiter that starts no literal here, such as ] or >, gives an empty word.
    if (len == 0) bad();
    pdf::Value v;
    // Zero is already the payload for false, so that branch sets the type alone.
    v.u = 0;
    // ID ends the dictionary; with an ASCII filter the data may follow it
    // without white space.
    if (len >= 2 && std::memcmp(win.ptr, "ID", 2) == 0 && (len == 2 || hasAsciiFilter(dict))) {
      // Consumes ID itself and not len bytes: with an ASCII filter the word may already hold image
      // data. For IDGhQ the bytes GhQ stay in the stream.
      s->consume(2);
      break;
    } else if (len == 4 && std::memcmp(win.ptr, "true", 4) == 0) {
      v.type = pdf::kBoolean;
      v.u = 1;
    } else if (len == 5 && std::memcmp(win.ptr, "false", 5) == 0) {
      v.type = pdf::kBoolean;
    } else if (len == 4 && std::memcmp(win.ptr, "null", 4) == 0) {
      v.type = pdf::kNull;
    } else {
      // Also reached when ID runs straight into other bytes and no ASCII filter has been read.
      bad();
    }
    s->consume(len);
    dict->elements.push(v);
  }
  // A key without a value is bad data. The check comes first because hasAsciiFilter answers no for
  // an odd count.
  if (dict->elements.size() % 2 != 0) bad();
  bool ascii = hasAsciiFilter(dict);
  pdf::Value dv;
  dv.type = pdf::kDictionary;
  dv.container = dict;
  // Pushed before the call below, so that the handle given to inlineImage points to the stack's
  // value and not to the local dv.
  stack->push(dv);
  // Binary data follows exactly one white-space byte. Taking more could eat image bytes that
  // happen to look like white space: in ID, space, newline, the newline already belongs to the
  // image. With an ASCII filter nothing is taken here.
  if (!ascii) {
    int c = s->peekByte();
    if (c < 0 || (dataio::kCharClass[c] & dataio::kClassWhite) == 0) bad();
    s->consume(1);
  }
  return cleared(l, parser(l)->inlineImage(ValueHandle{stack->top(), l->context()}, s));
}

namespace {

// Operator names are case-sensitive, and the null row ends the table. BI consumes the ID that
// belongs to it, so an ID found through this table stands outside an inline image and goes to
// badKeyword.
const KeywordTrie::Keyword kContentKeywords[] = {
    {"q", ContentKeywords::q},         {"Q", ContentKeywords::Q},
    {"cm", ContentKeywords::cm},       {"w", ContentKeywords::w},
    {"J", ContentKeywords::J},         {"j", ContentKeywords::j},
    {"M", ContentKeywords::M},         {"d", ContentKeywords::d},
    {"ri", ContentKeywords::ri},       {"i", ContentKeywords::i},
    {"gs", ContentKeywords::gs},       {"m", ContentKeywords::m},
    {"l", ContentKeywords::lineTo},    {"c", ContentKeywords::c},
    {"v", ContentKeywords::v},         {"y", ContentKeywords::y},
    {"h", ContentKeywords::h},         {"re", ContentKeywords::re},
    {"Do", ContentKeywords::Do},       {"BI", ContentKeywords::BI},
    {"sh", ContentKeywords::sh},       {"W", ContentKeywords::W},
    {"W*", ContentKeywords::Wstar},    {"S", ContentKeywords::S},
    {"s", ContentKeywords::s},         {"f", ContentKeywords::f},
    {"F", ContentKeywords::f},         {"f*", ContentKeywords::fstar},
    {"B", ContentKeywords::B},         {"B*", ContentKeywords::Bstar},
    {"b", ContentKeywords::b},         {"b*", ContentKeywords::bstar},
    {"n", ContentKeywords::n},         {"CS", ContentKeywords::CS},
    {"cs", ContentKeywords::cs},       {"G", ContentKeywords::G},
    {"g", ContentKeywords::g},         {"RG", ContentKeywords::RG},
    {"rg", ContentKeywords::rg},       {"K", ContentKeywords::K},
    {"k", ContentKeywords::k},         {"SC", ContentKeywords::SC},
    {"sc", ContentKeywords::sc},       {"SCN", ContentKeywords::SCN},
    {"scn", ContentKeywords::scn},     {"BT", ContentKeywords::BT},
    {"ET", ContentKeywords::ET},       {"Tc", ContentKeywords::Tc},
    {"Tw", ContentKeywords::Tw},       {"Tz", ContentKeywords::Tz},
    {"TL", ContentKeywords::TL},       {"Tf", ContentKeywords::Tf},
    {"Tr", ContentKeywords::Tr},       {"Ts", ContentKeywords::Ts},
    {"Td", ContentKeywords::Td},       {"TD", ContentKeywords::TD},
    {"Tm", ContentKeywords::Tm},       {"T*", ContentKeywords::Tstar},
    {"Tj", ContentKeywords::Tj},       {"TJ", ContentKeywords::TJ},
    {"'", ContentKeywords::quote},     {"\"", ContentKeywords::dquote},
    {"BDC", ContentKeywords::BDC},     {"BMC", ContentKeywords::BMC},
    {"MP", ContentKeywords::MP},       {"DP", ContentKeywords::DP},
    {"EMC", ContentKeywords::EMC},     {"d0", KeywordLexer::ignore},
    {"d1", KeywordLexer::ignore},      {"BX", ContentKeywords::BX},
    {"EX", ContentKeywords::EX},       {"true", KeywordLexer::pushTrue},
    {"false", KeywordLexer::pushFalse}, {"null", KeywordLexer::pushNull},
    {"obj", KeywordLexer::objectHeader}, {"endobj", KeywordLexer::ignore},
    {"R", KeywordLexer::skipNext},     {"trailer", KeywordLexer::skipNext},
    {"ID", KeywordLexer::badKeyword},  {nullptr, nullptr},
};

// Picks a reader by a token's first character. The number is the length of the character set and
// must be changed with it: ten digits and seven signs or delimiters make 17.
const KeywordTrie::TokenStart kContentTokens[] = {
    {"0123456789+-./(<[", 17, KeywordLexer::readLiteral},
    {"%", 1, KeywordLexer::skipComment},
    {KeywordLexer::kWhiteSpace, 6, KeywordLexer::skipOne},
    {KeywordLexer::kStrayOne, 4, KeywordLexer::skipOne},
    {">", 1, KeywordLexer::skipTwo},
    {nullptr, 0, nullptr},
};

}  // namespace

const KeywordTrie& contentOperatorTrie() {
  // Built on the first call and shared by later ones; the language makes this initialization run
  // once even if threads race to it.
  static const KeywordTrie trie(kContentKeywords, kContentTokens);
  return trie;
}

int ContentParser::unknownToken() {
  // Unknown operators are tolerated inside a BX section; outside one they are bad data.
  if (bxDepth_ < 1) bad();
  skipTokenRest();
  return 1;
}

Fixed ContentParser::scalingFactor(Fixed p) {
  // The general formula would miss the common case slightly. With kFixedOne at 65536, 100 percent
  // would come out as 65534, so it is answered exactly here.
  if (p == 100 * kFixedOne) return kFixedOne;
  // Divides by 100 without a division: the shift by 5 divides by 32, and 20971/65536 is about
  // 0.32, together about 0.01. At the same scale, 50 percent gives 32767, one below the exact
  // half. The product can pass 32 bits, hence the 64-bit cast.
  return static_cast<Fixed>((static_cast<int64_t>(p >> 5) * 20971) >> 16);
}

// Accepts the full names and the short forms allowed in inline images. A filter missing from this
// list makes BI require white space after ID.
bool ContentParser::isAsciiFilterName(const pdf::Value* name) {
  return nameIs(name, "ASCIIHexDecode") || nameIs(name, "AHx") || nameIs(name, "ASCII85Decode") ||
         nameIs(name, "A85");
}

}  // namespace content
}  // namespace lumora
