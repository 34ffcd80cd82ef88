// Speed of the value library's hot paths: interning, dictionary access on
// both sides of the sorted/hash switch, string-buffer appends and value
// copy/release.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/value/dict.h"
#include "base/value/runtime.h"
#include "base/value/string.h"
#include "base/value/string_buffer.h"

using namespace ovl;

namespace {

std::vector<std::string> names(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("bench-name-" + std::to_string(i));
    return out;
}

void BM_InternExisting(benchmark::State& state) {
    auto texts = names(1000);
    std::vector<String> keep;
    for (auto& t : texts) keep.push_back(String::intern(t.c_str()));
    size_t i = 0;
    for (auto _ : state) {
        String a = String::intern(texts[i++ % texts.size()].c_str());
        benchmark::DoNotOptimize(a.word());
    }
}
BENCHMARK(BM_InternExisting);

void BM_InternNewAndFree(benchmark::State& state) {
    auto texts = names(1000);
    size_t i = 0;
    for (auto _ : state) {
        String a = String::intern(texts[i++ % texts.size()].c_str());
        benchmark::DoNotOptimize(a.word());
    }
}
BENCHMARK(BM_InternNewAndFree);

// Sizes around the sorted limit (20 pairs) and the hash growth steps.
void BM_DictGet(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    Dict d(1);
    std::vector<String> keys;
    for (auto& t : names(n)) keys.push_back(String::intern(t.c_str()));
    for (int i = 0; i < n; ++i) d.set(keys[i], Value::fromInt(i));
    size_t i = 0;
    for (auto _ : state) {
        Value* v = DictStruct::lookup(d.payloadRef(), keys[i++ % keys.size()], DictStruct::kFind);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_DictGet)->Arg(4)->Arg(16)->Arg(20)->Arg(21)->Arg(48)->Arg(1000);

void BM_DictFill(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<Value> keys;
    for (int i = 0; i < n; ++i) keys.push_back(Value::fromInt(i * 7));
    for (auto _ : state) {
        Dict d(1);
        for (int i = 0; i < n; ++i) d.set(keys[i], keys[i]);
        benchmark::DoNotOptimize(d.count());
    }
}
BENCHMARK(BM_DictFill)->Arg(16)->Arg(20)->Arg(21)->Arg(100)->Arg(10000);

void BM_StringBufferAppendChar(benchmark::State& state) {
    for (auto _ : state) {
        StringBuffer b(16);
        for (int i = 0; i < 4096; ++i) b.appendChar('x');
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_StringBufferAppendChar);

void BM_StringBufferAppendText(benchmark::State& state) {
    for (auto _ : state) {
        StringBuffer b(64);
        for (int i = 0; i < 256; ++i) {
            b.append("key=");
            b.appendInt(i);
            b.appendChar(';');
        }
        String s = b.toString();
        benchmark::DoNotOptimize(s.word());
    }
}
BENCHMARK(BM_StringBufferAppendText);

void BM_ValueCopyRelease(benchmark::State& state) {
    String s("copied value");
    for (auto _ : state) {
        Value a = s;
        Value b = a;
        benchmark::DoNotOptimize(b.word());
    }
}
BENCHMARK(BM_ValueCopyRelease);

void BM_SmallStringMakeFree(benchmark::State& state) {
    for (auto _ : state) {
        String s("short", 5);
        benchmark::DoNotOptimize(s.word());
    }
}
BENCHMARK(BM_SmallStringMakeFree);

}  // namespace
