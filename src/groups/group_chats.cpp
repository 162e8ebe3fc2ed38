#include "groups/group_chats.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "base/message_rows.h"
#include "base/messages_time.h"
#include "base/unicode_text.h"

namespace chatbloomed::groups {
namespace {

constexpr std::int64_t kGraveyardQuietSeconds = 90 * base::kSecondsPerDay;

// The statements below name two tests that depend on the store's columns:
// $GROUP(c) holds for the conversations `c` that are groups, $MESSAGE(m) for
// the rows `m` of the message table that are messages (see `StoreRules`).

constexpr std::string_view kYearQuery =
    "SELECT c.ROWID as chat_id, c.chat_identifier, c.display_name, c.group_id, COUNT(m.ROWID) as total_messages, "
    "SUM(CASE WHEN m.is_from_me = 1 THEN 1 ELSE 0 END) as your_messages, (SELECT COUNT(DISTINCT chj.handle_id) "
    "FROM chat_handle_join chj WHERE chj.chat_id = c.ROWID) as participant_count FROM chat c JOIN "
    "chat_message_join cmj ON c.ROWID = cmj.chat_id JOIN message m ON cmj.message_id = m.ROWID WHERE "
    "$GROUP(c) AND m.date >= ? AND m.date < ? AND $MESSAGE(m) GROUP BY c.ROWID "
    "HAVING total_messages > 0 ORDER BY total_messages DESC, c.ROWID ASC";

constexpr std::string_view kGraveyardQuery =
    "SELECT c.ROWID as chat_id, c.chat_identifier, c.display_name, COUNT(m.ROWID) as total_messages, "
    "SUM(CASE WHEN m.is_from_me = 1 THEN 1 ELSE 0 END) as your_messages, MAX(m.date) as last_message_date, "
    "(SELECT COUNT(DISTINCT chj.handle_id) FROM chat_handle_join chj WHERE chj.chat_id = c.ROWID) as "
    "participant_count FROM chat c JOIN chat_message_join cmj ON c.ROWID = cmj.chat_id JOIN message m ON "
    "cmj.message_id = m.ROWID WHERE $GROUP(c) AND $MESSAGE(m) GROUP BY c.ROWID "
    "HAVING total_messages > 150 AND last_message_date < ?1 ORDER BY total_messages DESC, c.ROWID ASC LIMIT 1";

// The narrowed forms below give the same rows as the two above and read far
// less, whatever plan SQLite would otherwise pick: CROSS JOIN fixes the join
// order, so a store without planner statistics, or with statistics from when
// it was small, can't turn a join into a nested scan, and counts per
// conversation are taken once, never per join row. Each form needs the
// indexes its fixed order searches (see `indexed_forms`); a store without
// them gets the forms above, which SQLite plans freely.

// The year's messages come from the date index, each finds its conversation
// through the join's message_id index: the cost follows the year's messages,
// not the whole store's. Without the date index the message table is read in
// one pass, and still only the year's messages look up their conversation,
// which is cheaper than any order that starts from the conversations.
constexpr std::string_view kYearQueryNarrow =
    "SELECT c.ROWID as chat_id, c.chat_identifier, c.display_name, c.group_id, COUNT(m.ROWID) as total_messages, "
    "SUM(CASE WHEN m.is_from_me = 1 THEN 1 ELSE 0 END) as your_messages, (SELECT COUNT(DISTINCT chj.handle_id) "
    "FROM chat_handle_join chj WHERE chj.chat_id = c.ROWID) as participant_count FROM message m CROSS JOIN "
    "chat_message_join cmj ON cmj.message_id = m.ROWID CROSS JOIN chat c ON c.ROWID = cmj.chat_id WHERE "
    "$GROUP(c) AND m.date >= ?1 AND m.date < ?2 AND $MESSAGE(m) GROUP BY c.ROWID "
    "HAVING total_messages > 0 ORDER BY total_messages DESC, c.ROWID ASC";

// The group conversations' join rows within a span of message ids, each
// conversation's in message order, from the join's (chat_id, message_id)
// index. BETWEEN drops a join row that an equality with a ROWID would keep
// only when the value is stored as text that reads as a number, which the
// column's affinity rules out (see `GroupMessageCounts::count`).
constexpr std::string_view kGroupJoinRowsInSpan =
    "SELECT c.ROWID, cmj.message_id FROM chat c CROSS JOIN chat_message_join cmj ON cmj.chat_id = c.ROWID AND "
    "cmj.message_id BETWEEN ?1 AND ?2 WHERE $GROUP(c) ORDER BY c.ROWID, cmj.message_id";

// What the year query reads of one conversation besides its counts.
constexpr std::string_view kChatColumns =
    "SELECT c.ROWID, c.chat_identifier, c.display_name, c.group_id, NULL, NULL, (SELECT COUNT(DISTINCT "
    "chj.handle_id) FROM chat_handle_join chj WHERE chj.chat_id = c.ROWID) FROM chat c WHERE c.ROWID = ?1";

// The narrowed graveyard reads the messages of few conversations. A
// conversation with at most 150 join rows can't have more than 150
// messages, which its join rows' index tells without reading any message;
// the others come with their join rows, which no count of their messages
// exceeds. They are taken from the most join rows down, and only until no
// one left could have more messages than the best so far, so usually only
// the biggest quiet conversation's messages are read.
constexpr std::string_view kGraveyardCandidates =
    "SELECT quiet.ROWID, COUNT(*) FROM chat quiet CROSS JOIN chat_message_join joined ON joined.chat_id = quiet.ROWID "
    "WHERE $GROUP(quiet) GROUP BY quiet.ROWID HAVING COUNT(*) > 150";

// A candidate's messages, newest join rows first, with what the graveyard
// query's counts take from each in SQLite's own comparisons. A candidate
// with a message dated at or after the cut-off can't have its latest
// message before it (MAX orders values as >= compares them, text and blobs
// above numbers), and an active conversation's newest message is a recent
// one: one row read. A quiet one's messages are all read, once, and counted
// as they come.
constexpr std::string_view kCandidateMessages =
    "SELECT m.date >= ?1, m.is_from_me = 1, m.date FROM chat c CROSS JOIN chat_message_join cmj ON c.ROWID = "
    "cmj.chat_id CROSS JOIN message m ON cmj.message_id = m.ROWID WHERE c.ROWID = ?2 AND $MESSAGE(m) ORDER BY "
    "cmj.message_id DESC";

// One candidate's row of the graveyard query, when the query keeps it: for
// a candidate with a date that is neither an integer nor NULL, whose
// latest date only SQLite's MAX tells.
constexpr std::string_view kGraveyardCandidate =
    "SELECT c.ROWID as chat_id, c.chat_identifier, c.display_name, COUNT(m.ROWID) as total_messages, "
    "SUM(CASE WHEN m.is_from_me = 1 THEN 1 ELSE 0 END) as your_messages, MAX(m.date) as last_message_date, "
    "(SELECT COUNT(DISTINCT chj.handle_id) FROM chat_handle_join chj WHERE chj.chat_id = c.ROWID) as "
    "participant_count FROM chat c CROSS JOIN chat_message_join cmj ON c.ROWID = cmj.chat_id CROSS JOIN message m ON "
    "cmj.message_id = m.ROWID WHERE c.ROWID = ?2 AND $MESSAGE(m) GROUP BY c.ROWID "
    "HAVING total_messages > 150 AND last_message_date < ?1";

constexpr std::string_view kMembersQuery =
    "SELECT h.id FROM chat_handle_join chj JOIN handle h ON chj.handle_id = h.ROWID WHERE chj.chat_id = ? LIMIT 5";

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// Where the store marks each conversation's kind, a group is what Messages
// marks as one: a group id is set on every conversation synced with iCloud,
// one-to-one chats included. Older stores leave only the identifier and the
// group id to go by.
constexpr int kGroupStyle = 43;

struct StoreRules {
  bool has_style = false;
  base::MessageRowTest messages;

