/*
 * Implements the helpers the fuzz targets share. A function-local static RunHome is built on first
 * use; its constructor points HOME and PATH at a fresh private folder, and its destructor deletes
 * that folder when the program ends. The store-path helpers call fuzz_home first, so HOME is set
 * before they use it. ByteReader reads the input front to back, and value turns those reads into
 * SQLite values of every storage class. fail prints its text and aborts, so libFuzzer keeps the
 * input that broke a check.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "sources/source.h"
#include "support/typedstream_writer.h"

namespace chatbloomed::fuzz {
namespace {

namespace fs = std::filesystem;

class RunHome {
 public:
  RunHome() {
    std::error_code ec;
    fs::path base = "/dev/shm";
    // /dev/shm is used only when it is a writable directory; otherwise the system temp folder is
    // used.
    if (!fs::is_directory(base, ec) || access(base.c_str(), W_OK) != 0) base = fs::temp_directory_path();
    std::string pattern = (base / "chatbloomed-fuzz-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the path of the folder it
    // created.
    if (!mkdtemp(pattern.data())) fail("cannot create the fuzz HOME under", base.string());
    m_path = pattern;
    fs::create_directories(m_path / "empty-bin");
    setenv("HOME", m_path.c_str(), 1);
    // The empty folder becomes the whole PATH, so looking up a program by name finds nothing.
    setenv("PATH", (m_path / "empty-bin").c_str(), 1);
  }
  ~RunHome() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  // Copying is deleted because each copy's destructor would remove the same folder.
  RunHome(const RunHome&) = delete;
  RunHome& operator=(const RunHome&) = delete;

  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Integers where the scan's arithmetic changes course: the seconds and
// nanoseconds boundary, the int64 ends, the Unix epoch, and the new years
// around 2025 in both units, widened by the largest zone offsets.
constexpr std::int64_t kEdges[] = {
    0,
    1,
    -1,
    2,
    1'000'000'000'000,
    1'000'000'000'001,
    999'999'999'999,
    std::numeric_limits<std::int64_t>::min(),
    std::numeric_limits<std::int64_t>::max(),
    std::numeric_limits<std::int64_t>::min() + 1,
    std::numeric_limits<std::int64_t>::max() - 1,
    -978'307'200,
    -978'307'201,
    9'223'372'036'854'775'807 / 1'000'000'000,
    std::numeric_limits<std::int32_t>::max(),
    std::numeric_limits<std::int32_t>::min(),
    86'400,
    86'401,
    300,
    299,
    2000,
    3999,
    4000,
};

// 1 January 00:00 UTC of 2024, 2025 and 2026 in seconds since 2001.
constexpr std::int64_t kNewYears[] = {725'846'400, 757'382'400, 788'918'400};

}  // namespace

const fs::path& fuzz_home() {
  static RunHome home;
  return home.path();
}

fs::path fuzz_messages_db() {
  return sources::mac_home(fuzz_home()).messages_db;
}

fs::path fuzz_contacts_dir() {
  return sources::mac_home(fuzz_home()).contacts;
}

void remove_store(const fs::path& path) {
  std::error_code ec;
  // The empty suffix removes the store itself; files that do not exist are skipped silently
  // through ec.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path.string() + suffix, ec);
}

void write_file(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fail("cannot write", path.string());
  // A size of zero skips fwrite and leaves an empty file.
  if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write", path.string());
  std::fclose(f);
}

bool is_sqlite_file(std::string_view bytes) {
  // The explicit length keeps the trailing NUL as the 16th byte; an input shorter than that
  // compares unequal.
  constexpr std::string_view kHeader("SQLite format 3\0", 16);
  return bytes.substr(0, kHeader.size()) == kHeader;
}

void set_time_zone(const char* zone) {
  setenv("TZ", zone, 1);
  // tzset makes the C library read TZ again, so later localtime calls use the new zone.
  tzset();
}

void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\n== FUZZ FINDING: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

std::uint8_t ByteReader::byte() {
  return m_pos < m_size ? m_data[m_pos++] : 0;
}

std::int64_t ByteReader::int64() {
  std::uint64_t v = 0;
  // The first byte is the most significant. Past the end the missing bytes read as zero, so a lone
  // 0x01 gives 0x0100000000000000.
  for (int k = 0; k < 8; ++k) v = (v << 8) | byte();
  return static_cast<std::int64_t>(v);
}

std::string ByteReader::bytes(std::size_t max) {
  // The length byte is read first, and below(max + 1) gives a length from 0 to max inclusive. That
  // length is then cut to the bytes left, without underflow even when m_pos is past m_size.
  std::size_t n = below(max + 1);
  n = std::min(n, m_size - std::min(m_pos, m_size));
  std::string out(reinterpret_cast<const char*>(m_data + m_pos), n);
  m_pos += n;
  return out;
}

std::string ByteReader::rest() {
  std::string out;
  if (m_pos < m_size) out.assign(reinterpret_cast<const char*>(m_data + m_pos), m_size - m_pos);
  m_pos = m_size;
  return out;
}

fixture::Value ByteReader::value(bool dates) {
  using fixture::Value;
  std::uint8_t tag = byte();
  // Dates lean on the date forms; other columns spread over all kinds.
  if (dates && tag < 0x80) {
    std::int64_t seconds = kNewYears[below(std::size(kNewYears))];
    // Within about +-19 hours of the new year, or anywhere in the year.
    std::int64_t offset = (tag & 0x40)
                              ? static_cast<std::int16_t>((byte() << 8) | byte()) * 2
                              : static_cast<std::int64_t>(((byte() << 16) | (byte() << 8) | byte()) % 31'622'400);
    seconds += offset;
    if (tag & 0x20) return Value(seconds);
    // 256 × 3,906,250 = 1e9, so the byte adds a fraction of a second in steps of 1/256.
    return Value(seconds * 1'000'000'000 + static_cast<std::int64_t>(byte()) * 3'906'250);
  }
  // This is reached for every tag when dates is false, and for tags of 0x80 and above when it is
  // true.
  switch (tag % 11) {
    case 0:
      return Value(nullptr);
    case 1:
      return Value(std::int64_t{static_cast<std::int8_t>(byte())});
    case 2:
      return Value(kEdges[below(std::size(kEdges))]);
    case 3:
      return Value(int64());
    case 4: {
      // Copying raw bits into the double lets NaN, infinities and subnormals occur.
      std::uint64_t bits = static_cast<std::uint64_t>(int64());
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return Value(d);
    }
    case 5: {
      constexpr double kReals[] = {
          7.5e17,      1.0, 1.5, 1e12, 1e12 + 0.5, -0.0, 9.3e18, -9.3e18, std::numeric_limits<double>::infinity(),
          757382400.25};
      return Value(kReals[below(std::size(kReals))]);
    }
    case 6:
      return Value(bytes(40));
    case 7:
      return Value(fixture::Blob{bytes(40)});
    case 8:
      return Value(std::to_string(int64()));
    case 9: {
      return Value(fixture::Blob{support::typedstream(bytes(40))});
    }
    default: {
      // Near an edge, wrapping around the int64 ends as the store would see them.
      std::uint64_t near = static_cast<std::uint64_t>(kEdges[below(std::size(kEdges))]) +
                           static_cast<std::uint64_t>(std::int64_t{static_cast<std::int8_t>(byte())});
      return Value(static_cast<std::int64_t>(near));
    }
  }
}

}  // namespace chatbloomed::fuzz
