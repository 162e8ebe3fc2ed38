// chatbloomed-bench: how long one year review takes on big demo histories,
// next to what SQLite itself needs to hand over the rows.
//
// For each history size it generates a demo home once (cached under the data
// folder, made again only when the generator or the options change), plus a
// copy without the index on message.date, and prints from this one process:
//   - the floor: the message query stepped with its four columns read;
//   - the prescribed statements stepped and read (message query, group year
//     query, graveyard query), one by one and together;
//   - Contacts loading and the group insights on their own;
//   - the full analyze_messages for the year, and its ratios to the above;
//   - peak resident memory and wall time of a chatbloomed-analyze process.
// Figures are medians over --reps runs after one warm-up (files in the OS
// cache). It asserts nothing.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "base/sqlite_db.h"
#include "contacts/contacts.h"
#include "demo_history.h"
#include "groups/group_chats.h"

namespace {
namespace fs = std::filesystem;
using chatbloomed::base::Database;
using chatbloomed::base::Step;

// The statements as the analysis is specified to run them. They stay
// literal here so that the figures keep one fixed reference, whatever forms
// the engine itself uses.
constexpr std::string_view kMessageQuery = "SELECT text, handle_id, is_from_me, date FROM message ORDER BY date ASC";
constexpr std::string_view kGroupYearQuery =
    "SELECT c.ROWID as chat_id, c.chat_identifier, c.display_name, c.group_id, COUNT(m.ROWID) as total_messages, "
    "SUM(CASE WHEN m.is_from_me = 1 THEN 1 ELSE 0 END) as your_messages, (SELECT COUNT(DISTINCT chj.handle_id) "
    "FROM chat_handle_join chj WHERE chj.chat_id = c.ROWID) as participant_count FROM chat c JOIN "
    "chat_message_join cmj ON c.ROWID = cmj.chat_id JOIN message m ON cmj.message_id = m.ROWID WHERE "
    "(c.chat_identifier LIKE 'chat%' OR c.group_id IS NOT NULL) AND m.date >= ? AND m.date < ? GROUP BY c.ROWID "
    "HAVING total_messages > 0 ORDER BY total_messages DESC";
constexpr std::string_view kGraveyardQuery =
    "SELECT c.ROWID as chat_id, c.chat_identifier, c.display_name, COUNT(m.ROWID) as total_messages, SUM(CASE "
    "WHEN m.is_from_me = 1 THEN 1 ELSE 0 END) as your_messages, MAX(m.date) as last_message_date, (SELECT "
    "COUNT(DISTINCT chj.handle_id) FROM chat_handle_join chj WHERE chj.chat_id = c.ROWID) as participant_count "
    "FROM chat c JOIN chat_message_join cmj ON c.ROWID = cmj.chat_id JOIN message m ON cmj.message_id = m.ROWID "
    "WHERE (c.chat_identifier LIKE 'chat%' OR c.group_id IS NOT NULL) GROUP BY c.ROWID HAVING total_messages > "
    "150 AND last_message_date < ? ORDER BY total_messages DESC LIMIT 1";


double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Wall time and this thread's CPU time of one piece of work. Everything
// measured in-process runs on the calling thread, so its CPU time is the
// work itself, little changed by other load on a shared machine.
struct Took {
  double wall = 0, cpu = 0;
};

Took time_it(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  double cpu_start = thread_cpu_seconds();
  work();
  return {seconds_since(start), thread_cpu_seconds() - cpu_start};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

[[noreturn]] void die(const std::string& message) {
  std::cerr << "chatbloomed-bench: " << message << '\n';
  std::exit(1);
}

// Keeps the compiler from dropping reads whose values are otherwise unused.
volatile std::uint64_t g_sink = 0;

// Steps a prepared statement to the end, reading every column the way the
// product reads it; returns the number of rows.
std::int64_t drain(chatbloomed::base::Statement& stmt) {
  std::int64_t rows = 0;
  std::uint64_t sink = 0;
  const int columns = sqlite3_column_count(stmt.handle());
  Step step;
  while ((step = stmt.step()) == Step::row) {
    ++rows;
    for (int c = 0; c < columns; ++c) {
      if (auto text = stmt.text(c)) {
        sink += text->size();
      } else if (auto number = stmt.integer(c)) {
        sink += static_cast<std::uint64_t>(*number);
      }
    }
  }
  if (step == Step::error) die("stepping failed: " + stmt.error_message());
  g_sink = g_sink + sink;
  return rows;
}

std::int64_t run_statement(const Database& db, std::string_view sql, std::vector<std::int64_t> params) {
  auto stmt = db.prepare(sql);
  if (!stmt) die("cannot prepare: " + stmt.error());
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!stmt.value().bind_int64(static_cast<int>(i + 1), params[i])) die("cannot bind");
  }
  return drain(stmt.value());
}

