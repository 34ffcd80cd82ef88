// fontdump [--password P] fonts FILE
//   one line per font dictionary that the pages use: object number,
//   Subtype, BaseFont, usable, program kind, embedding, glyph count,
//   ascent, descent, FontBBox (16.16 integers) and the widths in 16.16:
//   all 256 codes of simple fonts, DW and every CID that W names of Type0.
// fontdump [--password P] text FILE PAGE
//   the UTF-8 text of each string shown on page PAGE (from 1) through its
//   font's text decoder, one show per line.
// Errors go to standard error as the engine's error text; exit status 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/content/content_cache.h"
#include "engine/docstruct/page_tree.h"
#include "engine/fonts/cid_font.h"
#include "engine/fonts/font_cache.h"
#include "engine/fonts/simple_font.h"
#include "engine/fonts/text_decoder.h"
#include "engine/fonts/type3_font.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/document_open.h"
#include "engine/store/pdf/security_hook.h"
#include "trace_handler.h"

using namespace lumora;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: fontdump [--password P] fonts FILE\n"
               "       fontdump [--password P] text FILE PAGE\n");
  // Status 2 marks a wrong command line, while a run that fails returns 1.
  return 2;
}

// Removes the first --password and its value from argv, so that main can check the remaining
// arguments by position. False means that the option came last with no value after it; a command
// line without the option is fine and leaves password empty.
bool takePassword(int* argc, char** argv, std::string* password) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--password") != 0) continue;
    if (i + 1 >= *argc) return false;
    *password = argv[i + 1];
    // The copy runs far enough to move the null pointer that ends argv. With five arguments and i
    // = 1, argv[3] receives argv[5], which is that null.
    for (int k = i; k + 2 <= *argc; ++k) argv[k] = argv[k + 2];
    *argc -= 2;
    return true;
  }
  return true;
}

// The result points into the name's own bytes, so it has to be used while the handle lives.
// Anything that is not a name gives "-", which keeps the columns of the output line in place.
const char* nameOf(const pdf::ObjectHandle& h) {
  return h.type() == pdf::kName ? reinterpret_cast<const char*>(h.value->bytes->bytes) : "-";
}

const char* programKind(const fonts::Font* f) {
  // Type3 has to be ruled out first, because the cast below is meant only for fonts that are a
  // DescriptorFont.
  if (f->isType3()) return "Type3";
  const fonts::DescriptorFont* d = static_cast<const fonts::DescriptorFont*>(f);
  switch (d->programSource) {
    case fonts::kProgramEmbedded:
      switch (d->embeddedKind) {
        case fonts::kFontFileCFF: return "CFF";
        case fonts::kFontFileType1: return "Type1";
        case fonts::kFontFileTrueType: return "TrueType";
        default: return "unknown";
      }
    case fonts::kProgramBuiltIn: return "builtin";
    case fonts::kProgramSubstitute: return "substitute";
    case fonts::kProgramFallback: return "fallback";
    default: return "none";
  }
}

// Appends one code point in one to four bytes, lead byte first. U+20AC takes the three-byte branch
// and gives E2 82 AC. The value is not checked here: callers replace unpaired halves or values
// above 0x10FFFF before the call.
void writeUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | cp >> 6));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | cp >> 12));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | cp >> 18));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 units one per word to UTF-8 (unpaired halves become U+FFFD).
void unitsToUtf8(std::string* out, const uint32_t* p, const uint32_t* end) {
  while (p < end) {
    uint32_t u = *p++ & 0xFFFF;
    // A high half joins the next unit only if that unit exists and is a low half. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u < 0xDC00 && p < end && (*p & 0xFFFF) >= 0xDC00 && (*p & 0xFFFF) < 0xE000) {
      writeUtf8(out, 0x10000 + ((u - 0xD800) << 10) + ((*p++ & 0xFFFF) - 0xDC00));
    } else if (u >= 0xD800 && u < 0xE000) {
      // Only the unpaired half is consumed, so the unit after it is still decoded on its own.
      writeUtf8(out, 0xFFFD);
    } else {
      writeUtf8(out, u);
    }
  }
}

