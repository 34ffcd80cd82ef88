// Shared fixtures of the content tests: an engine context entered for the
// test's thread, data streams over bytes, and runtime error codes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"
#include "docview/engine/store/store_fixture.h"

namespace contenttest {

// The store tests' engine, with an arena for content built in the test.
struct Engine : storetest::Engine {
  lumora::MemoryContext arena{&context, 16384, 4096};
};

// Owns a document opened over bytes in memory.
using Doc = storetest::OpenDoc;
using storetest::errorCode;

}  // namespace contenttest
