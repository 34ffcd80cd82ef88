/*
 * Opens an image and whatever masks it, and hands both to the compositor as parallel pairs of
 * description and row source. The image is loaded first, because its mask kind decides which
 * stream is opened next: its own data again for a colour key or embedded alpha, or a separate mask
 * stream. Each stream is opened and described before its row reader is built, since the reader
 * takes its geometry from the description.
 */
#include "engine/content/image_with_mask.h"

#include <optional>

#include "engine/content/image_description.h"
#include "engine/raster/image_row_pipeline.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/image_decoder_info.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/image_rows.h"
#include "engine/store/pdf/stream.h"

namespace lumora {
namespace content {
namespace {

// A stream's decoded data; decoder is the image filter's information when
// the chain ends in one (never for data held in memory).
struct OpenedData {
  dataio::BlockSourceRef data;
  dataio::ImageDecoderInfo* decoder = nullptr;
};

OpenedData openImageData(const pdf::ObjectHandle& stream) {
  OpenedData o;
  o.data = pdf::Stream::openDecoded(stream, false, &o.decoder);
  return o;
}

// The description has to be loaded first; before that its sizes are all zero.
pdf::ImageGeometry geometryOf(const imaging::ImageDescription& d) {
  return pdf::ImageGeometry{d.width, d.height, d.componentCount, d.bitsPerComponent};
}

// The channel hint of a decoder, passed to the sink as an event.
void forwardChannelHint(dataio::ImageDecoderInfo* decoder, imaging::WarningSink* sink) {
  int32_t hint[3] = {0, 0, 0};
  if (decoder->unhandledColorSpace(hint) != 0 && sink != nullptr) sink->report(hint[0], hint[1], hint[2]);
}

}  // namespace

IntRect paintImageWithMask(const ImageWithMaskTarget& target, AppContext* context, MemoryContext* arena,
                           const pdf::ObjectHandle& imageStream, const pdf::ObjectHandle* resources,
                           imaging::WarningSink* sink) {
  OpenedData opened = openImageData(imageStream);
  dataio::ImageDecoderInfo* decoder = opened.decoder;
  // Set before the description is loaded and before any row is read. The embedded-alpha path below
  // opens the data again and passes false for that second decoder.
  if (decoder != nullptr) decoder->setChannelSelection(true);
  imaging::ImageDescription image;
  imaging::ImageXObject::load(&image, context, imageStream, resources, arena, decoder, 0);
  if (decoder != nullptr) forwardChannelHint(decoder, sink);
  pdf::ImageRowReader reader(context, opened.data, geometryOf(image));
  imaging::ReaderImageRows rows(&reader);

  const bool describes = decoder != nullptr && decoder->query3() != 0;
  imaging::ImageDescription mask;
  OpenedData maskOpened;
  if (image.isImageMask == 0 && image.maskKind == imaging::kMaskColorKey) {
    // The key is tested on a second reading of the image's own samples.
    maskOpened = openImageData(imageStream);
    // Passing the component count makes the load read the Mask array as key ranges and skip
    // Decode. An RGB image passes 3 and so needs 6 entries. The second opening gives the key test
    // its own reader, independent of the one feeding the colours.
    imaging::ImageXObject::load(&mask, context, imageStream, resources, arena, describes ? decoder : nullptr,
                                image.componentCount);
  } else if (image.isImageMask == 0 &&
             (image.maskKind == imaging::kMaskSoft || image.maskKind == imaging::kMaskStencil)) {
    // The dictionary entry is looked up again because the description records only the kind of
    // mask. Finding none for a soft mask means that the alpha lies in the image data.
    pdf::Optional<pdf::DictionaryHandle> named =
        pdf::Dictionary::getOptionalDictionary(imageStream, image.maskKind == imaging::kMaskSoft ? "SMask" : "Mask");
    pdf::ObjectHandle maskStream = imageStream;
    bool separateDescribes = false;
    if (named.engaged()) {
      maskStream = *named;
      maskOpened = openImageData(maskStream);
      separateDescribes = maskOpened.decoder != nullptr && maskOpened.decoder->query3() != 0;
    } else {
      // SMaskInData: the decoder's own alpha, from the image's data read again.
      if (!describes) throwRuntimeError(kErrBadData);
      maskOpened = openImageData(imageStream);
    }
    // separateDescribes stays false when the image's own data was reopened, so that decoder is
    // always switched; a separate mask's decoder is switched only if its query3 returns zero.
    if (maskOpened.decoder != nullptr && !separateDescribes) maskOpened.decoder->setChannelSelection(false);
    imaging::ImageXObject::load(&mask, context, maskStream, resources, arena,
                                describes ? maskOpened.decoder : nullptr, 0);
    if (mask.componentCount != 1) throwRuntimeError(kErrBadData);
    // The load set maskKind from the mask's own dictionary, which says nothing about its role
    // here, so the image's kind is put back for the compositor to tell soft from stencil.
    mask.maskKind = image.maskKind;
  }
  const bool masked = maskOpened.data.get() != nullptr;
  // From here the mask travels as its own description and rows, so the image is marked as having
  // none.
  if (masked) image.maskKind = imaging::kMaskNone;
  // The reader is built only when there is mask data. maskRows below always exists, but its
  // address is passed on only when masked, so its null reader is not handed to the compositor.
  std::optional<pdf::ImageRowReader> maskReader;
  if (masked) maskReader.emplace(context, maskOpened.data, geometryOf(mask));
  imaging::ReaderImageRows maskRows(masked ? &*maskReader : nullptr);
  return raster::ImagePainting::paintMaskedImage(target.raster, target.draw, target.ctm, image, &rows, decoder,
                                                 masked ? &mask : nullptr, masked ? &maskRows : nullptr,
                                                 target.clip, target.painter, sink);
}

}  // namespace content
}  // namespace lumora
