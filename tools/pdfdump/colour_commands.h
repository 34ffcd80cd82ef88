// pdfdump function / colour: evaluates a function object, or converts a
// colour of a colour-space object, and prints the results in 16.16 and in
// bytes.
#pragma once

#include "engine/store/pdf/document.h"

namespace pdfdump {

// "function FILE NUMBER X...": object NUMBER built as a function and
// evaluated at the inputs X (decimal numbers). Prints two lines:
//   fixed V...   the 16.16 outputs as signed integers (65536 is 1.0)
//   bytes B...   the byte-family outputs for inputs round(X x 255)
// Returns 2 for bad arguments (message on stderr); engine errors propagate.
int runFunction(lumora::AppContext* context, lumora::pdf::Document* doc, int32_t number, int argc,
                char** argv);

// "colour FILE NUMBER gray|rgb|cmyk C...": object NUMBER (a colour-space
// name or array) resolved as a colour operator would, and the colour C...
// (in the space's units: an index, L a b, tints) converted to the device
// space named. Prints the same two lines as runFunction; the byte inputs
// are the components normalised over their ranges (an index as it is).
int runColour(lumora::AppContext* context, lumora::pdf::Document* doc, int32_t number, const char* target,
              int argc, char** argv);

}  // namespace pdfdump
