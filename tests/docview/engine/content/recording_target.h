// An operator target that writes each call as one line of text (numbers as
// decimals of the 16.16 value / 65536, names and strings as their bytes), for
// tests of the content parser.
#pragma once

#include <string>

#include "engine/content/content_parser.h"
#include "engine/content/operand_stack.h"
#include "engine/store/dataio/data_stream.h"

namespace contenttest {

// The base class reads the tokens and calls one of these overrides per operator, and each override
// appends a line to log. A test runs parse and then compares log, leftover and the returned value.
class RecordingTarget : public lumora::content::ContentParser {
 public:
  using Fixed = lumora::Fixed;
  using ValueHandle = lumora::content::ValueHandle;
  explicit RecordingTarget(lumora::AppContext* c) : ContentParser(c) {}

  // Runs the token loop over stream with a stack in arena; returns the
  // result of the loop (0 a handler ended it, 1 end of data).
  int parse(lumora::dataio::DataStream* stream, lumora::MemoryContext* arena) {
    // Locals are destroyed in reverse order, so the stack is gone before the mark on its arena.
    lumora::ArenaMark mark(*arena);
    lumora::content::OperandStack s(context(), arena);
    attach(stream, &s);
    int r = run();
    // Operands that no operator had consumed when the loop ended. The count has to be taken while
    // the stack still exists.
    leftover = s.count();
    // The stack is local, so the parser must not keep a pointer to it after the return.
    attach(stream, nullptr);
    return r;
  }

  // Grows over several calls of parse, as nothing here empties it.
  std::string log;
  uint32_t leftover = 0;
  // When nonzero, paintPath returns 0 in place of 1, for tests in which a painting operator ends
  // the loop.
  int stopAtPaint = 0;

  // %g keeps six significant digits, so near values can print alike: 0x7FFFFFFF, just below 32768,
  // prints as 32768.
  static std::string num(Fixed v) {
    char b[32];
    snprintf(b, sizeof b, "%g", v / 65536.0);
    return b;
  }
  // Copies by length, so zero bytes inside a string survive. The value has to be a name or a
  // string, since v->bytes is read unchecked.
  static std::string bytes(const lumora::pdf::Value* v) {
    return std::string(reinterpret_cast<const char*>(v->bytes->bytes), v->bytes->length);
  }
  void add(const std::string& line) { log += line + "\n"; }
  // Every number brings its own leading space, so the operator is put directly in front: "re" and
  // four numbers give "re 1 2 3 4".
  std::string nums(const Fixed* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " " + num(v[i]);
    return s;
  }