// Builds the whole line before anything is printed. Missing metrics are handled here with dashes,
// while other errors leave the function, and listFonts then reports the font without a
// half-written line.
std::string describe(pdf::FontCache* cache, const pdf::ObjectHandle& dict, int32_t number) {
  fonts::FontRef font = cache->getFont(dict);
  std::string line = std::to_string(number);
  line += std::string(" ") + nameOf(pdf::Dictionary::get(dict, "Subtype"));
  line += std::string(" ") + nameOf(pdf::Dictionary::get(dict, "BaseFont"));
  line += " usable=" + std::to_string(font->usable);
  line += std::string(" program=") + programKind(font.get());
  // The Type3 test guards the cast through short-circuit evaluation, so a Type3 font is reported
  // as not embedded.
  bool embedded = !font->isType3() &&
                  static_cast<const fonts::DescriptorFont*>(font.get())->programSource == fonts::kProgramEmbedded;
  line += std::string(" embedded=") + (embedded ? "yes" : "no");
  fonts::FontProgramRef* program = font->programRef();
  // Stays 0 for a font that is not Type3 and has no program loaded.
  int32_t glyphs = 0;
  if (font->isType3()) {
    glyphs = static_cast<const fonts::Type3Font*>(font.get())->glyphCount;
  } else if (program != nullptr && program->get() != nullptr) {
    glyphs = program->get()->glyphCount();
  }
  line += " glyphs=" + std::to_string(glyphs);
  Fixed a = 0, d = 0;
  // The text is appended only after the call has returned, so an error leaves the line unchanged
  // for the dashes in the handler. The bounding box below is treated separately, since one can
  // fail without the other.
  try {
    font->getAscentDescent(&a, &d);
    line += " ascent=" + std::to_string(a) + " descent=" + std::to_string(d);
  } catch (const error&) {
    line += " ascent=- descent=-";
  }
  try {
    FixedRect box;
    font->getFontBBox(&box);
    line += " bbox=" + std::to_string(box.x0) + "," + std::to_string(box.y0) + "," +
            std::to_string(box.x1) + "," + std::to_string(box.y1);
  } catch (const error&) {
    line += " bbox=-";
  }
  fonts::FontEncoding* enc = font->encodingObject();
  pdf::NameHandle subtype = pdf::Dictionary::getRequiredName(dict, "Subtype");
  if (enc == nullptr) {
    line += " widths=-";
  } else if (subtype.nameEquals("Type0")) {
    const fonts::CIDEncoding* c = static_cast<const fonts::CIDEncoding*>(enc);
    line += " dw=" + std::to_string(c->metrics.defaultWidth) + " w=";
    bool first = true;
    for (const fonts::CIDMetrics::Width& w : c->metrics.widths) {
      if (!first) line += ",";
      first = false;
      line += std::to_string(w.cid) + ":" + std::to_string(w.width);
    }
  } else {
    const fonts::SimpleEncoding* s = static_cast<const fonts::SimpleEncoding*>(enc);
    line += " widths=";
    // The comma goes before every width but the first, so the list has 256 values and 255 commas.
    for (int c = 0; c < 256; ++c) line += (c ? "," : "") + std::to_string(s->width[c]);
  }
  return line + "\n";
}

// The fonts of one Resources dictionary and of the forms it holds.
void collectFonts(const pdf::ObjectHandle& resources, std::map<int64_t, std::pair<int32_t, pdf::ObjectHandle>>* fonts,
                  std::set<const void*>* seen, int depth) {
  // The depth limit bounds the recursion through forms nested in forms.
  if (resources.type() != pdf::kDictionary || depth > 16) return;
  // Resources shared by several pages or forms are walked once, and a form that leads back to its
  // own resources ends here.
  if (!seen->insert(resources.value).second) return;
  pdf::ObjectHandle fontDict = pdf::Dictionary::get(resources, "Font");
  if (fontDict.type() == pdf::kDictionary) {
    pdf::ValueList& items = fontDict.value->container->elements;
    // Keys and values alternate in elements, so the value of the entry at i is at i + 1.
    for (uint32_t i = 0; i + 1 < items.size(); i += 2) {
      pdf::Value* v = items.at(i + 1);
      // The object number has to be taken from the raw value, because the resolved handle below no
      // longer shows the reference. A font written directly in the dictionary gets 0.
      int32_t number = v->type == pdf::kReference ? v->ref->number : 0;
      pdf::ObjectHandle f = fontDict.fromRawValue(v, true);
      if (f.type() != pdf::kDictionary) continue;
      // Indirect fonts are keyed by object number and direct ones by a negated address, so the two
      // kinds do not mix. The map therefore lists direct fonts first and then the others by rising
      // number, and emplace keeps the first entry for a font met again.
      int64_t key = number != 0 ? number : -static_cast<int64_t>(reinterpret_cast<intptr_t>(f.value) & 0x7FFFFFFF);
      fonts->emplace(key, std::make_pair(number, f));
    }
  }
  pdf::ObjectHandle xobjects = pdf::Dictionary::get(resources, "XObject");
  if (xobjects.type() == pdf::kDictionary) {
    pdf::ValueList& items = xobjects.value->container->elements;
    for (uint32_t i = 0; i + 1 < items.size(); i += 2) {
      pdf::ObjectHandle x = xobjects.fromRawValue(items.at(i + 1), true);
      if (x.type() != pdf::kDictionary || !pdf::Dictionary::get(x, "Subtype").nameEquals("Form")) continue;
      collectFonts(pdf::Dictionary::get(x, "Resources"), fonts, seen, depth + 1);
    }
  }
}

