// The 45 operations the content parser calls, one per content operator
// group, in slot order. Each returns a continue flag: 0 ends the parse pass.
// Numbers arrive as 16.16 values; names, strings, arrays and dictionaries as
// handles on the operand's value on the stack, valid during the call only.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"
#include "engine/store/pdf/value.h"

namespace lumora {
class AppContext;
namespace dataio {
class DataStream;
}
namespace content {

class OperandStack;

struct ValueHandle {
  const pdf::Value* value;
  AppContext* context;
};

// Fill modes of paintPath and of the path word; clip modes of clip.
enum FillMode : int { kFillNonZero = 0, kFillEvenOdd = 1, kFillNone = 2 };
// Families of setDeviceColor.
enum DeviceFamily : int { kFamilyGray = 0, kFamilyRGB = 1, kFamilyCMYK = 2 };

class OperatorTarget {
 public:
  virtual ~OperatorTarget() = default;

  virtual int saveState() = 0;                                     // q
  virtual int restoreState() = 0;                                  // Q
  virtual int concatMatrix(const Fixed m[6]) = 0;                  // cm
  virtual int setLineWidth(Fixed w) = 0;                           // w
  virtual int setLineCap(int32_t cap) = 0;                         // J
  virtual int setLineJoin(int32_t join) = 0;                       // j
  virtual int setMiterLimit(Fixed m) = 0;                          // M
  virtual int setDash(ValueHandle array, Fixed phase) = 0;         // d
  virtual int setRenderingIntent(ValueHandle name) = 0;            // ri
  virtual int setFlatness(Fixed f) = 0;                            // i
  virtual int setExtGState(ValueHandle name) = 0;                  // gs
  virtual int moveTo(Fixed x, Fixed y) = 0;                        // m
  virtual int lineTo(Fixed x, Fixed y) = 0;                        // l
  virtual int curveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) = 0;  // c
  virtual int curveToV(Fixed x2, Fixed y2, Fixed x3, Fixed y3) = 0;                    // v
  virtual int curveToY(Fixed x1, Fixed y1, Fixed x3, Fixed y3) = 0;                    // y
  virtual int closePath() = 0;                                     // h
  virtual int rectangle(Fixed x, Fixed y, Fixed w, Fixed h) = 0;   // re
  virtual int doXObject(ValueHandle name) = 0;                     // Do
  virtual int inlineImage(ValueHandle dictionary, dataio::DataStream* data) = 0;  // BI
  virtual int paintShading(ValueHandle name) = 0;                  // sh
  virtual int clip(int evenOdd) = 0;                               // W, W*
  virtual int paintPath(int stroke, int fillMode) = 0;             // S s f F f* B B* b b* n
  virtual int setColorSpace(int stroke, ValueHandle name) = 0;     // CS, cs
  virtual int setDeviceColor(OperandStack* stack, int family, int stroke) = 0;  // G g RG rg K k
  virtual int setColor(OperandStack* stack, int stroke, int n) = 0;            // SC SCN sc scn
  virtual int beginText() = 0;                                     // BT
  virtual int endText() = 0;                                       // ET
  virtual int setCharSpacing(Fixed v) = 0;                         // Tc
  virtual int setWordSpacing(Fixed v) = 0;                         // Tw
  virtual int setHorizontalScaling(Fixed factor) = 0;              // Tz
  virtual int setLeading(Fixed v) = 0;                             // TL
  virtual int setFont(Fixed size, ValueHandle name) = 0;           // Tf
  virtual int setTextRenderMode(int32_t mode) = 0;                 // Tr
  virtual int setTextRise(Fixed v) = 0;                            // Ts
  virtual int moveText(Fixed tx, Fixed ty) = 0;                    // Td
  virtual int moveTextSetLeading(Fixed tx, Fixed ty) = 0;          // TD
  virtual int setTextMatrix(const Fixed m[6]) = 0;                 // Tm
  virtual int nextLine() = 0;                                      // T*
  virtual int showText(ValueHandle string) = 0;                    // Tj
  virtual int showTextArray(ValueHandle array) = 0;                // TJ
  virtual int nextLineShowText(ValueHandle string) = 0;            // '
  virtual int nextLineShowTextSpaced(ValueHandle string, Fixed aw, Fixed ac) = 0;  // "
  // tag: a name or null; properties: any value or null.
  virtual int beginMarkedContent(const pdf::Value* tag, const pdf::Value* properties) = 0;
  virtual int endMarkedContent() = 0;                              // EMC
};

}  // namespace content
}  // namespace lumora
