// chatbloomed-bench: how long one year review takes on big demo histories of
// the shapes users' stores have, next to what SQLite itself needs for the
// statements the analysis is specified to run.
//
// Each shape is a demo home made once per size (cached under the data
// folder, made again only when the generator or the options change): planner
// statistics fresh, stale or missing, a group_id on every conversation, big
// group chats and a huge one-to-one conversation gone quiet, 20,000
// conversations and Contacts cards, no date index, a year without messages,
// a current Mac's rows (reactions, events, people on two services), and a
// heavy texter's store whose busy year holds most of its messages.
// For each store this one process prints:
//   - the floor: one bare pass over the message columns the analysis needs;
//   - the prescribed statements (message query, group year query, graveyard
//     query) stepped and read one after the other on one connection;
//   - the full analyze_messages for the year, its ratios to both, and its
//     group part and Contacts loading on their own (the group part alone
//     lacks what the message read tells it, so it may cost more there than
//     inside the analysis), and the year list (list_years) beside it;
//   - peak resident memory of a chatbloomed-analyze process.
// Figures are medians over --reps runs after one warm-up (files in the OS
// cache). It asserts nothing.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analyze.h"
#include "analysis/years.h"
#include "base/messages_time.h"
#include "base/sqlite_db.h"
#include "contacts/contacts.h"
#include "demo_history.h"
#include "groups/group_chats.h"
#include "sources/source.h"
#include "support/sqlite_file.h"

using chatbloomed::demo::Statistics;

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

// The floor: one bare pass over the message columns the analysis needs, in
// the table's own order, with no join, no order and no test.
constexpr std::string_view kFloorQuery =
    "SELECT text, attributedBody, handle_id, is_from_me, date, associated_message_type, item_type FROM message";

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

std::int64_t run_statement(const Database& db, std::string_view sql, std::initializer_list<std::int64_t> params) {
  auto stmt = db.prepare(sql, params);
  if (!stmt) die("cannot prepare: " + stmt.error());
  return drain(stmt.value());
}

Database open_store(const fs::path& home) {
  auto db = Database::open_readonly(chatbloomed::sources::mac_home(home).messages_db);
  if (!db) die(db.error());
  return std::move(db.value());
}

std::int64_t year_start_nanos(int year) {
  return chatbloomed::base::utc_year_window(year).start;
}

// Local wall-clock time 90 days ago, read as if it were UTC, in nanoseconds.
std::int64_t graveyard_cutoff() {
  return chatbloomed::groups::graveyard_cutoff(chatbloomed::base::local_wall_clock_as_utc());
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
                    &figures.max_rss_mib) != 4 ||
        !ok) {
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
  Series floor, message_query, group_year_query, graveyard_query, prescribed, contacts, group_part, analysis, year_list,
      tool;
  std::vector<double> tool_rss;
};

