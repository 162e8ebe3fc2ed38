// The demo history: a made-up but life-like Messages store and Contacts
// store under a home directory, so that the app, the analysis and the
// benchmarks can run where there is no real history.
//
// The Messages store is built from the real Messages schema (every table,
// index and trigger); the Contacts store holds the three tables the product
// reads. A seed and the options fix the stores completely: the same options
// give the same files, byte for byte, on every machine.
//
// The generator writes only into a home that is empty of Messages data or
// that it made itself (it leaves a marker file there), so it can never
// replace somebody's real history. Not thread-safe; one call at a time per
// home.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace chatbloomed::demo {

// Planner statistics as users' stores have them.
enum class Statistics {
  fresh,  // ANALYZE over the finished store, as stores that were analysed lately
  stale,  // taken when the store held its oldest 2,000 messages
  none,   // no sqlite_stat1 at all
};

struct DemoOptions {
  std::filesystem::path home;
  std::int64_t messages = 100'000;  // rows of the message table, tapbacks included
  std::uint64_t seed = 1;
  std::int32_t years = 8;  // the history covers years year-years+1 .. year
  std::int32_t year = 0;   // the busy year: a quarter of the messages or more
  // Unless `plain`, the store has the rows and conversations a current Mac
  // keeps: a group_id on every conversation, groups with `style` 43 and
  // some with 32-hex identifiers, people on iMessage and SMS and with a
  // number and an e-mail on one card, reactions (about a tenth of the rows),
  // group events, unsent and edited messages, short numbers and a chat
  // filtered as junk. `real_shape` adds many bodies only in `attributedBody`
  // (text NULL) and pictures.
  bool real_shape = false;
  // The store as the generator's first version drew it: one conversation
  // shape, every row a message (tapbacks only with `real_shape`). Benchmarks
  // keep it so that their figures stay comparable over time.
  bool plain = false;

  // Shapes of users' stores that change how SQLite plans the queries.
  Statistics statistics = Statistics::fresh;
  // A group_id on every conversation, one-to-one included, as current Macs
  // write it; off, only group chats of a `plain` store have one.
  bool group_ids_everywhere = false;
  // Group chats that went quiet long before the busy year, one per entry,
  // each with that many messages.
  std::vector<std::int64_t> dead_groups;
  // A one-to-one conversation of this many messages that went quiet long
  // before the busy year (0: none).
  std::int64_t huge_conversation = 0;
  // 20,000 people, each with a handle and a conversation, and 20,000 cards
  // spread over five Contacts accounts.
  bool wide = false;
};

struct DemoSummary {
  std::filesystem::path messages_db;
  std::filesystem::path contacts_db;
  std::int64_t messages = 0;
  std::int64_t messages_in_year = 0;  // dated in `year`, on the UTC calendar
  std::int64_t handles = 0;
  std::int64_t chats = 0;
  std::int64_t group_chats = 0;
  std::int64_t cards = 0;
};

// The line the generator keeps in <home>/.chatbloomed-demo-home: equal lines
// mean equal stores.
std::string demo_marker(const DemoOptions& options);

// True iff options.home holds a complete history written with these options.
bool demo_home_is_current(const DemoOptions& options);

// Writes <home>/Library/Messages/chat.db, the Contacts stores under
// <home>/Library/Application Support/AddressBook, and the marker, replacing
// an earlier demo history. Each store is built in a temporary file and
// renamed into place. Fails (nothing written) when the options are out of
// range (messages 1..100,000,000; years 1..40; 2001 <= year-years+1,
// year <= 9999; at most 16 dead groups; the dead groups and the huge
// conversation at most half the messages) or when the home holds Messages or Contacts data that this
// generator did not make.
base::Result<DemoSummary> write_demo_home(const DemoOptions& options);

}  // namespace chatbloomed::demo
