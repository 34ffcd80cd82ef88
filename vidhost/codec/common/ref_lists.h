// Reference picture list 0 for P slices (H.264 8.2.4): initial order by
// descending PicNum, then long-term pictures by ascending LongTermPicNum,
// followed by the slice's list modification commands.
#pragma once

#include "codec/common/dpb.h"

namespace TLXVC {

// Fills slice->refList0 / refCount0; entries past the pictures that exist
// stay null. Returns 0, or -4 when a modification names a missing picture.
int32_t BuildRefList0(DecodedPictureBuffer* dpb, CodecContext* ctx, SliceRecord* slice);

}  // namespace TLXVC