Samples measure(Launcher& launcher, const fs::path& home, int year, int reps) {
  Samples s;
  const std::int64_t from = year_start_nanos(year), to = year_start_nanos(year + 1), cutoff = graveyard_cutoff();
  ScopedHome scoped(home);
  for (int rep = 0; rep <= reps; ++rep) {
    const bool keep = rep > 0;  // the first round only warms the caches
    Took floor = time_it([&] {
      Database db = open_store(home);
      run_statement(db, kFloorQuery, {});
    });
    Took message, group, graveyard;
    Took together = time_it([&] {
      Database db = open_store(home);
      message = time_it([&] { run_statement(db, kMessageQuery, {}); });
      group = time_it([&] { run_statement(db, kGroupYearQuery, {from, to}); });
      graveyard = time_it([&] { run_statement(db, kGraveyardQuery, {cutoff}); });
    });
    Took contacts = time_it([&] { g_sink = g_sink + chatbloomed::contacts::load_contact_names().size(); });
    Took groups = time_it([&] {
      Database db = open_store(home);
      g_sink = g_sink + static_cast<std::uint64_t>(chatbloomed::groups::analyze_group_chats(db, year).totalGroups);
    });
    Took analysis = time_it([&] {
      auto result = chatbloomed::analysis::analyze_messages(year);
      if (!result) die("analyze_messages failed: " + result.error());
      g_sink = g_sink + static_cast<std::uint64_t>(result.value().totalMessages);
    });
    Took year_list = time_it([&] {
      auto years = chatbloomed::analysis::list_years();
      if (!years) die("list_years failed: " + years.error());
      g_sink = g_sink + years.value().size();
    });
    ProcessFigures tool = launcher.run_analyze_tool(home, year);
    if (!keep) continue;
    s.floor.add(floor);
    s.message_query.add(message);
    s.group_year_query.add(group);
    s.graveyard_query.add(graveyard);
    s.prescribed.add(together);
    s.contacts.add(contacts);
    s.group_part.add(groups);
    s.analysis.add(analysis);
    s.year_list.add(year_list);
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
  const chatbloomed::sources::Source source = chatbloomed::sources::mac_home(home);
  const chatbloomed::sources::Source target = chatbloomed::sources::mac_home(copy);
  if (copied == source_marker && fs::exists(target.messages_db)) return copy;

  fs::remove_all(copy);
  fs::create_directories(fs::path(target.messages_db).parent_path());
  fs::create_directories(fs::path(target.contacts).parent_path());
  fs::copy(source.contacts, target.contacts, fs::copy_options::recursive);
  fs::copy_file(source.messages_db, target.messages_db);
  try {
    chatbloomed::support::SqliteFile(target.messages_db).exec("DROP INDEX message_idx_date");
  } catch (const std::exception& e) {
    die(std::string("cannot drop the date index: ") + e.what());
  }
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
            << "; load average at start " <<
      [] {
        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", load[0]);
        return std::string(text);
      }() << "\n";
}

// A kind of store. Sizes of the quiet conversations are given for a store
// of 1,000,000 messages and scale with the store, so that a series of sizes
// grows every dimension together.
struct Shape {
  std::string name;
  // What the store is, with the sizes that scale with it written for the
  // size made: "{dead}" and "{huge}" stand for them.
  std::string description;
  Statistics statistics = Statistics::none;
  bool group_ids = true;
  std::vector<double> dead_groups;
  double huge_conversation = 0;
  bool wide = false;
  bool drop_date_index = false;
  int year_offset = 0;  // 1: the year after the busy one, which has no message
  int years = 8;        // of history; over 3 years the busy one holds 60 % of the messages
  bool series = false;  // also measured at the series sizes
  // The generator's current store; the other shapes keep its plain first
  // version, so that their figures stay comparable with earlier ones.
  bool current_mac = false;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = [] {
    std::vector<Shape> v;
    auto add = [&v](std::string name, std::string description, Statistics statistics) -> Shape& {
      Shape shape;
      shape.name = std::move(name);
      shape.description = std::move(description);
      shape.statistics = statistics;
      return v.emplace_back(std::move(shape));
    };
    add("ours", "our demo store: fresh statistics, group_id on group chats only", Statistics::fresh).group_ids = false;
    add("fresh", "fresh statistics, group_id on every conversation", Statistics::fresh);
    add("stale", "statistics taken at 2,000 messages", Statistics::stale);
    add("none", "no statistics", Statistics::none);
    add("empty-year", "no statistics, a year without messages", Statistics::none).year_offset = 1;
    add("no-date-index", "no statistics, no index on message.date", Statistics::none).drop_date_index = true;
    for (Statistics statistics : {Statistics::none, Statistics::stale}) {
      const bool none = statistics == Statistics::none;
      Shape& dead = add(none ? "dead-groups" : "dead-groups-stale",
                        std::string(none ? "no statistics" : "statistics taken at 2,000 messages") +
                            ", dead group chats of {dead} messages",
                        statistics);
      dead.dead_groups = {20'000, 60'000, 150'000};
      dead.series = none;
    }
    Shape& huge = add("huge-conversation", "no statistics, a one-to-one conversation of {huge} messages gone quiet",
                      Statistics::none);
    huge.huge_conversation = 300'000;
    huge.series = true;
    add("wide", "no statistics, 20,000 conversations and handles, 20,000 cards in five accounts", Statistics::none)
        .wide = true;
    add("current-mac",
        "no statistics, a current Mac's rows: a tenth reactions, group events, a third of the people on two "
        "services, hex group identifiers, short numbers and a junk chat",
        Statistics::none)
        .current_mac = true;
    Shape& heavy = add("year-heavy", "no statistics, 3 years of history, the busy year holding 60 % of the messages",
                       Statistics::none);
    heavy.years = 3;
    heavy.series = true;
    return v;
  }();
  return all;
}

struct Options {
  fs::path data = CHATBLOOMED_BENCH_DATA;
  std::vector<std::int64_t> sizes = {1'000'000};
  std::vector<std::int64_t> series = {250'000, 500'000, 1'000'000, 2'000'000};
  std::vector<std::string> shapes;  // empty: all
  bool with_series = false;
  std::vector<std::string> series_shapes;  // empty: every shape that grows
  int reps = 3;
  int year = 0;
  std::uint64_t seed = 2024;
};

int usage(int status) {
  (status ? std::cerr : std::cout)
      << "usage: chatbloomed-bench [--data DIR] [--sizes N,N,...] [--shapes A,B,...] [--series]\n"
         "                         [--series-shapes A,B,...] [--reps R]\n"
         "                         [--year Y] [--seed S]\n"
         "  Times the year analysis on demo histories of N messages (default 1000000) of\n"
         "  each store shape, made once under DIR (default: bench-data in the build folder). --series\n"
         "  adds 250000, 500000, 1000000 and 2000000 for the shapes whose quiet conversations grow\n"
         "  with the store (--series-shapes: only those of them). Shapes: ";
  for (const Shape& shape : shapes()) (status ? std::cerr : std::cout) << shape.name << ' ';
  (status ? std::cerr : std::cout) << '\n';
  return status;
}

std::vector<std::string> split_list(const std::string& value) {
  std::vector<std::string> items;
  std::stringstream list(value);
  for (std::string item; std::getline(list, item, ',');) items.push_back(item);
  return items;
}

// "20,000, 60,000 and 150,000"
std::string listed(const std::vector<std::int64_t>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += i + 1 == values.size() ? " and " : ", ";
    out += grouped(values[i]);
  }
  return out;
}

std::string replaced(std::string text, std::string_view mark, const std::string& value) {
  if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
  return text;
}

// Messages of the store dated in the UTC calendar year, through its date
// index.
std::int64_t messages_in_year(const fs::path& home, int year) {
  Database db = open_store(home);
  auto count = db.prepare("SELECT COUNT(*) FROM message WHERE date >= ?1 AND date < ?2",
                          {year_start_nanos(year), year_start_nanos(year + 1)});
  if (!count || count.value().step() != Step::row) die("cannot count the year's messages");
  return count.value().integer(0).value_or(0);
}

// A store as measured: where it is, and what it holds as made.
struct Store {
  fs::path home;
  std::string note;
};

// The demo home of `shape` at `size`, made when missing or out of date.
Store store_for(const Options& options, const Shape& shape, std::int64_t size) {
  chatbloomed::demo::DemoOptions demo;
  demo.messages = size;
  demo.seed = options.seed;
  demo.years = shape.years;
  demo.year = options.year;
  demo.statistics = shape.statistics;
  demo.group_ids_everywhere = shape.group_ids;
  for (double per_million : shape.dead_groups) {
    demo.dead_groups.push_back(static_cast<std::int64_t>(per_million * static_cast<double>(size) / 1e6));
  }
  demo.huge_conversation = static_cast<std::int64_t>(shape.huge_conversation * static_cast<double>(size) / 1e6);
  demo.wide = shape.wide;
  demo.plain = !shape.current_mac;
  // Shapes that differ only in how they are read share one store.
  const std::string stats = shape.statistics == Statistics::fresh   ? "fresh"
                            : shape.statistics == Statistics::stale ? "stale"
                                                                    : "none";
  std::string key = (shape.current_mac ? "mac-" : "") + stats + (shape.group_ids ? "-ids" : "") +
                    (shape.dead_groups.empty() ? "" : "-dead") + (shape.huge_conversation > 0 ? "-huge" : "") +
                    (shape.wide ? "-wide" : "") + (shape.years != 8 ? "-" + std::to_string(shape.years) + "y" : "");
  demo.home = options.data / (key + "-" + std::to_string(size));
  const fs::path note = demo.home.string() + ".generated";
  if (!chatbloomed::demo::demo_home_is_current(demo)) {
    fs::create_directories(demo.home);
    std::cerr << "generating " << demo.home.string() << "...\n";
    auto start = std::chrono::steady_clock::now();
    double cpu_start = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    auto written = chatbloomed::demo::write_demo_home(demo);
    if (!written) die(written.error());
    char text[96];
    std::snprintf(text, sizeof text, "generated in %.1f s wall, %.1f s CPU", seconds_since(start),
                  static_cast<double>(std::clock()) / CLOCKS_PER_SEC - cpu_start);
    std::ofstream(note) << text << '\n';
  }
  std::string generated;
  std::getline(std::ifstream(note), generated);
  fs::path home = shape.drop_date_index ? without_date_index(demo.home) : demo.home;

  // The sizes as made, which scale with the store.
  std::string description = replaced(shape.description, "{dead}", listed(demo.dead_groups));
  description = replaced(description, "{huge}", grouped(demo.huge_conversation));
  const int year = options.year + shape.year_offset;
  const std::int64_t in_year = messages_in_year(demo.home, year);
  char share[32];
  std::snprintf(share, sizeof share, "%.0f %%", 100.0 * static_cast<double>(in_year) / static_cast<double>(size));
  const double db_mib =
      static_cast<double>(fs::file_size(chatbloomed::sources::mac_home(home.string()).messages_db)) / 1048576.0;
  return {home, "- " + shape.name + ", " + grouped(size) + " messages over " + std::to_string(shape.years) +
                    " years: " + description + "; " + grouped(in_year) + " of them (" + share + ") dated in " +
                    std::to_string(year) + " (UTC); chat.db " + mib(db_mib) + ", " +
                    (generated.empty() ? "generated earlier" : generated)};
}

struct Row {
  const Shape* shape;
  std::int64_t size;
  double db_mib;
  Samples samples;
};

void print_size_table(const std::vector<Row>& rows, std::int64_t size, int year) {
  std::cout << "\n## Store shapes, " << grouped(size) << " messages, year " << year << "\n\n"
            << "CPU seconds of the measuring thread, medians. Floor = one bare pass over the message columns the\n"
               "analysis needs (text, body, handle, direction, date, reaction type, item type), stepped with no\n"
               "order, no join and no test. Prescribed = the three prescribed statements, bare, one after the\n"
               "other on one connection (message query, group year query, graveyard query). Targets at\n"
               "1,000,000 messages: analysis ÷ floor ≤ 1.50× and analysis ÷ prescribed ≤ 0.50×; peak memory\n"
               "< 64 MiB. The group part is timed alone, without what the message read hands it inside the\n"
               "analysis. Year list = list_years, which the welcome screen runs before any analysis (target:\n"
               "at most 0.10× the analysis).\n\n"
            << "| shape | floor | prescribed (message / year / graveyard) | **analysis** | **÷ floor** | "
               "**÷ prescribed** | analysis wall | group part | Contacts load | year list | ÷ analysis | tool CPU | "
               "tool peak RSS |\n"
               "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const Row& row : rows) {
    if (row.size != size) continue;
    const Samples& s = row.samples;
    std::cout << "| " << row.shape->name << " | " << ms(s.floor.of(true)) << " | " << ms(s.prescribed.of(true)) << " ("
              << ms(s.message_query.of(true)) << " / " << ms(s.group_year_query.of(true)) << " / "
              << ms(s.graveyard_query.of(true)) << ") | **" << ms(s.analysis.of(true)) << "** | **"
              << times(s.analysis.of(true) / s.floor.of(true)) << "** | **"
              << times(s.analysis.of(true) / s.prescribed.of(true)) << "** | " << ms(s.analysis.of(false)) << " | "
              << ms(s.group_part.of(true)) << " | " << ms(s.contacts.of(true)) << " | " << ms(s.year_list.of(true))
              << " | " << times(s.year_list.of(true) / s.analysis.of(true)) << " | " << ms(s.tool.of(true)) << " | "
              << mib(*std::max_element(s.tool_rss.begin(), s.tool_rss.end())) << " |\n";
  }
}

