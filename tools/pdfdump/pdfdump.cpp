// pdfdump [--password PASSWORD] xref FILE | object FILE NUMBER | stream FILE NUMBER
//         | edit FILE OUT [--set NUMBER=VALUE]... [--new VALUE]... [--xref-stream]
//         | function FILE NUMBER X... | colour FILE NUMBER gray|rgb|cmyk C...
// Shows what the PDF engine reads from a file: one line per in-use
// cross-reference entry, an object as PDF syntax, or a stream's decoded
// bytes. An encrypted file is opened with the password given (none: the
// empty password). Errors go to standard error as the engine's error text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/document_open.h"
#include "engine/store/pdf/stream.h"
#include "colour_commands.h"
#include "edit.h"
#include "value_writer.h"

using namespace lumora;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: pdfdump [--password PASSWORD] xref FILE\n"
               "       pdfdump [--password PASSWORD] object FILE NUMBER\n"
               "       pdfdump [--password PASSWORD] stream FILE NUMBER\n"
               "       pdfdump [--password PASSWORD] edit FILE OUT [--set NUMBER=VALUE]... [--new VALUE]...\n"
               "               [--xref-stream]\n"
               "       pdfdump [--password PASSWORD] function FILE NUMBER X...\n"
               "       pdfdump [--password PASSWORD] colour FILE NUMBER gray|rgb|cmyk C...\n");
  return 2;
}

// Accepts only a whole string that reads as a decimal number from 0 to 2147483647; on failure *out
// keeps its old value, so callers can go straight to the usage text.
bool parseNumber(const char* text, int32_t* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // strtol reports a value too large for long only through errno, which is why errno is cleared
  // first; the explicit upper bound matters where long has 64 bits. end == text catches input
  // without digits and *end != 0 catches trailing characters, so "12" passes while "", "12a" and
  // "-1" are refused.
  if (errno != 0 || end == text || *end != 0 || v < 0 || v > 0x7FFFFFFF) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Highest number listed: the trailer's Size bounds the walk.
constexpr int32_t kMaxListed = 1 << 24;

int listXRef(pdf::Document* doc) {
  int32_t last = doc->highestObjectNumber;
  // Keeps the walk finite for a very large object number: the last one visited is then 16777215.
  if (last >= kMaxListed) last = kMaxListed - 1;
  for (int32_t n = 0; n <= last; ++n) {
    pdf::XRefEntry e = doc->getXRefEntry(n);
    // Entries of any type other than these two print nothing. For a compressed entry, offset is
    // printed as the number of the object stream and index as the place within it.
    if (e.type == pdf::kInUse)
      std::printf("%d %d offset %d\n", n, e.generation, e.offset);
    else if (e.type == pdf::kCompressed)
      std::printf("%d %d objstm %d %d\n", n, e.generation, e.offset, e.index);
  }
  return 0;
}

int showObject(pdf::Document* doc, int32_t n) {
  pdf::XRefEntry e = doc->getXRefEntry(n);
  // Only an in-use entry supplies its own generation. An object inside an object stream has
  // generation 0 by the PDF format, and other entries are looked up with 0 as well.
  int32_t gen = e.type == pdf::kInUse ? e.generation : 0;
  pdf::ObjectHandle h = doc->loadObject(n, gen);
  std::string out;
  pdfdump::writeValue(&out, h.value);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int showStream(pdf::Document* doc, int32_t n) {
  pdf::XRefEntry e = doc->getXRefEntry(n);
  int32_t gen = e.type == pdf::kInUse ? e.generation : 0;
  pdf::ObjectHandle h = doc->loadObject(n, gen);
  // A stream has the dictionary type and differs only in its container, so the type is tested
  // before the container is read. Anything else is raised as an engine error, which main prints
  // and turns into exit code 1.
  if (h.type() != pdf::kDictionary || !h.value->container->isStream())
    throwRuntimeError(kErrBadData);
  dataio::BlockSourceRef chain = pdf::Stream::openDecoded(h, false, nullptr);
  // Pulls decoded blocks one at a time, so the whole stream is not gathered in memory here; a
  // block of length 0 marks the end.
  for (;;) {
    dataio::BlockRef b = chain->getNextBlock();
    if (b->length == 0) break;
    std::fwrite(b->data, 1, b->length, stdout);
  }
  return 0;
}

}  // namespace

// Removes "--password VALUE" from the arguments; false when it has no value.
bool takePassword(int* argc, char** argv, std::string* password) {
  // Looks at every position, so the option may stand before or after the command. Only the first
  // occurrence is taken out, and without one the arguments stay as they are and the result is
  // still true.
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--password") != 0) continue;
    if (i + 1 >= *argc) return false;
    *password = argv[i + 1];
    // Closes the gap by moving later entries down two places, including the null that ends argv.
    // With argc 5 and "--password" at 1, entries 3, 4 and 5 move to 1, 2 and 3, and argc becomes
    // 3.
    for (int k = i; k + 2 <= *argc; ++k) argv[k] = argv[k + 2];
    *argc -= 2;
    return true;
  }
  return true;
}