  std::string group_test(std::string_view chat) const {
    const std::string c(chat);
    if (has_style) return c + ".style = " + std::to_string(kGroupStyle);
    return "(" + c + ".chat_identifier LIKE 'chat%' OR " + c + ".group_id IS NOT NULL)";
  }

  // `text` with its $GROUP(alias) and $MESSAGE(alias) tests written out.
  std::string statement(std::string_view text) const {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t mark = text.find('$', at);
      if (mark == std::string_view::npos) {
        out += text.substr(at);
        break;
      }
      out += text.substr(at, mark - at);
      const std::size_t open = text.find('(', mark);
      const std::size_t close = text.find(')', open);
      const std::string_view name = text.substr(mark + 1, open - mark - 1);
      const std::string_view alias = text.substr(open + 1, close - open - 1);
      out += name == "GROUP" ? group_test(alias) : messages.sql(alias);
      at = close + 1;
    }
    return out;
  }
};

// The group insights never fail: a probe that cannot answer leaves the
// older rules, which count every row and go by identifiers.
StoreRules store_rules(const base::Database& db) {
  StoreRules rules;
  auto style = db.table_has_column("chat", "style");
  rules.has_style = style && style.value();
  if (auto messages = base::probe_message_rows(db)) rules.messages = messages.value();
  return rules;
}

double percentage(std::int64_t part, std::int64_t total) {
  return total > 0 ? static_cast<double>(part) / static_cast<double>(total) * 100.0 : 0.0;
}

// Which narrowed forms the store's indexes allow. Without the index a fixed
// join order searches, each search would be a scan: a nested loop, far worse
// than any plan SQLite picks freely.
struct IndexedForms {
  bool year = false;
  bool graveyard = false;
};

IndexedForms indexed_forms(const base::Database& db) {
  // The group insights never fail: a probe that cannot answer leaves the
  // plain form, which is right on every store, only slower.
  auto yes = [](const base::Result<bool>& probe) { return probe && probe.value(); };
  const bool by_message = yes(db.has_index_on("chat_message_join", "message_id"));
  return {by_message, by_message && yes(db.has_index_on("chat_message_join", "chat_id"))};
}

// Both group queries, and the conversation columns read for counts made
// elsewhere, share the columns read here: the group's own name at 2 and the
// participant count at 6. The own name wins when it is non-empty (blanks
// count); otherwise the members name the group.
GroupChatStats read_stats(const base::Database& db, const base::Statement& row, std::int64_t chat_id,
                          std::int64_t total, std::int64_t yours, const contacts::ContactNameMap& names) {
  GroupChatStats stats;
  auto own_name = row.text(2);
  stats.name =
      own_name && !own_name->empty() ? std::string(*own_name) : get_group_name_from_participants(db, chat_id, names);
  stats.totalMessages = total;
  stats.yourMessages = yours;
  stats.yourPercentage = percentage(yours, total);
  stats.participantCount = row.integer(6).value_or(0);
  return stats;
}

// One conversation of the year query's rows, or nothing when the query
// would leave it out: without the kind of each conversation, the query lets
// any identifier LIKE 'chat%' (case-blind) or any group id through; a
// conversation with fewer than two others is a group only when its
// identifier really begins with lower-case "chat".
std::optional<GroupChatStats> year_entry(const base::Database& db, const base::Statement& row, std::int64_t chat_id,
                                         std::int64_t total, std::int64_t yours, const StoreRules& rules,
                                         const contacts::ContactNameMap& names) {
  std::string identifier(row.text(1).value_or(""));
  if (!rules.has_style && row.integer(6).value_or(0) < 2 && identifier.rfind("chat", 0) != 0) return std::nullopt;
  GroupChatStats stats = read_stats(db, row, chat_id, total, yours, names);
  stats.chatId = std::move(identifier);
  return stats;
}

// The year's group query in the cheapest form the store allows, bound.
base::Result<base::Statement> year_query(const base::Database& db, std::int32_t year, const StoreRules& rules,
                                         const IndexedForms& indexed) {
  const base::NanosecondWindow window = base::utc_year_window(year);
  return db.prepare(rules.statement(indexed.year ? kYearQueryNarrow : kYearQuery), {window.start, window.end});
}

std::vector<GroupChatStats> year_groups(const base::Database& db, std::int32_t year,
                                        const contacts::ContactNameMap& names, const StoreRules& rules,
                                        const IndexedForms& indexed) {
  std::vector<GroupChatStats> groups;
  auto stmt = year_query(db, year, rules, indexed);
  if (!stmt) return groups;
  base::Statement& query = stmt.value();
  while (query.step() == base::Step::row) {
    auto chat_id = query.integer(0);
    auto total = query.integer(4);
    auto yours = query.integer(5);
    if (!chat_id || !total || !yours) continue;
    if (auto entry = year_entry(db, query, *chat_id, *total, *yours, rules, names)) groups.push_back(std::move(*entry));
  }
  return groups;
}

// The year list from counts made in the caller's read: the rows the year
// query would give, in its order (most messages first, then by ROWID).
std::vector<GroupChatStats> year_groups(const base::Database& db, const GroupMessageCounts& counts,
                                        const contacts::ContactNameMap& names, const StoreRules& rules) {
  std::vector<GroupMessageCounts::Chat> counted;
  for (const auto& chat : counts.chats()) {
    if (chat.total > 0) counted.push_back(chat);
  }
  std::sort(counted.begin(), counted.end(),
            [](const auto& a, const auto& b) { return a.total != b.total ? a.total > b.total : a.rowid < b.rowid; });
  std::vector<GroupChatStats> groups;
  for (const auto& chat : counted) {
    auto stmt = db.prepare(kChatColumns, {chat.rowid});
    if (!stmt || stmt.value().step() != base::Step::row) continue;
    if (auto entry = year_entry(db, stmt.value(), chat.rowid, chat.total, chat.yours, rules, names)) {
      groups.push_back(std::move(*entry));
    }
  }
  return groups;
}

// What the graveyard query gives of the conversation it keeps.
struct QuietGroup {
  std::int64_t chat = 0;
  std::int64_t total = 0;
  std::int64_t yours = 0;
  std::int64_t last_date = 0;
  // False when a figure is not an integer (a latest date stored as a REAL,
  // say): then no conversation is buried.
  bool readable = true;
};

// The figures of a graveyard query row (columns 0, 3, 4 and 5).
QuietGroup quiet_group_of(const base::Statement& row) {
  auto chat = row.integer(0), total = row.integer(3), yours = row.integer(4), last_date = row.integer(5);
  return QuietGroup{chat.value_or(0), total.value_or(0), yours.value_or(0), last_date.value_or(0),
                    chat && total && yours && last_date};
}

enum class Kept { yes, no, failed };

// Whether the graveyard query keeps `chat` (more than 150 messages, the
// latest before the cut-off), and its figures in `out` if so.
Kept keep_candidate(const base::Database& db, std::int64_t cutoff, std::int64_t chat, const StoreRules& rules,
                    QuietGroup& out) {
  auto stmt = db.prepare(rules.statement(kCandidateMessages), {cutoff, chat});
  if (!stmt) return Kept::failed;
  base::Statement& messages = stmt.value();
  QuietGroup group{chat, 0, 0, 0};
  bool has_date = false;
  base::Step step;
  while ((step = messages.step()) == base::Step::row) {
    if (messages.integer(0) == 1) return Kept::no;
    ++group.total;
    if (messages.integer(1) == 1) ++group.yours;
    if (auto date = messages.integer(2)) {
      group.last_date = has_date ? std::max(group.last_date, *date) : *date;
      has_date = true;
    } else if (messages.real(2) || messages.text(2) || messages.is_blob(2)) {
      // A REAL, text or blob date: MAX weighs it as SQLite orders values.
      auto whole = db.prepare(rules.statement(kGraveyardCandidate), {cutoff, chat});
      if (!whole) return Kept::failed;
      const base::Step kept = whole.value().step();
      if (kept == base::Step::error) return Kept::failed;
      if (kept == base::Step::done) return Kept::no;
      out = quiet_group_of(whole.value());
      return Kept::yes;
    }
  }
  if (step == base::Step::error) return Kept::failed;
  // No message dated at or after the cut-off was met: a latest date is
  // before it.
  if (group.total <= 150 || !has_date) return Kept::no;
  out = group;
  return Kept::yes;
}

// What the graveyard query keeps, from the narrowed statements: the
// candidate with the most messages, of equal counts the lowest ROWID.
// Nothing when no candidate is kept or a statement fails.
std::optional<QuietGroup> biggest_quiet_group(const base::Database& db, std::int64_t cutoff, const StoreRules& rules) {
  struct Candidate {
    std::int64_t chat;
    std::int64_t joined;
  };
  std::vector<Candidate> candidates;
  {
    auto stmt = db.prepare(rules.statement(kGraveyardCandidates));
    if (!stmt) return std::nullopt;
    base::Step step;
    while ((step = stmt.value().step()) == base::Step::row) {
      auto chat = stmt.value().integer(0);
      auto joined = stmt.value().integer(1);
      if (chat && joined) candidates.push_back({*chat, *joined});
    }
    if (step == base::Step::error) return std::nullopt;
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.joined != b.joined ? a.joined > b.joined : a.chat < b.chat;
  });
  std::optional<QuietGroup> best;
  for (const Candidate& candidate : candidates) {
    if (best && (candidate.joined < best->total || (candidate.joined == best->total && candidate.chat > best->chat))) {
      break;
    }
    QuietGroup group;
    switch (keep_candidate(db, cutoff, candidate.chat, rules, group)) {
      case Kept::failed:
        return std::nullopt;
      case Kept::no:
        continue;
      case Kept::yes:
        if (!best || group.total > best->total || (group.total == best->total && group.chat < best->chat)) {
          best = group;
        }
    }
  }
  return best;
}

