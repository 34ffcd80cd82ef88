#include "value_writer.h"

#include <cstdio>

#include "engine/store/pdf/real_number.h"

namespace pdfdump {

using namespace lumora::pdf;

namespace {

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

void writeString(std::string* out, const ByteRecord* r) {
  if (r->hexFlag) {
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
    unsigned char c = r->bytes[i];
    if (c == '(' || c == ')' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c < 0x20 || c > 0x7E) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out->append(buf);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->push_back(')');
}

}  // namespace

void writeValue(std::string* out, const Value* v) {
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
      out->append("<<");
      ValueList& e = v->container->elements;
      for (uint32_t i = 0; i < e.size(); ++i) {
        out->push_back(' ');
        writeValue(out, e.at(i));
      }
      out->append(" >>");
      break;
    }
    default: out->append("?"); break;
  }
}

}  // namespace pdfdump