Database open_store(const fs::path& home) {
  auto db = Database::open_readonly((home / "Library/Messages/chat.db").string());
  if (!db) die(db.error());
  return std::move(db.value());
}

std::int64_t year_start_nanos(int year) { return chatbloomed::base::utc_year_window(year).start; }

// Local wall-clock time 90 days ago, read as if it were UTC, in nanoseconds.
std::int64_t graveyard_cutoff() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return chatbloomed::groups::graveyard_cutoff(static_cast<std::int64_t>(now) + local.tm_gmtoff);
}

struct ProcessFigures {
  Took took;
  double max_rss_mib = 0;
};

// Starts chatbloomed-analyze processes from a small helper process forked at
// start-up. A process's peak RSS (ru_maxrss) includes what its parent had
// mapped when it forked, so forking from this process, grown by the
// histories and analyses, would report the bench's own memory instead.
class Launcher {
 public:
  Launcher() {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) die("pipe failed");
    m_pid = fork();
    if (m_pid < 0) die("fork failed");
    if (m_pid == 0) {
      close(to_child[1]);
      close(from_child[0]);
      serve(to_child[0], from_child[1]);
    }
    close(to_child[0]);
    close(from_child[1]);
    m_requests = to_child[1];
    m_replies = from_child[0];
  }
  ~Launcher() {
    close(m_requests);  // the helper exits at end of input
    close(m_replies);
    waitpid(m_pid, nullptr, 0);
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Runs chatbloomed-analyze for `year` with HOME = `home`.
  ProcessFigures run_analyze_tool(const fs::path& home, int year) {
    std::string request = home.string() + '\n' + std::to_string(year) + '\n';
    if (write(m_requests, request.data(), request.size()) != static_cast<ssize_t>(request.size())) die("launcher gone");
    std::string reply = read_line(m_replies);
    ProcessFigures figures;
    int ok = 0;
    if (std::sscanf(reply.c_str(), "%d %lf %lf %lf", &ok, &figures.took.wall, &figures.took.cpu,
                    &figures.max_rss_mib) != 4 || !ok) {
      die("chatbloomed-analyze failed on " + home.string());
    }
    return figures;
  }

 private:
  static std::string read_line(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  [[noreturn]] static void serve(int requests, int replies) {
    for (;;) {
      std::string home = read_line(requests), year = read_line(requests);
      if (home.empty()) _exit(0);
      auto start = std::chrono::steady_clock::now();
      pid_t pid = fork();
      if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        setenv("HOME", home.c_str(), 1);
        execl(CHATBLOOMED_ANALYZE_TOOL, CHATBLOOMED_ANALYZE_TOOL, "--year", year.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      int status = 0;
      rusage usage{};
      const bool waited = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
      const double wall = seconds_since(start);
      const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      const bool ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      // ru_maxrss is in KiB on Linux.
      char reply[128];
      int n = std::snprintf(reply, sizeof reply, "%d %.6f %.6f %.3f\n", ok ? 1 : 0, wall, cpu,
                            static_cast<double>(usage.ru_maxrss) / 1024.0);
      if (write(replies, reply, static_cast<std::size_t>(n)) != n) _exit(1);
    }
  }

  pid_t m_pid = -1;
  int m_requests = -1, m_replies = -1;
};

class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& home) {
    if (const char* old = std::getenv("HOME")) m_old = old;
    setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    if (m_old) {
      setenv("HOME", m_old->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> m_old;
};

// One value per repetition, of wall time and of CPU time.
struct Series {
  std::vector<double> wall, cpu;
  void add(const Took& took) {
    wall.push_back(took.wall);
    cpu.push_back(took.cpu);
  }
  double of(bool cpu_time) const { return median(cpu_time ? cpu : wall); }
};

// The figures of one store.
struct Samples {
  Series message_query, group_year_query, graveyard_query, prescribed, contacts, group_insights, analysis, analysis_full,
      tool;
  std::vector<double> tool_rss;
  std::int64_t message_rows = 0, group_rows = 0, graveyard_rows = 0;
};

Samples measure(Launcher& launcher, const fs::path& home, int year, int reps) {
  Samples s;
  const std::int64_t from = year_start_nanos(year), to = year_start_nanos(year + 1), cutoff = graveyard_cutoff();
  ScopedHome scoped(home);
  for (int rep = 0; rep <= reps; ++rep) {
    const bool keep = rep > 0;  // the first round only warms the caches
    Took message = time_it([&] {
      Database db = open_store(home);
      s.message_rows = run_statement(db, kMessageQuery, {});
    });
    Took group = time_it([&] {
      Database db = open_store(home);
      s.group_rows = run_statement(db, kGroupYearQuery, {from, to});
    });
    Took graveyard = time_it([&] {
      Database db = open_store(home);
      s.graveyard_rows = run_statement(db, kGraveyardQuery, {cutoff});
    });
    Took together = time_it([&] {
      Database db = open_store(home);
      run_statement(db, kMessageQuery, {});
      run_statement(db, kGroupYearQuery, {from, to});
      run_statement(db, kGraveyardQuery, {cutoff});
    });
    Took contacts = time_it([&] { g_sink = g_sink + chatbloomed::contacts::load_contact_names().size(); });
    Took groups = time_it([&] {
      Database db = open_store(home);
      // The prescribed group queries: in the analysis itself the year list
      // comes from counts the scan gathers, so it can't be timed apart.
      g_sink = g_sink + static_cast<std::uint64_t>(chatbloomed::groups::analyze_group_chats(db, year, false).totalGroups);
    });
    Took analysis_full = time_it([&] {
      auto result = chatbloomed::analysis::analyze_messages(year, chatbloomed::analysis::ReadOptions{false, false});
      if (!result) die("analyze_messages failed: " + result.error());
      g_sink = g_sink + static_cast<std::uint64_t>(result.value().totalMessages);
    });
    Took analysis = time_it([&] {
      auto result = chatbloomed::analysis::analyze_messages(year);
      if (!result) die("analyze_messages failed: " + result.error());
      g_sink = g_sink + static_cast<std::uint64_t>(result.value().totalMessages);
    });
    ProcessFigures tool = launcher.run_analyze_tool(home, year);
    if (!keep) continue;
    s.message_query.add(message);
    s.group_year_query.add(group);
    s.graveyard_query.add(graveyard);
    s.prescribed.add(together);
    s.contacts.add(contacts);
    s.group_insights.add(groups);
    s.analysis.add(analysis);
    s.analysis_full.add(analysis_full);
    s.tool.add(tool.took);
    s.tool_rss.push_back(tool.max_rss_mib);
  }
  return s;
}

// A copy of `home` whose Messages store lacks the index on message.date,
// made once per source history.
fs::path without_date_index(const fs::path& home) {
  fs::path copy = home.string() + "-no-date-index";
  const fs::path stamp = copy / ".copied-from";
  std::string source_marker;
  std::getline(std::ifstream(home / ".chatbloomed-demo-home"), source_marker);
  std::string copied;
  std::getline(std::ifstream(stamp), copied);
  if (copied == source_marker && fs::exists(copy / "Library/Messages/chat.db")) return copy;

  fs::remove_all(copy);
  fs::create_directories(copy / "Library/Messages");
  fs::copy(home / "Library/Application Support", copy / "Library/Application Support", fs::copy_options::recursive);
  const fs::path db_path = copy / "Library/Messages/chat.db";
  fs::copy_file(home / "Library/Messages/chat.db", db_path);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, "DROP INDEX message_idx_date", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    die("cannot drop the date index: " + error);
  }
  sqlite3_close_v2(db);
  std::ofstream(stamp) << source_marker << '\n';
  return copy;
}

std::string ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds < 0.1 ? "%.1f ms" : "%.0f ms", seconds * 1000);
  return text;
}
std::string times(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f×", ratio);
  return text;
}
std::string mib(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", value);
  return text;
}
std::string grouped(std::int64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void print_machine() {
  std::string cpu = "unknown";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  const double memory_gib = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE)) /
                            (1024.0 * 1024 * 1024);
  utsname uts{};
  uname(&uts);
  char mem[32];
  std::snprintf(mem, sizeof mem, "%.1f GiB", memory_gib);
  std::cout << "Machine: " << sysconf(_SC_NPROCESSORS_ONLN) << " CPUs (" << cpu << "), " << mem << " memory, "
            << uts.sysname << ' ' << uts.release << ' ' << uts.machine << "; SQLite " << sqlite3_libversion()
            << "; load average at start " << [] {
                 double load[3] = {0, 0, 0};
                 getloadavg(load, 3);
                 char text[32];
                 std::snprintf(text, sizeof text, "%.2f", load[0]);
                 return std::string(text);
               }()
            << "\n";
}