std::optional<GroupChatStats> graveyard(const base::Database& db, std::int64_t cutoff,
                                        const contacts::ContactNameMap& names, const StoreRules& rules, bool narrow) {
  std::optional<QuietGroup> kept;
  // The row the name and participant count are read from (columns 2 and 6).
  std::optional<base::Statement> row;
  if (narrow) {
    kept = biggest_quiet_group(db, cutoff, rules);
    if (!kept) return std::nullopt;
    auto stmt = db.prepare(kChatColumns, {kept->chat});
    if (!stmt || stmt.value().step() != base::Step::row) return std::nullopt;
    row = std::move(stmt.value());
  } else if (auto stmt = db.prepare(rules.statement(kGraveyardQuery), {cutoff})) {
    if (stmt.value().step() != base::Step::row) return std::nullopt;
    kept = quiet_group_of(stmt.value());
    row = std::move(stmt.value());
  }
  if (!kept || !kept->readable || !row) return std::nullopt;
  GroupChatStats stats = read_stats(db, *row, kept->chat, kept->total, kept->yours, names);
  stats.chatId = std::to_string(kept->chat);
  stats.lastActiveMonth = utc_month_name(kept->last_date);
  return stats;
}

std::string first_word(std::string_view text) {
  std::optional<std::size_t> start;
  std::size_t end = text.size();
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = base::next_code_point(text, i);
    // A broken byte sequence is not whitespace; it stays part of the word.
    const bool space = c != base::kMalformedUtf8 && u_isUWhiteSpace(static_cast<UChar32>(c));
    if (!start) {
      if (!space) start = at;
    } else if (space) {
      end = at;
      break;
    }
  }
  if (!start) return std::string(text);
  return std::string(text.substr(*start, end - *start));
}

}  // namespace

