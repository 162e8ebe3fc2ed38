// What the fuzz targets share: one private HOME for the whole run, a reader
// that turns fuzz bytes into counts, strings and SQLite values of every
// storage class, and a hard stop for a broken invariant.
//
// The HOME lives in /dev/shm when the machine has it, so rebuilding a small
// store for every input costs no disk I/O; it is removed when the run ends.
// PATH points at an empty folder, so a hand-off finds no program to start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/fixture_store.h"

namespace chatbloomed::fuzz {

// The run's HOME (created on first use, HOME and PATH set then). Safe to call
// from LLVMFuzzerInitialize or the first input.
const std::filesystem::path& fuzz_home();

// The run's Messages store and Contacts folder, where the product looks for
// them in fuzz_home().
std::filesystem::path fuzz_messages_db();
std::filesystem::path fuzz_contacts_dir();

// Removes `path` and the journal files SQLite may leave beside it.
void remove_store(const std::filesystem::path& path);

// Writes `size` bytes as the file at `path`, making its folders.
void write_file(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// True when `bytes` begins with SQLite's file header: such inputs are store
// files to be read as they are.
bool is_sqlite_file(std::string_view bytes);

// Points TZ at `zone` and re-reads it.
void set_time_zone(const char* zone);

// Prints `what` and `detail` and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

// Reads the fuzz input front to back. Past the end every read yields zero
// or empty, so short inputs still build a store.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  bool empty() const { return m_pos >= m_size; }
  std::uint8_t byte();
  // A number in [0, bound).
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : byte() % bound; }
  std::int64_t int64();
  // Up to `max` raw bytes, the length taken from the input.
  std::string bytes(std::size_t max);
  std::string rest();

  // Any SQLite value: NULL, small or edge integers, REAL (NaN and infinities
  // included), TEXT and BLOB of any bytes, numbers written as text, and
  // archived bodies holding a string. `dates` biases integers towards the
  // year boundaries of 2024 to 2026, in seconds and in nanoseconds.
  fixture::Value value(bool dates = false);

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

}  // namespace chatbloomed::fuzz

// Aborts with the condition's text when it does not hold.
#define FUZZ_CHECK(condition, detail) \
  ((condition) ? static_cast<void>(0) : ::chatbloomed::fuzz::fail("check failed: " #condition, (detail)))
