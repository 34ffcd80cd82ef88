// Replay: handler calls per opcode, back-references, views of q/Q and text
// objects, stored errors, data waits, nesting limits, forms, optional
// content and two threads sharing one cached program.
#include <pthread.h>

#include <thread>

#include "content_support.h"
#include "docview/engine/store/store_fixture.h"
#include "engine/content/content_cache.h"
#include "engine/content/stack_headroom.h"
#include "engine/docstruct/page_tree.h"

using namespace lumora;
using namespace lumora::content;
using contenttest::Engine;
using contenttest::Program;
using contenttest::trace;

namespace {

// The program lives only for this call, so each trace starts from unparsed text and two calls
// share no entries.
std::string traceText(Engine& e, const std::string& text) {
  Program p(e, text);
  return trace(e, p.content.get());
}

TEST(Replay, BackReferencesReplayTheirEntry) {
  Engine e;
  // Numbers are traced as 16.16 fixed point, so 10 becomes 655360. The third rg repeats the first
  // with another colour between them, so it must bring back the older entry, not the latest one.
  EXPECT_EQ(traceText(e, "1 0 0 1 10 20 cm 1 0 0 1 30 40 cm 1 0 0 rg 0 1 0 rg 1 0 0 rg"),
            "concatMatrix 65536 0 0 65536 655360 1310720\n"
            "concatMatrix 65536 0 0 65536 1966080 2621440\n"
            "setColorSpace 1 0 -\nsetColor 0 3 65536 0 0 -\n"
            "setColorSpace 1 0 -\nsetColor 0 3 0 65536 0 -\n"
            "setColorSpace 1 0 -\nsetColor 0 3 65536 0 0 -\n");
  // The 220th distinct operation takes entry 0; the reader recycles alike.
  std::string text, expected;
  // Opcode byte 37 refers to entry 0, which leaves bytes 37 to 255 for 219 entries. Widths 1 to
  // 219 fill them, and 220 displaces width 1.
  for (int i = 1; i <= 220; ++i) {
    text += std::to_string(i) + " w ";
    expected += "setLineWidth " + std::to_string(i << 16) + "\n";
  }
  // Checks the recycled entries. 220 is found in entry 0; 1 is no longer stored and takes entry 1
  // from width 2, so 2 has to be stored anew as well. If writer and reader recycled in a different
  // order, one of these would replay as another width.
  text += "220 w 1 w 2 w";
  expected += "setLineWidth " + std::to_string(220 << 16) + "\nsetLineWidth 65536\nsetLineWidth 131072\n";
  EXPECT_EQ(traceText(e, text), expected);
}

TEST(Replay, TextObjectsAndLevels) {
  Engine e;
  // Q has no line of its own in the trace, so the two levels show only in their q lines and in the
  // widths that follow. Those widths prove that the replay goes on in the outer level after each
  // Q.
  EXPECT_EQ(traceText(e, "q q BT /F 9 Tf 1 2 Td (a) Tj ET Q 2 w Q 3 w"),
            "q\nq\nBT\nsetFont 589824 <46>\nmoveTextLine 65536 131072 0\nshowText <61>\nET\n"
            "setLineWidth 131072\nsetLineWidth 196608\n");
  // A text object that never ends replays nothing of itself or after it.
  EXPECT_EQ(traceText(e, "q BT (a) Tj"), "q\nBT\nET\n");
  // A Q of the page level ends the replay there.
  EXPECT_EQ(traceText(e, "1 w Q 2 w"), "setLineWidth 65536\n");
  // The quote operators are replayed as their parts: ' is a line move and a show, and \" first
  // sets word spacing 1 (65536) and character spacing 2 (131072). The TJ array passes its three
  // elements in one call, with the number 5 as 327680.
  EXPECT_EQ(traceText(e, "BT (a) ' 1 2 (b) \" [(c) 5 (d)] TJ T* ET"),
            "BT\nnextLine\nshowText <61>\nsetWordSpacing 65536\nsetCharSpacing 131072\nnextLine\nshowText <62>\n"
            "showTextArray 3 <63> 327680 <64>\nnextLine\nET\n");
}

TEST(Replay, TextLineMovesAndLeading) {
  Engine e;
  // TD moves the line and also sets the leading. The second TD moves to y = -14 and leaves -14 as
  // the negated leading, and T* adds it once more, giving -28; x stays at 5.
  Program p(e, "BT 5 0 TD 0 -14 TD T* ET");
  // Declared before the factory and the handler, so it is destroyed after both of them.
  ArenaMark states(e.context.currentThread->arena);
  GraphicsStateFactory factory(&e.context, Matrix::identity(), IntRect{0, 0, 10, 10}, nullptr, false);
  // The handler is run directly instead of through trace, because the test reads its text line
  // matrix and graphics state after the replay.
  contenttrace::TraceHandler h(&e.context, &factory, p->source());
  p->execute(&h);
  EXPECT_EQ(h.textLineMatrix().e, 5 << 16);
  EXPECT_EQ(h.textLineMatrix().f, -28 * 65536);
  EXPECT_EQ(h.state()->negatedLeading, -14 * 65536);
}

TEST(Replay, ParseErrorsAreRaisedAfterWhatWasParsedEveryTime) {
  Engine e;
  // The unknown operator foo ends the parse. The width, the path and the colour before it are
  // still delivered, and 3 w is not.
  Program p(e, "2 w 0 0 m 1 1 l S 1 0 0 rg foo 3 w");
  std::string expected =
      "setLineWidth 131072\npaintPath 1 2 2 ctm=65536,0,0,65536,0,0 2 0:0,0 1:128,128\nsetColorSpace 1 0 -\n"
      "setColor 0 3 65536 0 0 -\nerror lumora_runtime 2\n";
  EXPECT_EQ(trace(e, p.content.get()), expected);
  // The first trace parsed to the end and gave up the parser, so the second one can only get the
  // error from the stored program. It must raise it at the same point, after the same calls.
  EXPECT_EQ(p->parser(), nullptr);
  EXPECT_EQ(trace(e, p.content.get()), expected);
  // The EMC without a matching BMC still reaches the handler before the error is raised; 1 w after
  // it does not.
  EXPECT_EQ(traceText(e, "/A BMC EMC EMC 1 w"),
            "beginMarkedContent 0 0 0 0 -\nendMarkedContent\nendMarkedContent\nerror lumora_runtime 2\n");
}

// The replay trusts only what the builder guarantees: a back-reference past
// the filled entries and a path with more points than stored are refused.
TEST(Replay, ProgramsThatTheBuilderNeverWritesAreRefused) {
  Engine e;
  struct Case {
    std::vector<uint8_t> opcodes;
    std::vector<int32_t> words;
    const char* result;
  } cases[] = {
      {{kOpLineWidth, 37, 38}, {5 << 16}, "setLineWidth 327680\nsetLineWidth 327680\nerror lumora_runtime 2\n"},
      {{kOpPath}, {static_cast<int32_t>(0x82000003u), 0, 0, 1, 1}, "error lumora_runtime 2\n"},
  };
  // In the first case the width fills entry 0, so 37 repeats it, while 38 asks for entry 1, which
  // nothing has filled. In the second the path's first word announces more points than the four
  // words after it hold. Both must end in error 2 without reading past the data.
  for (const Case& c : cases) {
    Program p(e, "");
    p->parseAll();
    // Parsing the empty text has already given the main view its end. Clearing it lets the replay
    // run on into the opcodes and words pushed below, which must therefore come after parseAll.
    p->mainView()->end = BytePosition{nullptr, nullptr};
    for (uint8_t op : c.opcodes) p.streams().opcodes.push(op);
    for (int32_t w : c.words) p.streams().words.push(w);
    EXPECT_EQ(trace(e, p.content.get()), c.result);
  }
}

TEST(Replay, BytesArrivingBlockByBlockGiveTheSameTrace) {
  Engine e;
  std::string text = "q 1 0 0 1 5 5 cm 0 0 m 10 0 l 10 10 l h f Q BT /F1 12 Tf (hello) Tj ET "
                     "0 0 1 rg 2 2 6 6 re S 1 0 0 1 3 4 cm 1 0 0 1 3 4 cm";
  std::string whole = traceText(e, text);
  for (uint32_t block : {1u, 3u, 7u, 64u}) {
    // The program starts with no bytes arrived. Each failed trace adds one block and the next
    // trace begins again from the first operation, so the last one must equal the whole trace
    // although parsing was interrupted at many places, also inside tokens.
    Program p(e, text, block, 0);
    std::string t;
    int waits = 0;
    for (;;) {
      t = trace(e, p.content.get());
      if (t.find("error lumora_internal_dataio 0") == std::string::npos) break;
      ++waits;
      p.arrival->arrived += static_cast<int32_t>(block);
    }
    EXPECT_EQ(t, whole) << block;
    // The text is 122 bytes long, so even blocks of 64 need two arrivals before a trace gets
    // through.
    EXPECT_GT(waits, 1);
  }
}

TEST(Replay, DeepNestingEndsWithTooLittleStack) {
  Engine e;
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "q ";
  std::string t = traceText(e, deep);
  // How many q lines come first depends on the stack available, so only the end is compared; the
  // error line is 23 characters long with its newline.
  EXPECT_EQ(t.substr(t.size() - 23), "error lumora_runtime 4\n");
}

// A page with resources (a form drawing itself, forms under optional
// content) through the document and the page cache.
struct Page {
  Page(Engine& e, const std::string& contents, const std::string& resources, const std::vector<std::string>& more,
       const std::string& catalogExtra = "")
      : doc(e, build(contents, resources, more, catalogExtra)), cache(&e.context, ContentCache::kPages, nullptr) {
    // The record is held from here to the destructor, and acquiring it parses nothing; the first
    // trace does that.
    record = cache.acquire(docstruct::PageTree::pageObject(doc.get(), 0));
  }
  // Runs before the members are destroyed, so the cache and the document still exist when the hold
  // is given up.
  ~Page() { ContentCache::release(record->content.context(), record); }
  static std::string build(const std::string& contents, const std::string& resources,
                           const std::vector<std::string>& more, const std::string& catalogExtra) {
    storetest::PdfBuilder b;
    // The resources sit on the Pages node, so the page has to inherit them. The objects in more
    // are numbered from 5 in order, and the references written in the tests depend on that.
    b.objects = {"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources " + resources + " >>",
                 "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                 "<< /Length " + std::to_string(contents.size()) + " >>\nstream\n" + contents + "\nendstream"};
    for (const std::string& m : more) b.objects.push_back(m);
    return b.build();
  }
  // The order of the members matters: the cache and then the record are set up from the open
  // document, and the cache is destroyed before it.
  contenttest::Doc doc;
  ContentCache cache;
  ParsedContentRecord* record;
};

// The BBox of 10 by 10 is what appears as 0 0 655360 655360 in the traces; extra adds entries such
// as Matrix or OC to the dictionary.
std::string form(const std::string& body, const std::string& extra = "") {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] " + extra + " /Length " +
         std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
}

TEST(Replay, FormsInheritResourcesAndAFormDrawingItselfStops) {
  Engine e;
  // The form has no Resources of its own, so its /Fm is looked up in the page's and finds the form
  // itself. The nesting ends with error 4 when the stack runs low.
  Page self(e, "/Fm Do", "<< /XObject << /Fm 5 0 R >> >>", {form("1 w /Fm Do")});
  std::string t = trace(e, &self.record->content);
  EXPECT_EQ(t.find("drawFormXObject <466d> 65536 0 0 65536 0 0 0 0 655360 655360\nsetLineWidth 65536\n"
                   "drawFormXObject <466d>"),
            0u);
  EXPECT_EQ(t.substr(t.size() - 23), "error lumora_runtime 4\n");
  Page nested(e, "/Fm Do", "<< /XObject << /Fm 5 0 R /Im 6 0 R >> >>",
              {form("/Im Do", "/Matrix [2 0 0 2 1 1]"),
               "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream"});
  EXPECT_EQ(trace(e, &nested.record->content),
            "drawFormXObject <466d> 131072 0 0 131072 65536 65536 0 0 655360 655360\npaintImageXObject <496d>\n");
}

TEST(Replay, OptionalContentHidesForms) {
  Engine e;
  std::string ocgs =
      "/OCProperties << /OCGs [7 0 R 8 0 R 9 0 R] /D << /ON [7 0 R 8 0 R] /OFF [8 0 R 9 0 R] >> >>";
  // The forms and groups are objects 5 to 10 in list order. Fm3 belongs to a membership that needs
  // groups 8 and 7 both on; 8 is off, so its 3 w must not appear.
  Page p(e, "/OC /on BDC /Fm Do EMC /OC /off BDC /Fm Do EMC /OC /missing BDC /Fm Do EMC /Fm2 Do /Fm3 Do",
         "<< /XObject << /Fm 5 0 R /Fm2 6 0 R /Fm3 10 0 R >> /Properties << /on 7 0 R /off 8 0 R >> >>",
         {form("1 w"), form("2 w", "/OC 9 0 R"), "<< /Type /OCG /Name (A) >>", "<< /Type /OCG /Name (B) >>",
          "<< /Type /OCG /Name (C) /Usage << /View << /ViewState /OFF >> >> >>",
          form("3 w", "/OC << /Type /OCMD /OCGs [8 0 R 7 0 R] /P /AllOn >>")},
         ocgs);
  std::string t = trace(e, &p.record->content);
  // Group B is off (OFF after ON); C is fixed by its View usage and stays
  // on. A hidden form is asked for but draws nothing; a Properties name that
  // is not there hides nothing.
  const std::string fm = "drawFormXObject <466d> 65536 0 0 65536 0 0 0 0 655360 655360\n";
  EXPECT_EQ(t,
            "beginMarkedContent 0 0 0 0 <6f6e>\n" + fm +
            "setLineWidth 65536\nendMarkedContent\nbeginMarkedContent 0 0 0 0 <6f6666>\n" + fm + "endMarkedContent\n"
            "beginMarkedContent 0 0 0 0 -\n" + fm +
                "setLineWidth 65536\nendMarkedContent\n"
            "drawFormXObject <466d32> 65536 0 0 65536 0 0 0 0 655360 655360\nsetLineWidth 131072\n"
            "drawFormXObject <466d33> 65536 0 0 65536 0 0 0 0 655360 655360\n");
}

TEST(Replay, TwoThreadsShareOneCachedPage) {
  Engine e;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += std::to_string(i % 50) + " " + std::to_string(i % 7) + " 5 5 re f\n";
  Page page(e, text, "<< >>", {});
  std::string expected;
  {
    // The reference trace from a separate, uncached program.
    Program p(e, text);
    expected = trace(e, p.content.get());
  }
  std::string traces[2];
  {
    // The main thread gives up the engine while the workers enter it through their own lock
    // scopes. They are joined inside this block, before the main thread takes the engine back and
    // uses the record again.
    EngineUnlockScope unlocked(&e.context);
    std::thread threads[2];
    for (int k = 0; k < 2; ++k) {
      // k is captured by value because the loop changes it while the thread may still be starting;
      // each thread writes only its own element of traces.
      threads[k] = std::thread([&, k] {
        EngineLockScope scope(&e.context, 0, 16384, 4096);
        traces[k] = trace(e, &page.record->content);
      });
    }
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(traces[0], expected);
  EXPECT_EQ(traces[1], expected);
  EXPECT_EQ(page.record->content.parser(), nullptr);
  uint32_t size = page.record->content.arena()->total();
  EXPECT_EQ(trace(e, &page.record->content), expected);
  EXPECT_EQ(page.record->content.arena()->total(), size);  // nothing parsed again
}

TEST(ContentCache, AcquireParsesNothingAndRechargesWhenOnlyTheCacheHolds) {
  Engine e;
  std::string text;
  for (int i = 0; i < 500; ++i) text += "0 0 m 1 1 l S ";
  Page page(e, text, "<< >>", {});
  pdf::DictionaryHandle object = docstruct::PageTree::pageObject(page.doc.get(), 0);
  // The second acquire finds the same record and adds a holder, so there are now three: the cache,
  // page.record and again.
  ParsedContentRecord* again = page.cache.acquire(object);
  EXPECT_EQ(again, page.record);
  EXPECT_EQ(page.cache.entryCount(), 1u);
  EXPECT_EQ(page.record->content.streams().opcodes.size(), 0u);  // nothing parsed yet
  PurgeableCache::Entry* entry = page.record->content.cacheEntry;
  ASSERT_NE(entry, nullptr);
  uint32_t charged = entry->charged;
  uint32_t total = e.context.purgeList.chargedTotal;
  // Parsing happens here and makes the content larger, but the charge taken at acquire stays as it
  // was until the last outside holder lets go.
  trace(e, &page.record->content);
  ContentCache::release(&e.context, again);  // two holders left: no recharge yet
  EXPECT_EQ(entry->charged, charged);
  // The pointer stays usable for the checks below because the cache still holds the entry.
  ContentCache::release(&e.context, page.record);  // only the cache: recharged
  EXPECT_GT(entry->charged, charged);
  EXPECT_EQ(entry->charged, page.record->content.chargedSize());
  // The list's total must move by exactly the entry's change; otherwise it would drift from the
  // sum of the charges with each recharge.
  EXPECT_EQ(e.context.purgeList.chargedTotal, total - charged + entry->charged);
  EXPECT_EQ(page.record->content.grown, 0);
  // Without this the destructor would release a hold that was already given up above.
  page.record = page.cache.acquire(object);  // for the fixture's release
}

// The trace of page 1 of a document whose page dictionary has the given
// entries besides Type and Parent; objects 4.. follow.
std::string tracePage(Engine& e, const std::string& pageEntries, const std::vector<std::string>& more) {
  storetest::PdfBuilder b;
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R " + pageEntries + " >>"};
  for (const std::string& m : more) b.objects.push_back(m);
  contenttest::Doc doc(e, b.build());
  ContentCache cache(&e.context, ContentCache::kPages, nullptr);
  // Stays null when acquire throws, and then there is nothing to release.
  ParsedContentRecord* r = nullptr;
  std::string t;
  int code = contenttest::errorCode([&] {
    r = cache.acquire(docstruct::PageTree::pageObject(doc.get(), 0));
    t = trace(e, &r->content);
  });
  if (r != nullptr) ContentCache::release(&e.context, r);
  // A negative code means nothing was thrown. After a throw t is still empty, so the result is
  // just the thrown line, unlike an error met during replay, which trace writes as an error line
  // of its own.
  return code < 0 ? t : t + "thrown " + std::to_string(code) + "\n";
}

std::string stream(const std::string& body) {
  return "<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
}

TEST(PageContent, StreamsArraysAndResources) {
  Engine e;
  // Two streams read as one, with a space between: the path goes on.
  EXPECT_EQ(tracePage(e, "/Contents [4 0 R 5 0 R]", {stream("0 0 m"), stream("10 10 l S")}),
            "paintPath 1 2 2 ctm=65536,0,0,65536,0,0 2 0:0,0 1:1280,1280\n");
  EXPECT_EQ(tracePage(e, "/Contents [4 0 R]", {stream("2 w")}), "setLineWidth 131072\n");
  // An empty array and a page without Contents are both blank pages, not errors.
  EXPECT_EQ(tracePage(e, "/Contents []", {}), "");
  EXPECT_EQ(tracePage(e, "", {}), "");
  // A value of the wrong type fails before anything is replayed: even the valid 1 w in the next
  // two cases leaves no line in the result.
  EXPECT_EQ(tracePage(e, "/Contents 7", {}), "thrown 2\n");
  EXPECT_EQ(tracePage(e, "/Contents [4 0 R 5]", {stream("1 w")}), "thrown 2\n");
  EXPECT_EQ(tracePage(e, "/Resources 5 /Contents 4 0 R", {stream("1 w")}), "thrown 2\n");
  // Names resolve in Resources inherited from the Pages node (Page fixture)
  // or given on the page.
  EXPECT_EQ(tracePage(e, "/Resources << /XObject << /I 5 0 R >> >> /Contents 4 0 R",
                      {stream("/I Do"), "<< /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream"}),
            "paintImageXObject <49>\n");
  Page inherited(e, "/Im Do /Nope Do", "<< /XObject << /Im 5 0 R >> >>",
                 {"<< /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream"});
  // The missing name fails only when its Do is reached, so the image before it is still painted
  // and the error is traced, not thrown.
  EXPECT_EQ(trace(e, &inherited.record->content), "paintImageXObject <496d>\nerror lumora_runtime 2\n");
}

}  // namespace