std::optional<GroupMessageCounts> GroupMessageCounts::count(const base::Database& db,
                                                            const std::vector<CountedMessage>& messages) {
  auto integers = db.stores_whole_numbers_as_integers("chat_message_join", "message_id");
  if (!integers || !integers.value()) return std::nullopt;
  auto by_chat = db.has_index_on("chat_message_join", {"chat_id", "message_id"});
  if (!by_chat || !by_chat.value()) return std::nullopt;
  GroupMessageCounts counts;
  if (messages.empty()) return counts;
  const StoreRules rules = store_rules(db);
  auto stmt = db.prepare(rules.statement(kGroupJoinRowsInSpan), {messages.front().rowid, messages.back().rowid});
  if (!stmt) return std::nullopt;
  base::Statement& query = stmt.value();
  base::Step step;
  std::optional<std::int64_t> last_chat;
  // Each conversation's join rows come in message order: the search for
  // the next one gallops on from the last one found, a step or two when
  // the conversation is busy.
  auto from = messages.begin();
  auto before = [](const CountedMessage& m, std::int64_t rowid) { return m.rowid < rowid; };
  while ((step = query.step()) == base::Step::row) {
    auto chat_id = query.integer(0);
    auto message = query.integer(1);
    if (!chat_id || !message) continue;
    if (chat_id != last_chat) {
      last_chat = chat_id;
      counts.m_chats.push_back(Chat{*chat_id, 0, 0});
      from = messages.begin();
    }
    std::size_t step_size = 1;
    auto bound = from;
    while (messages.end() - bound > static_cast<std::ptrdiff_t>(step_size) && before(bound[step_size], *message)) {
      bound += static_cast<std::ptrdiff_t>(step_size);
      step_size *= 2;
    }
    const auto last = messages.end() - bound > static_cast<std::ptrdiff_t>(step_size)
                          ? bound + static_cast<std::ptrdiff_t>(step_size) + 1
                          : messages.end();
    from = std::lower_bound(bound, last, *message, before);
    if (from == messages.end() || from->rowid != *message) continue;
    Chat& chat = counts.m_chats.back();
    ++chat.total;
    if (from->yours) ++chat.yours;
  }
  if (step == base::Step::error) return std::nullopt;
  return counts;
}

