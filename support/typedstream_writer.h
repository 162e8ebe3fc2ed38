// The archived attributed string that current Messages stores keep in
// `attributedBody`, laid out as the Messages app writes it: the string, its
// length in UTF-16 units for the one attribute run, and the attribute
// dictionary with the message part.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chatbloomed::support {

struct ArchiveOptions {
  // The string's length as written, when it must differ from the bytes
  // that follow (a damaged or cut archive).
  std::optional<std::size_t> declared_length;
  // A string kept among the attributes, as a voice message keeps its
  // transcription; none when empty.
  std::string_view transcription;
};

// Replaces `out`'s contents with the archive of `text`; `out` keeps its
// capacity, so a bulk writer reuses one buffer.
void write_typedstream(std::string_view text, std::string& out, const ArchiveOptions& options = {});

inline std::string typedstream(std::string_view text, const ArchiveOptions& options = {}) {
  std::string out;
  write_typedstream(text, out, options);
  return out;
}

}  // namespace chatbloomed::support