struct Options {
  fs::path data = CHATBLOOMED_BENCH_DATA;
  std::vector<std::int64_t> sizes = {100'000, 1'000'000};
  int reps = 5;
  int year = 0;
  std::uint64_t seed = 2024;
};

int usage(int status) {
  (status ? std::cerr : std::cout)
      << "usage: chatbloomed-bench [--data DIR] [--sizes N,N,...] [--reps R] [--year Y] [--seed S]\n"
         "  Times the year analysis on demo histories of N messages over 8 years (default 100000 and\n"
         "  1000000), made once under DIR (default: bench-data in the build folder).\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this process is still small.
  Launcher launcher;
  Options options;
  {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    options.year = local.tm_year + 1900;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") return usage(0);
    if (!has_value) return usage(2);
    std::string value = argv[++i];
    if (arg == "--data") {
      options.data = value;
    } else if (arg == "--sizes") {
      options.sizes.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');) options.sizes.push_back(std::atoll(item.c_str()));
    } else if (arg == "--reps") {
      options.reps = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--year") {
      options.year = std::atoi(value.c_str());
    } else if (arg == "--seed") {
      options.seed = std::strtoull(value.c_str(), nullptr, 10);
    } else {
      return usage(2);
    }
  }

  print_machine();
  std::cout << "Year under test: " << options.year << "; median of " << options.reps
            << " runs after one warm-up, files in the OS cache.\n";

  for (std::int64_t size : options.sizes) {
    chatbloomed::demo::DemoOptions demo;
    demo.home = options.data / ("history-" + std::to_string(size));
    demo.messages = size;
    demo.seed = options.seed;
    demo.years = 8;
    demo.year = options.year;
    // How long the history took to make, kept beside it for later runs.
    const fs::path generation_note = options.data / ("history-" + std::to_string(size) + ".generated");
    if (!chatbloomed::demo::demo_home_is_current(demo)) {
      fs::create_directories(demo.home);
      auto start = std::chrono::steady_clock::now();
      double cpu_start = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
      auto written = chatbloomed::demo::write_demo_home(demo);
      if (!written) die(written.error());
      char text[96];
      std::snprintf(text, sizeof text, "generated in %.1f s wall, %.1f s CPU", seconds_since(start),
                    static_cast<double>(std::clock()) / CLOCKS_PER_SEC - cpu_start);
      std::ofstream(generation_note) << text << '\n';
    }
    std::string generated;
    std::getline(std::ifstream(generation_note), generated);
    if (generated.empty()) generated = "generated earlier";
    const fs::path plain = demo.home, no_index = without_date_index(demo.home);
    const auto db_size = fs::file_size(plain / "Library/Messages/chat.db");

    Samples with = measure(launcher, plain, options.year, options.reps);
    Samples without = measure(launcher, no_index, options.year, options.reps);

    std::cout << "\n## " << grouped(size) << " messages, 8 years (chat.db " << mib(static_cast<double>(db_size) / 1048576.0)
              << ", " << generated << ")\n\n";
    std::cout << "| | with date index: CPU | wall | without date index: CPU | wall |\n"
                 "|---|---:|---:|---:|---:|\n";
    // One row: the cell for each store, by CPU time and by wall time.
    using Cell = std::function<std::string(const Samples&, bool cpu)>;
    auto row = [&](const std::string& name, const Cell& cell) {
      std::cout << "| " << name << " | " << cell(with, true) << " | " << cell(with, false) << " | "
                << cell(without, true) << " | " << cell(without, false) << " |\n";
    };
    auto scan = [](const Samples& s, bool cpu) {
      return s.analysis_full.of(cpu) - s.contacts.of(cpu) - s.group_insights.of(cpu);
    };
    row("floor: message query, 4 columns read (" + grouped(with.message_rows) + " rows)",
        [](const Samples& s, bool cpu) { return ms(s.message_query.of(cpu)); });
    row("group year query (" + grouped(with.group_rows) + " rows)",
        [](const Samples& s, bool cpu) { return ms(s.group_year_query.of(cpu)); });
    row("graveyard query (" + grouped(with.graveyard_rows) + " row)",
        [](const Samples& s, bool cpu) { return ms(s.graveyard_query.of(cpu)); });
    row("prescribed statements: the three above on one connection",
        [](const Samples& s, bool cpu) { return ms(s.prescribed.of(cpu)); });
    row("**analyze_messages(" + std::to_string(options.year) + ")**",
        [](const Samples& s, bool cpu) { return "**" + ms(s.analysis.of(cpu)) + "**"; });
    row("analysis ÷ floor",
        [](const Samples& s, bool cpu) { return times(s.analysis.of(cpu) / s.message_query.of(cpu)); });
    row("analysis ÷ prescribed statements (target ≤ 0.50×)",
        [](const Samples& s, bool cpu) { return times(s.analysis.of(cpu) / s.prescribed.of(cpu)); });
    row("part: Contacts, load_contact_names (twice per analysis)",
        [](const Samples& s, bool cpu) { return ms(s.contacts.of(cpu)); });
    row("analyze_messages reading every message, prescribed statements",
        [](const Samples& s, bool cpu) { return ms(s.analysis_full.of(cpu)); });
    row("part: group insights, prescribed queries (one Contacts load included)",
        [](const Samples& s, bool cpu) { return ms(s.group_insights.of(cpu)); });
    row("part: per-row scan + assembly = that analysis − Contacts − group insights",
        [&](const Samples& s, bool cpu) { return ms(scan(s, cpu)); });
    row("scan + assembly ÷ floor (target ≤ 1.30×)",
        [&](const Samples& s, bool cpu) { return times(scan(s, cpu) / s.message_query.of(cpu)); });
    row("chatbloomed-analyze process (CPU = user + system)",
        [](const Samples& s, bool cpu) { return ms(s.tool.of(cpu)); });
    row("chatbloomed-analyze peak RSS, largest of the runs (target < 64 MiB)", [](const Samples& s, bool cpu) {
      return cpu ? mib(*std::max_element(s.tool_rss.begin(), s.tool_rss.end())) : std::string();
    });
  }
  return 0;
}