// Collects the fonts of all pages first and describes them afterwards, so a font used on many
// pages gives one line.
int listFonts(AppContext* context, pdf::Document* doc) {
  pdf::FontCache cache(context);
  std::map<int64_t, std::pair<int32_t, pdf::ObjectHandle>> fonts;
  std::set<const void*> seen;
  int32_t pages = docstruct::PageTree::pageCount(doc);
  for (int32_t p = 0; p < pages; ++p) {
    pdf::DictionaryHandle page = docstruct::PageTree::pageObject(doc, p);
    collectFonts(docstruct::PageTree::inheritedAttribute(page, "Resources"), &fonts, &seen, 0);
  }
  int rc = 0;
  for (auto& f : fonts) {
    // The try is inside the loop so that one broken font does not stop the list. It leaves "N
    // error" on standard output, details on standard error, and an exit status of 1.
    try {
      std::string line = describe(&cache, f.second.second, f.second.first);
      std::fwrite(line.data(), 1, line.size(), stdout);
    } catch (const error& e) {
      char id[128];
      formatErrorId(e, id, sizeof id);
      std::printf("%d error\n", f.second.first);
      std::fprintf(stderr, "fontdump: font %d: %s\n", f.second.first, id);
      rc = 1;
    }
  }
  return rc;
}

// Writes the text of each show through the fonts' text decoders.
class TextDumpHandler final : public contenttrace::TraceHandler {
 public:
  TextDumpHandler(AppContext* context, content::GraphicsStateFactory* factory,
                  content::ContentSource* scope, pdf::FontCache* cache)
      : TraceHandler(context, factory, scope), cache_(cache) {}
  ~TextDumpHandler() override {
    // The map owns the decoders, and decoder_ is only a second pointer to one of them, so it is
    // not deleted separately.
    for (auto& d : decoders_) context_->heap.deleteObject(d.second);
  }

  std::string lines;

  void setFont(Fixed size, const char* name) override {
    // Runs the base body first, so the graphics state follows the font change even when no decoder
    // is found below.
    TraceHandler::setFont(size, name);
    // Without this reset, a font that cannot be found would have its text decoded with the
    // previous font's decoder. With null, decode adds nothing and the show gives an empty line.
    decoder_ = nullptr;
    pdf::ObjectHandle dict;
    const pdf::ObjectHandle* resources = currentResources();
    if (resources != nullptr) dict = pdf::Dictionary::getNestedEntry(resources, "Font", name);
    if (dict.type() != pdf::kDictionary) return;
    // Decoders are kept per font dictionary, so switching back and forth between fonts loads each
    // one once.
    auto it = decoders_.find(dict.value);
    if (it != decoders_.end()) {
      decoder_ = it->second;
      return;
    }
    decoder_ = fonts::Font::loadEncodingAndToUnicode(context_, cache_, dict);
    decoders_[dict.value] = decoder_;
  }
  // Replaces the trace line with decoded text. Each show ends with a newline even if nothing was
  // decoded, so lines and shows stay matched.
  void showText(const uint8_t* bytes, int32_t length, content::ShowRecord*) override {
    std::string line;
    decode(&line, bytes, length);
    lines += line + "\n";
  }
  void showTextArray(content::TextArrayElement** elements, int32_t count, content::ShowRecord*) override {
    std::string line;
    for (int32_t i = 0; i < count; ++i) {
      const content::TextArrayElement* e = elements[i];
      // Numbers in the array are skipped, so its strings join without a space even where an
      // adjustment leaves a wide gap.
      if (e->type == pdf::kString) decode(&line, e->string->bytes, e->string->length);
    }
    lines += line + "\n";
  }

