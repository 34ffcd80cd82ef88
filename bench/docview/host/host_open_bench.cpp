// Host document: URL to ready on a 20,000-object file and on its linearized
// form, side by side with pdfinfo on the same files (both as processes, and
// the host in-process too); and the labels of 1,000 pages, in process and
// as a hostdrive run beside pdfinfo's pass over the same pages.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/platform/document_provider.h"
#include "base/platform/file_ops.h"
#include "base/platform/host_interfaces.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "host/pdf_document.h"

namespace {

// A file of `pages` pages, each with its own content stream (two objects a
// page), and a PageLabels tree of a few ranges.
std::string bigPdf(int pages) {
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    // Numbers objects by the order of the calls: the offset is pushed first, so the new size is
    // the object's number, starting at 1. The references below are computed from that order, so an
    // add slipped in between would shift them all.
    auto add = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    // The keys are page indices from 0, and each range runs up to the next key. Index 3 is
    // labelled "iv", 12 is "3", 510 is "B-17" (it starts at 7) and 800 is "A".
    add("<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 10 << /S /D >> "
        "500 << /P (B-) /S /D /St 7 >> 800 << /S /A >> ] >> >>");
    std::string kids;
    // After the catalog and the page tree, page i is object 3 + 2i and its content 4 + 2i. So
    // 10000 pages make 20002 objects.
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
        add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
            std::to_string(4 + 2 * i) + " 0 R >>");
        std::string content = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i) + ") Tj ET";
        // /Length counts the content alone; the newline before endstream is not part of it.
        add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (size_t o : offsets) {
        // Ten digits, five digits and the two-byte line end make the 20 bytes that each table
        // entry must have.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Holds the input files in a temporary directory of its own, which the destructor deletes with all
// its contents.
struct Files {
    std::string dir, plain, linearized, thousand;
    bool haveLinearized = false;
    Files() {
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a string literal.
        char t[] = "/tmp/hostbench_XXXXXX";
        dir = mkdtemp(t);
        plain = dir + "/big.pdf";
        linearized = dir + "/big-lin.pdf";
        thousand = dir + "/pages-1000.pdf";
        // The stream is a temporary that closes at the end of the statement, so qpdf finds a
        // complete file below.
        std::ofstream(plain, std::ios::binary) << bigPdf(10000);
        std::ofstream(thousand, std::ios::binary) << bigPdf(1000);
        // Any nonzero exit, as when qpdf is missing, leaves this false, and the benchmarks on the
        // linearized file then skip themselves.
        haveLinearized = std::system(("qpdf --linearize '" + plain + "' '" + linearized + "' >/dev/null 2>&1").c_str()) == 0;
    }
    ~Files() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// The files are made on the first call and shared by all later ones, then removed at program exit.
// Callers ask for them before their timed loop, so making them is not measured.
Files& files() {
    static Files f;
    return f;
}

class Client final : public qb::DocumentClient {
public:
    int status = 0;
    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    qbio::Stream* openStream(const qb::String& url, int) override {
        return qbio::FileStream::open(url.bytes() + 7, nullptr);
    }
    bool shouldContinuePainting(qb::Bitmap*) override { return true; }
    bool shouldContinue(int) override { return true; }
    // Keeps just the latest status, which openInProcess reads once setURL has returned.
    void documentStatusChanged(int s, int) override { status = s; }
    void reportError(const qb::String&) override {}
    void documentErrorListChanged() override {}
    void forwardDocumentQuery(int, int) override {}
    int requestPassword() override { return 0; }
};

void openInProcess(benchmark::State& state, const std::string& path) {
    lumora::EngineLockScope scope(&lumora::AppContext::instance(), 0, 16384, 4096);
    // The provider has to be registered before createDocument can be asked for a PDF document.
    pdfhost::registerPDFDocumentProvider();
    std::string url = "file://" + path;
    for (auto _ : state) {
        // A new client per iteration starts again at status 0, so an earlier success can't hide a
        // failure. It is declared before the document and outlives it.
        Client client;
        qb::Document* doc = qb::DocumentProviders::createDocument(&client, qb::String("application/pdf"));
        doc->setURL(qb::String(url.c_str()));
        // Checked straight after setURL, with no waiting, so the document has to become ready
        // within that call.
        if (client.status != 2) state.SkipWithError("document did not become ready");
        benchmark::DoNotOptimize(doc->getPageCount());
        doc->release();
    }
}

// The time includes starting a shell and the program. On failure the command itself is the error
// message, which shows which tool failed.
void runProcess(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) state.SkipWithError(command.c_str());
    }
}

std::string hostdrive() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // program at /b/bench/x gives /b/bench/../bin/hostdrive. If the link can't be read, the path
    // becomes /../bin/hostdrive.
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../bin/hostdrive";
}

void BM_HostOpen20kObjects(benchmark::State& s) { openInProcess(s, files().plain); }
void BM_HostOpenLinearized(benchmark::State& s) {
    if (!files().haveLinearized) return s.SkipWithError("qpdf missing");
    openInProcess(s, files().linearized);
}
void BM_HostdriveProcess20kObjects(benchmark::State& s) {
    runProcess(s, hostdrive() + " open '" + files().plain + "'");
}
void BM_PdfinfoProcess20kObjects(benchmark::State& s) { runProcess(s, "pdfinfo '" + files().plain + "'"); }
void BM_HostdriveProcessLinearized(benchmark::State& s) {
    if (!files().haveLinearized) return s.SkipWithError("qpdf missing");
    runProcess(s, hostdrive() + " open '" + files().linearized + "'");
}
void BM_PdfinfoProcessLinearized(benchmark::State& s) {
    if (!files().haveLinearized) return s.SkipWithError("qpdf missing");
    runProcess(s, "pdfinfo '" + files().linearized + "'");
}

// Every page of a 1,000-page file as processes: hostdrive's count, labels
// and positions beside pdfinfo's page sizes (pdfinfo prints no labels; its
// per-page pass is the nearest it has).
void BM_HostdrivePages1000(benchmark::State& s) { runProcess(s, hostdrive() + " pages '" + files().thousand + "'"); }
void BM_PdfinfoPages1000(benchmark::State& s) {
    runProcess(s, "pdfinfo -f 1 -l 1000 '" + files().thousand + "'");
}

void BM_Labels1000(benchmark::State& state) {
    lumora::EngineLockScope scope(&lumora::AppContext::instance(), 0, 16384, 4096);
    pdfhost::registerPDFDocumentProvider();
    Client client;
    qb::Document* doc = qb::DocumentProviders::createDocument(&client, qb::String("application/pdf"));
    // This opens the 10000-page file, but the loop asks for its first 1000 pages, which reach into
    // all four label ranges. Opening is done once, outside the timing.
    doc->setURL(qb::String(("file://" + files().plain).c_str()));
    for (auto _ : state) {
        for (int p = 0; p < 1000; ++p) {
            qb::String label = doc->getPageName(p);
            benchmark::DoNotOptimize(label.length());
        }
    }
    doc->release();
}

}  // namespace

// Benchmarks run in the order they are registered, so each host figure is printed next to that of
// the tool it is compared with.
BENCHMARK(BM_HostOpen20kObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostOpenLinearized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostdriveProcess20kObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfinfoProcess20kObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostdriveProcessLinearized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfinfoProcessLinearized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostdrivePages1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfinfoPages1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Labels1000)->Unit(benchmark::kMillisecond);
