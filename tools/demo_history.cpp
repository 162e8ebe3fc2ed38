// Writing a demo home: the checks that keep it from replacing real data, the
// marker that names the options, and the two stores built aside and renamed
// into place.
#include "demo_history.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/messages_time.h"
#include "demo_contacts.h"
#include "demo_messages_store.h"
#include "demo_model.h"
#include "sources/source.h"

namespace chatbloomed::demo {
namespace {
namespace fs = std::filesystem;

// Bump whenever the same options would give different stores, so that
// cached histories are made again. Plain stores are still drawn as version
// 1 drew them, and keep its line, so that benchmark stores made before
// stay valid.
constexpr int kGeneratorVersion = 2;
constexpr int kPlainVersion = 1;

void remove_store(const fs::path& db) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(fs::path(db.string() + suffix), ec);
}

std::string read_marker(const fs::path& home) {
  std::ifstream in(home / sources::kMadeUpMarkFile);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::string demo_marker(const DemoOptions& o) {
  std::ostringstream line;
  line << "chatbloomed-demo-home v" << (o.plain ? kPlainVersion : kGeneratorVersion) << " messages=" << o.messages
       << " seed=" << o.seed << " years=" << o.years << " year=" << o.year << " real-shape=" << (o.real_shape ? 1 : 0);
  // The store shapes are named only when asked for, so that the line of a
  // plain history stays what it always was.
  if (o.statistics == Statistics::stale) line << " stats=stale";
  if (o.statistics == Statistics::none) line << " stats=none";
  if (o.group_ids_everywhere) line << " group-ids=1";
  for (std::int64_t count : o.dead_groups) line << " dead-group=" << count;
  if (o.huge_conversation > 0) line << " huge-conversation=" << o.huge_conversation;
  if (o.wide) line << " wide=1";
  return line.str();
}

bool demo_home_is_current(const DemoOptions& options) {
  std::error_code ec;
  return read_marker(options.home) == demo_marker(options) &&
         fs::exists(sources::mac_home(options.home).messages_db, ec);
}

base::Result<DemoSummary> write_demo_home(const DemoOptions& options) {
  if (options.messages < 1 || options.messages > 100'000'000) return base::failure("--messages must be 1 to 100000000");
  if (options.years < 1 || options.years > 40) return base::failure("--years must be 1 to 40");
  if (options.year > 9999 || options.year - options.years + 1 < 2001) {
    return base::failure("the history must lie between 2001 and 9999");
  }
  if (options.dead_groups.size() > 16) return base::failure("at most 16 dead groups");
  std::int64_t quiet = std::max<std::int64_t>(options.huge_conversation, 0);
  for (std::int64_t count : options.dead_groups) {
    if (count < 1) return base::failure("a dead group needs at least one message");
    quiet += count;
  }
  if (quiet > options.messages / 2) {
    return base::failure("the dead groups and the huge conversation may hold at most half the messages");
  }

  const sources::Source stores = sources::mac_home(options.home);
  const fs::path messages_db = stores.messages_db;
  const fs::path messages_dir = messages_db.parent_path();
  const fs::path contacts_dir = stores.contacts;
  const fs::path top_cards = sources::mac_contacts_store(stores.contacts);
  std::error_code ec;
  const bool ours = read_marker(options.home).rfind("chatbloomed-demo-home ", 0) == 0;
  if (!ours && (fs::exists(messages_db, ec) || fs::exists(contacts_dir, ec))) {
    return base::failure(options.home.string() +
                         " already holds Messages or Contacts data that is not a demo history; refusing to replace it");
  }

  const fs::path building = messages_db.string() + ".building-" + std::to_string(getpid());
  const fs::path building_cards = top_cards.string() + ".building";
  try {
    fs::remove(options.home / sources::kMadeUpMarkFile);
    remove_store(messages_db);
    fs::remove_all(contacts_dir);
    fs::create_directories(messages_dir);

    Model model(options);
    std::vector<Draft> drafts;
    model.generate(drafts);

    DemoSummary summary;
    summary.messages_db = messages_db;
    remove_store(building);
    write_messages(building, model, drafts, options);
    fs::rename(building, messages_db);

    // One account under Sources holds the cards (a wide history spreads
    // them over several); the top-level "On My Mac" store holds a few of
    // the same cards, as it often does.
    std::vector<Card> cards = make_cards(model);
    Random& random = model.random();
    const std::size_t accounts = options.wide ? kWideAccounts : 1;
    for (std::size_t account = 0; account < accounts; ++account) {
      std::vector<Card> share;
      for (std::size_t i = account; i < cards.size(); i += accounts) share.push_back(cards[i]);
      const fs::path store = sources::mac_contacts_store(stores.contacts, uuid(random));
      fs::create_directories(store.parent_path());
      summary.cards += write_contacts(building_cards, share);
      if (account == 0) summary.contacts_db = store;
      fs::rename(building_cards, store);
    }
    std::vector<Card> local(cards.begin(),
                            cards.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, cards.size())));
    write_contacts(building_cards, local);
    fs::rename(building_cards, top_cards);

    summary.messages = static_cast<std::int64_t>(drafts.size());
    const std::int64_t from = year_start(options.year), to = year_start(options.year + 1);
    for (const Draft& d : drafts) {
      std::int64_t s = base::apple_date_seconds(d.date);
      summary.messages_in_year += s >= from && s < to;
    }
    summary.handles = static_cast<std::int64_t>(model.handles().size());
    summary.chats = static_cast<std::int64_t>(model.chats().size());
    for (const Chat& c : model.chats()) summary.group_chats += c.group;

    std::ofstream(options.home / sources::kMadeUpMarkFile) << demo_marker(options) << '\n';
    return summary;
  } catch (const std::exception& e) {
    remove_store(building);
    fs::remove(building_cards, ec);
    return base::failure(e.what());
  }
}

}  // namespace chatbloomed::demo
