// pdfdump edit: object changes given as PDF syntax, saved by incremental
// update.
#pragma once

#include "engine/store/pdf/document.h"

namespace pdfdump {

// Runs "edit FILE OUT --set N=VALUE ... --new VALUE ... [--xref-stream]"
// on the opened document of FILE (args from --set on). Prints one line
// "new N G" per added object. Returns the exit status: 0 saved, 2 for a
// bad argument (message on stderr); engine errors propagate.
int runEdit(lumora::pdf::Document* doc, const char* out, int argc, char** argv);

}  // namespace pdfdump
