/*
 * Expands a file carried in the executable: plain bytes are copied as they are, while brotli or
 * zlib bytes are decoded into a buffer sized to the recorded expanded size. The result is kept
 * only when the decoder succeeds and writes exactly that many bytes. Brotli is decoded only in
 * builds with CHATBLOOMED_WITH_BROTLI; otherwise such a file yields nothing.
 */
#include "app/embedded.h"

#if CHATBLOOMED_WITH_BROTLI
#include <brotli/decode.h>
#endif
#include <zlib.h>

#include <limits>

namespace chatbloomed::app {

namespace {

bool expand_into(const EmbeddedFile& file, std::string& out) {
  std::size_t size = out.size();
  switch (file.packing) {
    case EmbeddedFile::Packing::brotli:
#if CHATBLOOMED_WITH_BROTLI
      return BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<uint8_t*>(out.data())) ==
                 BROTLI_DECODER_RESULT_SUCCESS &&
             size == file.expanded_size;
#else
      return false;
#endif
    case EmbeddedFile::Packing::zlib: {
      // zlib takes lengths in its own integer types, so a size beyond their range is refused
      // rather than cut short, which would decode a different byte count.
      if (file.size > std::numeric_limits<uLong>::max() || size > std::numeric_limits<uLongf>::max()) return false;
      uLongf zsize = static_cast<uLongf>(size);
      return uncompress(reinterpret_cast<Bytef*>(out.data()), &zsize, file.data, static_cast<uLong>(file.size)) ==
                 Z_OK &&
             zsize == file.expanded_size;
    }
    case EmbeddedFile::Packing::plain:
      break;
  }
  return false;
}

}  // namespace

std::optional<std::string> expand(const EmbeddedFile& file) {
  if (file.packing == EmbeddedFile::Packing::plain) {
    return std::string(reinterpret_cast<const char*>(file.data), file.size);
  }
  std::string out(file.expanded_size, '\0');
  if (!expand_into(file, out)) return std::nullopt;
  return out;
}

}  // namespace chatbloomed::app
