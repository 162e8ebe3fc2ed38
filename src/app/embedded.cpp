#include "app/embedded.h"

#include <brotli/decode.h>

namespace chatbloomed::app {

std::optional<std::string> expand(const EmbeddedFile& file) {
  if (!file.brotli) return std::string(reinterpret_cast<const char*>(file.data), file.size);
  std::string out(file.expanded_size, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.expanded_size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace chatbloomed::app
