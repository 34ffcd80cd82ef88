/*
 * Gives typed access to the operand stack, raising kErrBadData for a missing operand or one of the
 * wrong type. The typed pops check before they drop, so a mismatch leaves the operand in place.
 */
#include "engine/content/operand_stack.h"

#include "engine/runtime/error.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace content {

pdf::Value* OperandStack::top() {
  pdf::Value* v = entries_.top();
  if (v == nullptr) throwRuntimeError(kErrBadData);
  return v;
}

pdf::Value* OperandStack::at(uint32_t n) {
  pdf::Value* v = entries_.at(n);
  if (v == nullptr) throwRuntimeError(kErrBadData);
  return v;
}

int32_t OperandStack::popInteger() {
  pdf::Value* v = top();
  if (v->type != pdf::kInteger) throwRuntimeError(kErrBadData);
  // Copied out before drop(), because v points at the stack's entry.
  int32_t r = v->i;
  drop();
  return r;
}

Fixed OperandStack::popFixed() {
  pdf::Value* v = top();
  Fixed r;
  switch (v->type) {
    // Reals already hold 16.16 in i, while integers are scaled: 3 becomes 0x30000.
    case pdf::kReal: r = v->i; break;
    case pdf::kTextReal: r = pdf::ObjectHandle::fixedValue(v); break;
    case pdf::kInteger: r = integerToFixed(v->i); break;
    case pdf::kClampedInteger: r = integerToFixed(*v->clamped); break;
    default: throwRuntimeError(kErrBadData);
  }
  drop();
  return r;
}

int OperandStack::popBool() {
  pdf::Value* v = top();
  if (v->type != pdf::kBoolean) throwRuntimeError(kErrBadData);
  int r = v->u != 0 ? 1 : 0;
  drop();
  return r;
}

void OperandStack::drop() {
  pdf::Value dummy;
  if (!entries_.pop(&dummy)) throwRuntimeError(kErrBadData);
}

void OperandStack::clear() {
  pdf::Value dummy;
  // Unlike drop(), running out of entries is the normal end here.
  while (entries_.pop(&dummy)) {
  }
}

}  // namespace content
}  // namespace lumora
