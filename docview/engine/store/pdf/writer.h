// Saving a changed document by incremental update: the changed and new
// objects, a cross-reference section for them (classic table or
// cross-reference stream, following the newest existing section), a trailer
// pointing back at the previous section, a new file identifier and a new
// end marker, appended after the document's bytes. Used by the thread
// holding the engine mutex.
#pragma once

#include <cstdint>

#include "engine/store/pdf/document.h"
#include "engine/store/pdf/output_stream.h"

namespace lumora {
namespace pdf {

struct Writer {
  // One entry of the section being written; offsets are relative to the
  // document's header. Free entries (inUse 0) occur only in a full section.
  struct XRefRecord {
    int32_t number;
    int32_t inUse;
    int32_t generation;
    int32_t offset;  // in use: object offset; free: next free number
    int32_t spare;
  };

  enum Form { kFollowNewest = 0, kXRefStream = 1 };

  // Writes the document's bytes followed by the update into a temporary
  // file in path's folder and renames it over path. Returns 1 when nothing
  // was changed (no file touched), 2 when the update was written; the
  // changed-object list is then empty and the document reads on from the
  // saved file (the caller rescans its structure). A document with an
  // Encrypt entry is refused with runtime error 5.
  // A repaired document gets a full section without Prev. On any error the
  // file at path and the document in memory are left as they were: runtime
  // error 1 for file failures, 2 or 5 for objects that cannot be written.
  static int saveIncremental(Document* document, const char* path, Form form = kFollowNewest);

  // Writes "N G obj", the value (stream data as stored or encoded with its
  // filter) and "endobj". Runtime error 2 for an empty body or a stream
  // without an integer Length; 5 for a filter the writer cannot encode.
  static void writeObject(ObjectBody* body, OutputStream* sink, Document* document);

  // "%d" of value; runtime error 2 should it not fit 31 characters.
  static void writeInteger(void* context, OutputStream* sink, int32_t value);
  static void writeIntegerToBuffer(void* context, OutputStream* sink, int32_t value);

  // Gives target a new file identifier when the document trailer has one:
  // element 0 copied from the old first element, element 1 the MD5 of the
  // time of day, path, position and the Info strings and names; both hex.
  static void updateFileId(Document* document, const ObjectHandle& target, const char* path,
                           int32_t position);
};

// Sets "Prev" of dict to offset as a clamped-integer value (existing
// clamped value overwritten, integer converted, absent appended); runtime
// error 2 when present with another type. Records the body as modified.
void setTrailerPrev(const ObjectHandle& dict, int32_t offset);

}  // namespace pdf
}  // namespace lumora
