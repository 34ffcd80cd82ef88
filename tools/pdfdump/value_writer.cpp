/*
 * Turns an engine value into PDF text by switching on its type and appending to one output string.
 * Arrays and dictionaries call the same function for their elements, while names and strings go
 * through helpers that choose the escaping. References are printed and not followed, so objects
 * that refer to each other in a circle do not cause endless recursion. A stream comes out as its
 * dictionary alone, without its data.
 */
#include "value_writer.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/store/pdf/real_number.h"

namespace pdfdump {

using namespace lumora::pdf;

namespace {

// Bytes outside 0x21 to 0x7E, the delimiters and "#" itself become "#" and two hex digits, so the
// name reads back as a single token: the bytes "A B" give "/A#20B".
void writeName(std::string* out, const ByteRecord* r) {
  out->push_back('/');
  for (int32_t i = 0; i < r->length; ++i) {
    unsigned char c = r->bytes[i];
    if (c < 0x21 || c > 0x7E || c == '#' || c == '/' || c == '%' || c == '(' || c == ')' ||
        c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "#%02X", c);
      out->append(buf);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

// Text of printable ASCII (and the usual control escapes) is written as a
// literal string, anything else in hexadecimal, whatever form the file used:
// the form qpdf prints, so that the two compare as text.
void writeString(std::string* out, const ByteRecord* r) {
  // One byte outside the accepted set sends the whole string to hexadecimal, so bytes 41 00 give
  // <4100>. An empty string counts as text and gives ().
  bool text = true;
  for (int32_t i = 0; i < r->length && text; ++i) {
    unsigned char c = r->bytes[i];
    text = (c >= 0x20 && c <= 0x7E) || c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f';
  }
  if (!text) {
    out->push_back('<');
    for (int32_t i = 0; i < r->length; ++i) {
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02x", r->bytes[i]);
      out->append(buf);
    }
    out->push_back('>');
    return;
  }
  out->push_back('(');
  for (int32_t i = 0; i < r->length; ++i) {
    char c = static_cast<char>(r->bytes[i]);
    // Parentheses are escaped even when balanced, and the backslash too, so the closing
    // parenthesis added at the end is the only bare one: a(b becomes (a\(b).
    const char* esc = nullptr;
    switch (c) {
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '(': esc = "\\("; break;
      case ')': esc = "\\)"; break;
      case '\\': esc = "\\\\"; break;
      default: break;
    }
    if (esc != nullptr)
      out->append(esc);
    else
      out->push_back(c);
  }
  out->push_back(')');
}

}  // namespace

void writeValue(std::string* out, const Value* v) {
  // Large enough for the longest use, a reference with two 11-character numbers, which needs 26
  // bytes with its ending zero.
  char buf[48];
  switch (v->type) {
    case kNull: out->append("null"); break;
    case kBoolean: out->append(v->u ? "true" : "false"); break;
    case kInteger:
      std::snprintf(buf, sizeof buf, "%d", v->i);
      out->append(buf);
      break;
    case kClampedInteger:
      std::snprintf(buf, sizeof buf, "%d", *v->clamped);
      out->append(buf);
      break;
    case kReal: {
      char text[kRealTextMax];
      // formatReal fills text and its result is used as the length, so text need not end in a
      // zero.
      out->append(text, formatReal(v->i, text));
      break;
    }
    case kTextReal: out->append(v->real->text, v->real->length); break;
    case kName: writeName(out, v->bytes); break;
    case kString: writeString(out, v->bytes); break;
    case kReference:
      std::snprintf(buf, sizeof buf, "%d %d R", v->ref->number, v->ref->generation);
      out->append(buf);
      break;
    // Each element is preceded by a space, so 1 and 2 give "[ 1 2 ]" and an empty array gives "[
    // ]".
    case kArray: {
      out->append("[");
      ValueList& e = v->container->elements;
      for (uint32_t i = 0; i < e.size(); ++i) {
        out->push_back(' ');
        writeValue(out, e.at(i));
      }
      out->append(" ]");
      break;
    }
    case kDictionary: {
      // Keys in byte order, as qpdf lists them, so the two compare as text.
      ValueList& e = v->container->elements;
      std::vector<std::pair<std::string, uint32_t>> keys;
      // Elements alternate between key and value. The bound i + 1 < size skips a last key without
      // a value, and keeps the k.second + 1 below in range.
      for (uint32_t i = 0; i + 1 < e.size(); i += 2) {
        const Value* k = e.at(i);
        // The sort uses the raw name bytes, before any "#" escaping. A key that is not a name
        // sorts as an empty string, ahead of the non-empty names, but is still written as its own
        // value.
        std::string key = k->type == kName ? std::string(reinterpret_cast<const char*>(k->bytes->bytes),
                                                         static_cast<size_t>(k->bytes->length))
                                           : std::string();
        keys.emplace_back(key, i);
      }
      // Stable, so entries with equal keys stay in the order they have in the dictionary.
      std::stable_sort(keys.begin(), keys.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      out->append("<<");
      for (const auto& k : keys) {
        out->push_back(' ');
        writeValue(out, e.at(k.second));
        out->push_back(' ');
        writeValue(out, e.at(k.second + 1));
      }
      out->append(" >>");
      break;
    }
    default: out->append("?"); break;
  }
}

}  // namespace pdfdump