// Whether the document may be read; reports why not.
bool securityReady(pdf::Document* doc) {
  pdf::SecurityHandler* h = doc->installedSecurityHandler();
  if (h != nullptr && h->isReady()) return true;
  // A filter other than Standard is reported as an unknown handler, because no password could help
  // there; every other failure is reported as a wrong password.
  if (doc->securityFilter.engaged() && !doc->securityFilter->nameEquals("Standard"))
    std::fprintf(stderr, "pdfdump: E_PDF_UNKNOWN_SECURITY_HANDLER\n");
  else
    std::fprintf(stderr, "pdfdump: incorrect password\n");
  return false;
}

int main(int argc, char** argv) {
  std::string password;
  // The password has to come out first, since the checks below count arguments and read them by
  // fixed position.
  if (!takePassword(&argc, argv, &password)) return usage();
  if (argc < 3) return usage();
  std::string command = argv[1];
  const char* path = argv[2];
  int32_t number = 0;
  if (command == "xref") {
    if (argc != 3) return usage();
  } else if (command == "object" || command == "stream") {
    // The number is parsed before the engine is entered, so a malformed command line ends with
    // code 2 without opening the document.
    if (argc != 4 || !parseNumber(argv[3], &number)) return usage();
  } else if (command == "edit") {
    if (argc < 4) return usage();
  } else if (command == "function") {
    if (argc < 4 || !parseNumber(argv[3], &number)) return usage();
  } else if (command == "colour") {
    if (argc < 5 || !parseNumber(argv[3], &number)) return usage();
  } else {
    return usage();
  }
  AppContext context;
  // Declared after context, so it is destroyed first and the engine is left while the context
  // still exists.
  EngineLockScope scope(&context, 0, 16384, 4096);
  if (!scope.entered()) {
    std::fprintf(stderr, "pdfdump: cannot enter the engine\n");
    return 1;
  }
  // Used only to name the document in error text; the file itself is opened by its plain path.
  std::string url = std::string("file://") + path;
  pdf::DocumentCacheSet* set = nullptr;
  int rc = 1;
  try {
    set = pdf::openDocumentFile(&context, path,
                                reinterpret_cast<const uint8_t*>(password.data()),
                                static_cast<int32_t>(password.size()));
    // Checked before any command runs, so no object is shown or edited without a ready security
    // handler. The final else can only be "stream", because other command names were refused
    // above.
    if (!securityReady(set->document))
      rc = 1;
    else if (command == "xref")
      rc = listXRef(set->document);
    else if (command == "object")
      rc = showObject(set->document, number);
    else if (command == "edit")
      rc = pdfdump::runEdit(set->document, argv[3], argc - 4, argv + 4);
    else if (command == "function")
      rc = pdfdump::runFunction(&context, set->document, number, argc - 4, argv + 4);
    else if (command == "colour")
      rc = pdfdump::runColour(&context, set->document, number, argv[4], argc - 5, argv + 5);
    else
      rc = showStream(set->document, number);
  } catch (const error& e) {
    char text[512];
    pdf::formatEngineError(text, sizeof text, 'E', e, url.c_str(), -1, "pdfdump");
    std::fprintf(stderr, "%s\n", text);
    rc = 1;
  }
  // Runs after success and after a caught error alike, while the engine scope and the context's
  // heap are still alive.
  pdf::DocumentCacheSet::destroy(&context.heap, set);
  std::fflush(stdout);
  return rc;
}
