/*
 * Checks read_property_list and read_property_list_file: binary and XML property lists give the
 * same JSON, dates become ISO 8601 strings in UTC, and anything else is refused with one fixed
 * message, which names the file when read from disk.
 */
#include "base/property_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixture_store.h"
#include "support/property_list_writer.h"

namespace chatbloomed::base {
namespace {

using fixture::plist_date;
using fixture::PlistFormat;
using fixture::property_list_bytes;
using nlohmann::json;

// What a backup's Manifest.plist and Info.plist hold, and a little more.
json sample() {
  // A non-ASCII string, an integer beyond 32 bits, a real, nested dict and array, data bytes and
  // an empty dict.
  return {
      {"IsEncrypted", false},
      {"Device Name", "Sam’s iPhone 🌸"},
      {"Last Backup Date", plist_date(817'813'800.0)},  // 2026-12-01 10:30:00 UTC
      {"Version", "10.0"},
      {"Count", 1'234'567'890'123},
      {"Ratio", 0.25},
      {"Lockdown", {{"ProductVersion", "17.5.1"}, {"Nested", json::array({1, "two", true})}}},
      {"Blob", json::binary({0x00, 0xff, 0x10})},
      {"Empty", json::object()},
  };
}

// Only the date changes on reading: it comes back as text.
json expected_sample() {
  json out = sample();
  out["Last Backup Date"] = "2026-12-01T10:30:00Z";
  return out;
}

TEST(PropertyList, ReadsBinaryAndXmlAlike) {
  for (PlistFormat format : {PlistFormat::binary, PlistFormat::xml}) {
    SCOPED_TRACE(format == PlistFormat::binary ? "binary" : "xml");
    auto value = read_property_list(property_list_bytes(sample(), format));
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value.value(), expected_sample()) << value.value().dump();
    // Data stays a JSON binary value rather than an array of numbers.
    EXPECT_TRUE(value.value()["Blob"].is_binary());
  }
}

TEST(PropertyList, DatesAreIsoInUtc) {
  struct Case {
    double seconds_since_2001;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "2001-01-01T00:00:00Z"},
      {817'813'800.5, "2026-12-01T10:30:00.5Z"},
      {-86'400, "2000-12-31T00:00:00Z"},
  };
  // Fractions of a second are kept, and negative seconds give dates before 2001.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto value =
        read_property_list(property_list_bytes({{"d", plist_date(c.seconds_since_2001)}}, PlistFormat::binary));
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value.value()["d"], c.expected);
  }
  // -1 second plus 250,000 in the second argument, a quarter second, lands at 23:59:59.25 before
  // 2001 begins.
  EXPECT_EQ(apple_time_to_iso8601(-1, 250'000), "2000-12-31T23:59:59.25Z");
}

TEST(PropertyList, RefusesWhatIsNotOne) {
  const std::string binary = property_list_bytes(sample(), PlistFormat::binary);
  const std::vector<std::string> cases = {
      "",
      "SQLite format 3",
      binary.substr(0, binary.size() / 2),  // cut off mid-table
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.substr(0, 20));
    auto value = read_property_list(bytes);
    ASSERT_FALSE(value);
    // Every refusal gets the same text: empty input, another file's header, a binary table cut in
    // half or unclosed XML.
    EXPECT_EQ(value.error(), "Not a property list");
  }
}

TEST(PropertyList, ReadsAFileAndNamesItInErrors) {
  fixture::TempHome home;
  const auto path = home.path() / "Info.plist";
  { std::ofstream(path, std::ios::binary) << property_list_bytes(sample(), PlistFormat::xml); }
  auto value = read_property_list_file(path.string());
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(value.value(), expected_sample());

  const auto missing = home.path() / "Status.plist";
  auto absent = read_property_list_file(missing.string());
  ASSERT_FALSE(absent);
  // A missing file and a file that is not a property list get different messages, both naming the
  // path.
  EXPECT_EQ(absent.error(), "Could not read " + missing.string());

  std::ofstream(home.path() / "junk.plist") << "not a plist";
  auto junk = read_property_list_file((home.path() / "junk.plist").string());
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error(), (home.path() / "junk.plist").string() + " is not a property list");
}

}  // namespace
}  // namespace chatbloomed::base
