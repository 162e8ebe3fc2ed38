// Files carried inside the executable, written at build time by
// chatbloomed-embed: the page (compressed: brotli on Linux, zlib on macOS,
// whose app links only what macOS ships), the bridge script that is injected
// into it, and the 32×32 window icon.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace chatbloomed::app {

struct EmbeddedFile {
  enum class Packing { plain, brotli, zlib };
  const unsigned char* data;
  std::size_t size;           // bytes stored
  std::size_t expanded_size;  // bytes once expanded (== size when stored plain)
  Packing packing;
};

extern const EmbeddedFile kPageFile;       // "/index.html"
extern const EmbeddedFile kBridgeScript;   // injected at document start
extern const EmbeddedFile kWindowIconPng;  // 32×32 PNG

// The file's bytes, expanded when stored compressed; nothing if the stored
// bytes do not expand to exactly the recorded size, or are packed in a way
// this build cannot expand (brotli where it was left out).
std::optional<std::string> expand(const EmbeddedFile& file);

}  // namespace chatbloomed::app