 private:
  void decode(std::string* out, const uint8_t* bytes, int32_t length) {
    if (decoder_ == nullptr || length <= 0) return;
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + length;
    while (p < end) {
      text::CMapResult r{0, nullptr, nullptr};
      const uint8_t* before = p;
      decoder_->nextCharacter(&r, &p, end, nullptr);
      // Steps over one byte when the decoder consumed nothing, since the loop would otherwise
      // never end.
      if (p == before) ++p;
      // A range of UTF-16 units takes precedence over the single value, and it can hold several
      // characters for one code. A value of 0 without a range writes nothing.
      if (r.begin != nullptr) {
        unitsToUtf8(out, r.begin, r.end);
      } else if (r.value != 0) {
        writeUtf8(out, r.value > 0x10FFFF ? 0xFFFD : r.value);
      }
    }
  }

  pdf::FontCache* cache_;
  text::TextDecoder* decoder_ = nullptr;
  std::map<const void*, text::TextDecoder*> decoders_;
};

int dumpText(AppContext* context, pdf::Document* doc, int32_t page) {
  pdf::FontCache fontCache(context);
  content::ContentCache cache(context, content::ContentCache::kPages, nullptr);
  // Pages count from 1 on the command line and from 0 in the page tree.
  pdf::DictionaryHandle pageObject = docstruct::PageTree::pageObject(doc, page - 1);
  // The record stays acquired while the handler reads from it and must be released on the normal
  // path and on the error path alike.
  content::ParsedContentRecord* record = cache.acquire(pageObject);
  std::string text;
  try {
    // Declared before the factory and the handler, so it is destroyed after both of them.
    ArenaMark states(context->currentThread->arena);
    content::GraphicsStateFactory factory(context, Matrix::identity(), IntRect{0, 0, 1, 1}, nullptr, false);
    TextDumpHandler handler(context, &factory, record->content.source(), &fontCache);
    try {
      record->content.execute(&handler);
    } catch (...) {
      // The text decoded before the error is still written, because the handler and its lines are
      // gone once the exception leaves this block.
      std::fwrite(handler.lines.data(), 1, handler.lines.size(), stdout);
      throw;
    }
    text = handler.lines;
  } catch (...) {
    content::ContentCache::release(context, record);
    throw;
  }
  content::ContentCache::release(context, record);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string password;
  // Has to run before the checks on argc, which count only the command and its operands.
  if (!takePassword(&argc, argv, &password)) return usage();
  if (argc < 3) return usage();
  std::string command = argv[1];
  const char* path = argv[2];
  long page = 0;
  if (command == "fonts") {
    if (argc != 3) return usage();
  } else if (command == "text") {
    if (argc != 4) return usage();
    char* end = nullptr;
    page = std::strtol(argv[3], &end, 10);
    // Rejects text without digits, trailing characters and page 0. The upper limit lets the later
    // cast to int32_t keep the value.
    if (end == argv[3] || *end != 0 || page < 1 || page > 0x7FFFFFFF) return usage();
  } else {
    return usage();
  }
  AppContext context;
  // The engine is entered before any document call and left when scope is destroyed at the end of
  // main.
  EngineLockScope scope(&context, 0, 16384, 4096);
  if (!scope.entered()) {
    std::fprintf(stderr, "fontdump: cannot enter the engine\n");
    return 1;
  }
  std::string url = std::string("file://") + path;
  pdf::DocumentCacheSet* set = nullptr;
  int rc = 1;
  try {
    set = pdf::openDocumentFile(&context, path, reinterpret_cast<const uint8_t*>(password.data()),
                                static_cast<int32_t>(password.size()));
    pdf::SecurityHandler* h = set->document->installedSecurityHandler();
    // Opening can succeed without the right password, so the security handler has to be asked
    // before any page is read.
    if (h == nullptr || !h->isReady()) {
      std::fprintf(stderr, "fontdump: incorrect password\n");
      rc = 1;
    } else if (command == "fonts") {
      rc = listFonts(&context, set->document);
    } else {
      rc = dumpText(&context, set->document, static_cast<int32_t>(page));
    }
  } catch (const error& e) {
    char text[512];
    pdf::formatEngineError(text, sizeof text, 'E', e, url.c_str(), -1, "fontdump");
    std::fprintf(stderr, "%s\n", text);
    rc = 1;
  }
  // Reached after success and failure alike. The font and content caches of both commands are
  // locals of their functions, so they are already gone when the document is destroyed.
  pdf::DocumentCacheSet::destroy(&context.heap, set);
  std::fflush(stdout);
  return rc;
}