std::string GroupMessageCounts::counts_as(std::string_view alias, int from) {
  const std::string a(alias);
  return "CASE WHEN " + a + ".date >= ?" + std::to_string(from) + " AND " + a + ".date < ?" + std::to_string(from + 1) +
         " THEN CASE WHEN " + a + ".is_from_me = 1 THEN 2 ELSE 1 END ELSE 0 END";
}

std::int64_t graveyard_cutoff(std::int64_t wall_clock_seconds) {
  return base::unix_seconds_to_apple_nanos(base::saturating_sub(wall_clock_seconds, kGraveyardQuietSeconds));
}

std::string utc_month_name(std::int64_t messages_nanoseconds) {
  // Truncation toward zero, as C++ division does; no int64 date overflows
  // here since the quotient is at most about 9.2e9 seconds.
  const std::int64_t unix_seconds = messages_nanoseconds / base::kNanosPerSecond + base::kAppleEpochOffset;
  std::int64_t days = unix_seconds / base::kSecondsPerDay;
  if (unix_seconds % base::kSecondsPerDay < 0) --days;
  const base::CivilDate ym = base::civil_from_days(days);
  return std::string(kMonthNames[ym.month - 1]) + " " + std::to_string(ym.year);
}

GroupChatInsights analyze_group_chats(const base::Database& db, std::int32_t year, Narrowing narrowing) {
  return analyze_group_chats(db, year, contacts::load_contact_names(), narrowing);
}

