// The page as the executable carries it: each packing the build can use
// gives back exactly the page, and bytes that do not unpack to the recorded
// size give nothing, never a cut or padded page.
#include "app/embedded.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace chatbloomed::app {

extern const EmbeddedFile kPackedPage_zlib;
extern const EmbeddedFile kPackedPage_plain;
#if CHATBLOOMED_WITH_BROTLI
extern const EmbeddedFile kPackedPage_brotli;
#endif

namespace {

std::string page_as_built() {
  std::ifstream in(CHATBLOOMED_PAGE_FILE, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbeddedPage, EveryPackingGivesThePageBack) {
  const std::string page = page_as_built();
  ASSERT_GT(page.size(), 10000u);
  std::vector<const EmbeddedFile*> files = {&kPackedPage_zlib, &kPackedPage_plain};
#if CHATBLOOMED_WITH_BROTLI
  files.push_back(&kPackedPage_brotli);
#endif
  for (const EmbeddedFile* file : files) {
    SCOPED_TRACE(static_cast<int>(file->packing));
    auto expanded = expand(*file);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(*expanded, page);
  }
  EXPECT_EQ(kPackedPage_zlib.packing, EmbeddedFile::Packing::zlib);
  EXPECT_LT(kPackedPage_zlib.size, page.size());
}

TEST(EmbeddedPage, BytesThatDoNotUnpackToTheRecordedSizeGiveNothing) {
  const EmbeddedFile& zlib = kPackedPage_zlib;
  std::string flipped(reinterpret_cast<const char*>(zlib.data), zlib.size);
  flipped[zlib.size / 2] = static_cast<char>(flipped[zlib.size / 2] ^ 0x5a);
  const EmbeddedFile cases[] = {
    {zlib.data, zlib.size, zlib.expanded_size + 1, zlib.packing},
    {zlib.data, zlib.size, zlib.expanded_size - 1, zlib.packing},
    {zlib.data, zlib.size / 2, zlib.expanded_size, zlib.packing},
    {reinterpret_cast<const unsigned char*>(flipped.data()), zlib.size, zlib.expanded_size, zlib.packing},
#if !CHATBLOOMED_WITH_BROTLI
    // A build without brotli cannot unpack it, and says so by giving nothing.
    {zlib.data, zlib.size, zlib.expanded_size, EmbeddedFile::Packing::brotli},
#endif
  };
  for (const EmbeddedFile& file : cases) {
    EXPECT_FALSE(expand(file)) << file.size << " bytes for " << file.expanded_size;
  }
}

}  // namespace
}  // namespace chatbloomed::app
