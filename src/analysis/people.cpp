#include "analysis/people.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "base/unicode_text.h"

namespace chatbloomed::analysis {
namespace {

// Messages files a conversation by its sender: 0 known, 1 unknown, and the
// higher values are the junk and the SMS filter folders (promotions,
// transactions). An unknown sender may well be a new friend; junk is not.
constexpr std::int64_t kFirstJunkFilter = 2;

constexpr std::string_view kJunkOnlyQuery =
    "SELECT chj.handle_id FROM chat_handle_join chj JOIN chat c ON c.ROWID = chj.chat_id GROUP BY chj.handle_id "
    "HAVING MIN(COALESCE(c.is_filtered, 0)) >= ?1";

std::unordered_set<std::int64_t> junk_only_handles(const base::Database& db) {
  std::unordered_set<std::int64_t> handles;
  auto filtered = db.table_has_column("chat", "is_filtered");
  if (!filtered || !filtered.value()) return handles;
  auto stmt = db.prepare(kJunkOnlyQuery, {kFirstJunkFilter});
  if (!stmt) return handles;
  while (stmt.value().step() == base::Step::row) {
    if (auto handle = stmt.value().integer(0)) handles.insert(*handle);
  }
  return handles;
}

// One address written the ways the services write it: e-mail addresses in
// any letter case, numbers with or without punctuation.
std::string address_key(std::string_view address) {
  if (address.find('@') != std::string_view::npos) return "mail:" + base::to_lower_full(address);
  std::string digits = contacts::normalize_phone(address);
  if (digits.empty() || digits == "+") return "id:" + std::string(address);
  return "phone:" + digits;
}

// Handles joined into people by whatever they share.
class Joiner {
 public:
  explicit Joiner(std::size_t size) : m_parent(size) { std::iota(m_parent.begin(), m_parent.end(), 0); }
  std::size_t root(std::size_t at) {
    while (m_parent[at] != at) at = m_parent[at] = m_parent[m_parent[at]];
    return at;
  }
  // The first handle to hold `key` stands for it; later ones join it.
  void share(const std::string& key, std::size_t handle) {
    auto [it, added] = m_holder.try_emplace(key, handle);
    if (!added) m_parent[root(handle)] = root(it->second);
  }

 private:
  std::vector<std::size_t> m_parent;
  std::unordered_map<std::string, std::size_t> m_holder;
};

}  // namespace

bool is_short_code(std::string_view address) {
  return address.size() >= 3 && address.size() <= 6 &&
         std::all_of(address.begin(), address.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_service_address(std::string_view address) {
  return is_short_code(address) || address.rfind("urn:biz:", 0) == 0;
}

People find_people(const base::Database& db, const Addresses& addresses, const contacts::ContactDirectory& contacts) {
  People people;
  // ROWID order, so that people are numbered alike on every run.
  std::vector<std::int64_t> handles;
  handles.reserve(addresses.size());
  for (const auto& [handle, address] : addresses) {
    if (is_service_address(address)) {
      people.not_people.insert(handle);
    } else {
      handles.push_back(handle);
    }
  }
  std::sort(handles.begin(), handles.end());

  Joiner joiner(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const std::string& address = addresses.at(handles[i]);
    joiner.share(address_key(address), i);
    if (auto card = contacts.card_of(address)) joiner.share("card:" + std::to_string(*card), i);
  }

  // A person whose every handle was met only in junk is no person.
  const std::unordered_set<std::int64_t> junk_only = junk_only_handles(db);
  std::vector<bool> seen_elsewhere(handles.size(), false);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (!junk_only.count(handles[i])) seen_elsewhere[joiner.root(i)] = true;
  }
  std::unordered_map<std::size_t, std::size_t> person_of_root;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const std::size_t root = joiner.root(i);
    if (!seen_elsewhere[root]) {
      people.not_people.insert(handles[i]);
      continue;
    }
    auto [it, added] = person_of_root.try_emplace(root, people.count);
    if (added) ++people.count;
    people.person_of.emplace(handles[i], it->second);
  }
  return people;
}

}  // namespace chatbloomed::analysis