  int saveState() override { add("q"); return 0; }
  int restoreState() override { add("Q"); return 0; }
  int concatMatrix(const Fixed* m) override { add("cm" + nums(m, 6)); return 1; }
  int setLineWidth(Fixed v) override { add("w " + num(v)); return 1; }
  int setLineCap(int32_t v) override { add("J " + std::to_string(v)); return 1; }
  int setLineJoin(int32_t v) override { add("j " + std::to_string(v)); return 1; }
  int setMiterLimit(Fixed v) override { add("M " + num(v)); return 1; }
  // Of the array only the number of elements is logged, not their values.
  int setDash(ValueHandle a, Fixed p) override {
    add("d [" + std::to_string(a.value->container->elements.size()) + "] " + num(p));
    return 1;
  }
  int setRenderingIntent(ValueHandle n) override { add("ri " + bytes(n.value)); return 1; }
  int setFlatness(Fixed v) override { add("i " + num(v)); return 1; }
  int setExtGState(ValueHandle n) override { add("gs " + bytes(n.value)); return 1; }
  int moveTo(Fixed x, Fixed y) override { add("m " + num(x) + " " + num(y)); return 1; }
  int lineTo(Fixed x, Fixed y) override { add("l " + num(x) + " " + num(y)); return 1; }
  int curveTo(Fixed a, Fixed b, Fixed c, Fixed d, Fixed e, Fixed f) override {
    Fixed v[6] = {a, b, c, d, e, f};
    add("c" + nums(v, 6));
    return 1;
  }
  int curveToV(Fixed a, Fixed b, Fixed c, Fixed d) override {
    Fixed v[4] = {a, b, c, d};
    add("v" + nums(v, 4));
    return 1;
  }
  int curveToY(Fixed a, Fixed b, Fixed c, Fixed d) override {
    Fixed v[4] = {a, b, c, d};
    add("y" + nums(v, 4));
    return 1;
  }
  int closePath() override { add("h"); return 1; }
  int rectangle(Fixed x, Fixed y, Fixed w, Fixed h) override {
    Fixed v[4] = {x, y, w, h};
    add("re" + nums(v, 4));
    return 1;
  }
  int doXObject(ValueHandle n) override { add("Do " + bytes(n.value)); return 1; }
  int inlineImage(ValueHandle d, lumora::dataio::DataStream* s) override {
    // A dictionary keeps keys and values as separate elements, so 4 elements print as 2 entries.
    // The peeked byte, as a decimal number, shows where the stream stands when the image is handed
    // over, without consuming it.
    add("BI " + std::to_string(d.value->container->elements.size() / 2) + " next " +
        std::to_string(s->peekByte()));
    return 0;
  }
  int paintShading(ValueHandle n) override { add("sh " + bytes(n.value)); return 0; }
  int clip(int eo) override { add("W " + std::to_string(eo)); return 1; }
  int paintPath(int stroke, int fill) override {
    add("paint " + std::to_string(stroke) + " " + std::to_string(fill));
    return stopAtPaint ? 0 : 1;
  }
  int setColorSpace(int stroke, ValueHandle n) override {
    add("cs " + std::to_string(stroke) + " " + bytes(n.value));
    return 1;
  }
  // Colour operators receive the whole stack instead of single numbers. Logging its count shows
  // how many operands were waiting; they are not popped here.
  int setDeviceColor(lumora::content::OperandStack* s, int family, int stroke) override {
    std::string line = "color " + std::to_string(family) + " " + std::to_string(stroke) +
                       " count " + std::to_string(s->count());
    add(line);
    return 1;
  }
  // n is logged beside the stack's count, so a test can see the two differ.
  int setColor(lumora::content::OperandStack* s, int stroke, int n) override {
    add("sc " + std::to_string(stroke) + " " + std::to_string(n) + " count " +
        std::to_string(s->count()));
    return 1;
  }
  int beginText() override { add("BT"); return 0; }
  int endText() override { add("ET"); return 1; }
  int setCharSpacing(Fixed v) override { add("Tc " + num(v)); return 1; }
  int setWordSpacing(Fixed v) override { add("Tw " + num(v)); return 1; }
  // Logged as the raw integer, unlike the other Fixed operands: 0x10000 prints as 65536 and not as
  // 1.
  int setHorizontalScaling(Fixed v) override { add("Tz " + std::to_string(v)); return 1; }
  int setLeading(Fixed v) override { add("TL " + num(v)); return 1; }
  // The size comes first as a parameter, but the line keeps the order of the content stream, name
  // before size.
  int setFont(Fixed size, ValueHandle n) override { add("Tf " + bytes(n.value) + " " + num(size)); return 1; }
  int setTextRenderMode(int32_t v) override { add("Tr " + std::to_string(v)); return 1; }
  int setTextRise(Fixed v) override { add("Ts " + num(v)); return 1; }
  int moveText(Fixed x, Fixed y) override { add("Td " + num(x) + " " + num(y)); return 1; }
  int moveTextSetLeading(Fixed x, Fixed y) override { add("TD " + num(x) + " " + num(y)); return 1; }
  int setTextMatrix(const Fixed* m) override { add("Tm" + nums(m, 6)); return 1; }
  int nextLine() override { add("T*"); return 1; }
  int showText(ValueHandle s) override { add("Tj " + bytes(s.value)); return 1; }
  int showTextArray(ValueHandle a) override {
    add("TJ " + std::to_string(a.value->container->elements.size()));
    return 1;
  }
  int nextLineShowText(ValueHandle s) override { add("' " + bytes(s.value)); return 1; }
  // The line follows the operand order of the operator: word spacing, character spacing, then the
  // string.
  int nextLineShowTextSpaced(ValueHandle s, Fixed aw, Fixed ac) override {
    add("\" " + num(aw) + " " + num(ac) + " " + bytes(s.value));
    return 1;
  }
  // Either pointer may be null and is then logged as "-". Properties appear only as the number of
  // their value type, so a name and a dictionary can be told apart without their contents.
  int beginMarkedContent(const lumora::pdf::Value* tag, const lumora::pdf::Value* props) override {
    add("BMC " + (tag ? bytes(tag) : std::string("-")) + " " +
        (props ? std::to_string(props->type) : std::string("-")));
    return 0;
  }
  int endMarkedContent() override { add("EMC"); return 0; }
};

}  // namespace contenttest
