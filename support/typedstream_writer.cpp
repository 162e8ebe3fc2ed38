/*
 * Writes a fixed archive prefix, the string with its byte length, the UTF-16 length of its one
 * attribute run, and the attribute entries. A transcription, when given, follows as two further
 * string objects.
 */
#include "support/typedstream_writer.h"

#include <cstdint>

namespace chatbloomed::support {
namespace {

using namespace std::string_view_literals;

void append_length(std::uint64_t length, std::string& out) {
  // Typedstream integers: one byte below 0x80, else a tag and little-endian bytes.
  if (length < 0x80) {
    out += static_cast<char>(length);
  } else if (length <= 0xFFFF) {
    out += '\x81';
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
  } else {
    out += '\x82';
    for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
  }
}

std::uint64_t utf16_length(std::string_view text) {
  std::uint64_t units = 0;
  for (unsigned char c : text) {
    // Continuation bytes count nothing, and a lead byte of 0xF0 or above starts a four-byte
    // sequence that needs two units, so an accented letter plus an emoji gives 1 + 2 = 3.
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// A further string object of the class NSString already introduced.
void append_string_object(std::string_view text, std::string& out) {
  out += "\x92\x84\x96\x96"sv;
  append_length(text.size(), out);
  out += text;
  out += '\x86';
}

}  // namespace

void write_typedstream(std::string_view text, std::string& out, const ArchiveOptions& options) {
  out.clear();
  out +=
      "\x04\x0Bstreamtyped\x81\xE8\x03\x84\x01@\x84\x84\x84\x12NSAttributedString\x00\x84\x84\x08NSObject\x00"
      "\x85\x92\x84\x84\x84\x08NSString\x01\x95\x84\x01+"sv;
  // The declared length may disagree with the bytes appended after it, while the run length below
  // still counts the real text.
  append_length(options.declared_length.value_or(text.size()), out);
  out += text;
  out += "\x86\x84\x02iI\x01"sv;
  append_length(utf16_length(text), out);
  out += "\x92\x84\x84\x84\x0CNSDictionary\x00\x95\x84\x01i"sv;
  out += options.transcription.empty() ? '\x01' : '\x02';
  out +=
      "\x92\x84\x96\x96\x1D__kIMMessagePartAttributeName\x86\x92\x84\x84\x84\x08NSNumber\x00\x84\x84\x07NSValue"
      "\x00\x95\x84\x01*\x84\x99\x99\x00\x86"sv;
  if (!options.transcription.empty()) {
    append_string_object("IMAudioTranscription", out);
    append_string_object(options.transcription, out);
  }
  out += "\x86\x86"sv;
}

}  // namespace chatbloomed::support
