// contenttrace FILE PAGE: replays page PAGE (from 1) of FILE into a tracing
// handler and prints one line per handler operation; an error is written to
// standard error after the trace ("lumora_runtime 2"), with a non-zero exit.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/content/content_cache.h"
#include "engine/docstruct/page_tree.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/document_open.h"
#include "trace_handler.h"

using namespace lumora;

namespace {

int usage() {
  std::fprintf(stderr, "usage: contenttrace FILE PAGE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  char* end = nullptr;
  long page = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != 0 || page < 1 || page > 0x7FFFFFFF) return usage();
  AppContext context;
  EngineLockScope scope(&context, 0, 16384, 4096);
  if (!scope.entered()) {
    std::fprintf(stderr, "contenttrace: cannot enter the engine\n");
    return 1;
  }
  pdf::DocumentCacheSet* set = nullptr;
  int rc = 0;
  std::string trace;
  try {
    set = pdf::openDocumentFile(&context, argv[1]);
    content::ContentCache cache(&context, content::ContentCache::kPages, nullptr);
    pdf::DictionaryHandle pageObject = docstruct::PageTree::pageObject(set->document, static_cast<int32_t>(page - 1));
    content::ParsedContentRecord* record = cache.acquire(pageObject);
    try {
      // The handler's graphics states live in this scope of the thread arena.
      ArenaMark states(context.currentThread->arena);
      content::GraphicsStateFactory factory(&context, Matrix::identity(), IntRect{0, 0, 1, 1}, nullptr, false);
      contenttrace::TraceHandler handler(&context, &factory, record->content.source());
      try {
        record->content.execute(&handler);
      } catch (...) {
        trace = handler.text;
        throw;
      }
      trace = handler.text;
    } catch (...) {
      content::ContentCache::release(&context, record);
      throw;
    }
    content::ContentCache::release(&context, record);
  } catch (const error& e) {
    std::fwrite(trace.data(), 1, trace.size(), stdout);
    std::fflush(stdout);
    char id[128];
    formatErrorId(e, id, sizeof id);
    std::fprintf(stderr, "%s\n", id);
    rc = 1;
    trace.clear();
  }
  std::fwrite(trace.data(), 1, trace.size(), stdout);
  std::fflush(stdout);
  pdf::DocumentCacheSet::destroy(&context.heap, set);
  return rc;
}