GroupChatInsights analyze_group_chats(const base::Database& db, std::int32_t year,
                                      const contacts::ContactNameMap& names, Narrowing narrowing,
                                      const YearMessagesRead& read) {
  return analyze_group_chats(db, year, names, graveyard_cutoff(base::local_wall_clock_as_utc()), narrowing, read);
}

GroupChatInsights analyze_group_chats(const base::Database& db, std::int32_t year,
                                      const contacts::ContactNameMap& names, std::int64_t cutoff, Narrowing narrowing,
                                      const YearMessagesRead& read) {
  GroupChatInsights insights;
  const StoreRules rules = store_rules(db);
  const IndexedForms indexed = narrowing == Narrowing::on ? indexed_forms(db) : IndexedForms{};
  const std::vector<GroupChatStats> groups =
      read.counts ? year_groups(db, *read.counts, names, rules) : year_groups(db, year, names, rules, indexed);
  insights.totalGroups = static_cast<std::int64_t>(groups.size());

  const GroupChatStats* top = nullptr;
  const GroupChatStats* carrier = nullptr;
  const GroupChatStats* lurker = nullptr;
  for (const GroupChatStats& group : groups) {
    insights.totalGroupMessages += group.totalMessages;
    // Ties: the later entry wins for the top group and the carrier, the
    // earlier one for the lurker.
    if (!top || group.yourMessages >= top->yourMessages) top = &group;
    if (group.totalMessages >= 50 && (!carrier || group.yourPercentage >= carrier->yourPercentage)) {
      carrier = &group;
    }
    if (group.totalMessages >= 100 && group.yourMessages >= 1 && group.yourPercentage < 20.0 &&
        (!lurker || group.yourPercentage < lurker->yourPercentage)) {
      lurker = &group;
    }
  }
  auto copy = [](const GroupChatStats* group) { return group ? std::optional<GroupChatStats>(*group) : std::nullopt; };
  if (!groups.empty()) insights.mostActive = groups.front();
  insights.yourTopGroup = copy(top);
  insights.theCarrier = copy(carrier);
  insights.theLurker = copy(lurker);
  insights.graveyard = graveyard(db, cutoff, names, rules, indexed.graveyard);
  return insights;
}

std::string get_group_name_from_participants(const base::Database& db, std::int64_t chat_id,
                                             const contacts::ContactNameMap& names) {
  std::vector<std::string> words;
  auto stmt = db.prepare(kMembersQuery, {chat_id});
  if (stmt) {
    base::Statement& query = stmt.value();
    while (query.step() == base::Step::row) {
      auto handle = query.text(0);
      if (!handle) continue;
      words.push_back(first_word(contacts::lookup_contact_name(*handle, names)));
    }
  }
  switch (words.size()) {
    case 0:
      return "Unnamed Group";
    case 1:
      return words[0];
    case 2:
      return words[0] + " & " + words[1];
    case 3:
      return words[0] + ", " + words[1] + " & " + words[2];
    default:
      return words[0] + ", " + words[1] + " & " + std::to_string(words.size() - 2) + " others";
  }
}

}  // namespace chatbloomed::groups