void print_series_table(const std::vector<Row>& rows, const Shape& shape) {
  std::cout << "\n## Growth: " << shape.name << " ("
            << replaced(replaced(shape.description, "{dead}", "sizes"), "{huge}", "a size")
            << ", scaled with the store: see Stores)\n\n"
               "| messages | chat.db | floor | prescribed | analysis | ÷ floor | ÷ prescribed | analysis per 1,000 "
               "messages | group part | tool peak RSS |\n"
               "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const Row& row : rows) {
    if (row.shape != &shape) continue;
    const Samples& s = row.samples;
    std::cout << "| " << grouped(row.size) << " | " << mib(row.db_mib) << " | " << ms(s.floor.of(true)) << " | "
              << ms(s.prescribed.of(true)) << " | " << ms(s.analysis.of(true)) << " | "
              << times(s.analysis.of(true) / s.floor.of(true)) << " | "
              << times(s.analysis.of(true) / s.prescribed.of(true)) << " | "
              << ms(s.analysis.of(true) * 1000 / static_cast<double>(row.size)) << " | " << ms(s.group_part.of(true))
              << " | " << mib(*std::max_element(s.tool_rss.begin(), s.tool_rss.end())) << " |\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this process is still small.
  Launcher launcher;
  Options options;
  options.year = chatbloomed::base::current_local_year();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return usage(0);
    if (arg == "--series") {
      options.with_series = true;
      continue;
    }
    if (i + 1 >= argc) return usage(2);
    std::string value = argv[++i];
    if (arg == "--data") {
      options.data = value;
    } else if (arg == "--sizes") {
      options.sizes.clear();
      for (const std::string& item : split_list(value)) options.sizes.push_back(std::atoll(item.c_str()));
    } else if (arg == "--shapes") {
      options.shapes = split_list(value);
    } else if (arg == "--series-shapes") {
      options.series_shapes = split_list(value);
      options.with_series = true;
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
  std::vector<const Shape*> chosen;
  for (const Shape& shape : shapes()) {
    if (options.shapes.empty() ||
        std::find(options.shapes.begin(), options.shapes.end(), shape.name) != options.shapes.end()) {
      chosen.push_back(&shape);
    }
  }
  if (chosen.empty()) return usage(2);

  print_machine();
  std::cout << "Busy year of every history: " << options.year << "; median of " << options.reps
            << " runs after one warm-up, files in the OS cache.\n";

  auto in_series = [&](const Shape& shape) {
    return shape.series &&
           (options.series_shapes.empty() || std::find(options.series_shapes.begin(), options.series_shapes.end(),
                                                       shape.name) != options.series_shapes.end());
  };
  std::vector<Row> rows;
  std::vector<std::string> notes;
  auto run = [&](const Shape& shape, std::int64_t size) {
    for (const Row& row : rows) {
      if (row.shape == &shape && row.size == size) return;
    }
    Store store = store_for(options, shape, size);
    const double db_mib =
        static_cast<double>(fs::file_size(chatbloomed::sources::mac_home(store.home).messages_db)) / 1048576.0;
    std::cerr << "measuring " << shape.name << " at " << size << "...\n";
    const int year = options.year + shape.year_offset;
    rows.push_back({&shape, size, db_mib, measure(launcher, store.home, year, options.reps)});
    notes.push_back(store.note);
  };
  for (std::int64_t size : options.sizes) {
    for (const Shape* shape : chosen) run(*shape, size);
  }
  if (options.with_series) {
    for (std::int64_t size : options.series) {
      for (const Shape* shape : chosen) {
        if (in_series(*shape)) run(*shape, size);
      }
    }
  }

  for (std::int64_t size : options.sizes) print_size_table(rows, size, options.year);
  if (options.with_series) {
    for (const Shape* shape : chosen) {
      if (in_series(*shape)) print_series_table(rows, *shape);
    }
  }
  std::cout << "\n## Stores\n\n";
  for (const std::string& note : notes) std::cout << note << '\n';
  return 0;
}
