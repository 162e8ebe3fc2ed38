// The timeline: how many messages each conversation gets in each year, and
// how they fall in time (busy months, evenings, runs of replies and double
// texts), as message drafts sorted by date.
#include <algorithm>

#include "demo_model.h"

namespace chatbloomed::demo {
namespace {

// Messages stores dates in nanoseconds since macOS 10.13 (25 September 2017);
// rows from before then may still hold seconds.
constexpr std::int64_t kNanosecondDatesSince = 1'506'297'600 - base::kAppleEpochOffset;

// Activity by hour of the day, evenings busiest, small hours quiet.
constexpr int kHourWeights[24] = {30, 18, 9,  5,  3,  3,  8,  20, 38, 48,  50, 58,
                                  66, 60, 52, 52, 58, 66, 78, 88, 96, 100, 82, 52};

// Splits `total` in proportion to `weights` (largest remainders), exactly.
std::vector<std::int64_t> apportion(std::int64_t total, const std::vector<double>& weights) {
  std::vector<std::int64_t> counts(weights.size(), 0);
  double sum = 0;
  for (double w : weights) sum += w;
  if (total <= 0 || sum <= 0) return counts;
  std::vector<std::pair<double, std::size_t>> remainders;
  std::int64_t given = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    double exact = static_cast<double>(total) * weights[i] / sum;
    counts[i] = static_cast<std::int64_t>(exact);
    given += counts[i];
    remainders.push_back({exact - static_cast<double>(counts[i]), i});
  }
  std::stable_sort(remainders.begin(), remainders.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (std::size_t k = 0; given < total; ++k, ++given) counts[remainders[k % remainders.size()].second] += 1;
  return counts;
}

// Reactions people use most come first twice.
constexpr std::uint16_t kReactions[] = {2000, 2000, 2001, 2003, 2003, 2004, 2005, 2002};

// Uniform on a log scale between lo and hi seconds, with integer draws only.
std::int64_t log_uniform(Random& random, std::int64_t lo, std::int64_t hi) {
  int buckets = 0;
  for (std::int64_t b = lo; b < hi; b *= 2) ++buckets;
  std::int64_t from = lo << random.below(static_cast<std::uint64_t>(std::max(buckets, 1)));
  return random.between(from, std::min(hi, from * 2));
}

}  // namespace

void Model::conversation_year(const Conversation& c, std::int64_t count, std::int64_t from, std::int64_t to,
                              std::vector<Draft>& drafts) {
  static const WeightedPicker hours(std::vector<double>(std::begin(kHourWeights), std::end(kHourWeights)));
  const WeightedPicker voices(c.voices);
  const std::int64_t days = std::max<std::int64_t>(1, (to - from) / kDay);
  // Most of a year's talk with someone clusters in a few busy months.
  const std::int64_t focus_start = m_random.between(0, days - 1);
  const std::int64_t focus_days = std::min(days - focus_start, m_random.between(20, 120));
  const bool group = c.handles.size() > 1;
  const bool real = m_options.real_shape;
  const bool mac = !m_options.plain;
  const bool named = !m_chats[static_cast<std::size_t>(c.chat)].display_name.empty();

  while (count > 0) {
    std::int64_t day =
        m_random.chance(0.5) ? focus_start + m_random.between(0, focus_days - 1) : m_random.between(0, days - 1);
    std::int64_t t =
        from + day * kDay + static_cast<std::int64_t>(hours.pick(m_random)) * 3600 + m_random.between(0, 3599);
    std::int64_t length = 1;
    if (!c.receive_only) {
      const double keep_going = m_random.chance(0.1) ? 0.96 : 0.84;
      while (length < count && length < 400 && m_random.chance(keep_going)) ++length;
    }
    length = std::min(length, count);
    count -= length;

    int sender = -1;  // -1 the user, else an index into c.handles
    auto pick_sender = [&] {
      if (c.receive_only) return 0;
      if (m_random.chance(c.my_share)) return -1;
      return static_cast<int>(voices.pick(m_random));
    };
    sender = pick_sender();
    std::uint32_t previous_origin = 0;
    int previous_sender = -2;
    BodyKind previous_kind = BodyKind::chat;
    for (std::int64_t k = 0; k < length; ++k) {
      if (k > 0) {
        int next;
        if (group) {
          next = pick_sender();
        } else {
          next = m_random.chance(0.6) ? (sender == -1 ? 0 : -1) : sender;
        }
        if (next != sender) {
          t += log_uniform(m_random, 10, 1200);  // a reply
        } else {
          double u = m_random.unit();
          t += u < 0.7   ? m_random.between(2, 90)            // one thought in several bubbles
               : u < 0.9 ? m_random.between(300, 3600)        // a double text
                         : m_random.between(3600, 8 * 3600);  // later the same day
        }
        sender = next;
        if (t >= to) {
          // The history of this stretch ends here; the rest goes to another session.
          count += length - k;
          break;
        }
      }
      Draft d{};
      const std::int64_t nanos = static_cast<std::int64_t>(m_random.below(base::kNanosPerSecond));
      d.date = t < kNanosecondDatesSince ? t : t * base::kNanosPerSecond + nanos;
      if (d.date == 0) d.date = 1;  // 0 would mean "no time"
      d.origin = static_cast<std::uint32_t>(drafts.size());
      d.chat = c.chat + 1;
      d.from_me = sender == -1;
      // A sent message in a group names no handle; everything else names the other side.
      d.handle = sender == -1 ? (group ? 0 : c.handles[0] + 1) : c.handles[sender] + 1;
      d.kind = c.receive_only ? c.incoming : BodyKind::chat;
      const bool can_react = k > 0 && previous_sender != -2 && previous_sender != sender;
      if (mac && group && m_random.chance(0.012)) {
        // Who joined, left or renamed the group: an event row, no text.
        const double u = m_random.unit();
        const auto member = static_cast<std::size_t>(m_random.below(c.handles.size()));
        if (u < 0.5) {
          d.item_type = 1;
          d.group_action = m_random.chance(0.7) ? 0 : 1;
          d.target = static_cast<std::uint32_t>(c.handles[member] + 1);
        } else if (u < 0.8 && named) {
          d.item_type = 2;
        } else {
          d.item_type = 3;
          d.from_me = 0;
          d.handle = c.handles[member] + 1;
        }
      } else if (mac && can_react && m_random.chance(0.2)) {
        // About a tenth of a heavy user's rows react to the message before.
        const double u = m_random.unit();
        d.target = previous_origin;
        d.kind = previous_kind;
        d.tapback = u < 0.01   ? 1000  // a sticker placed on it
                    : u < 0.05 ? static_cast<std::uint16_t>(3000 + m_random.below(7))
                    : u < 0.13 ? 2006
                               : kReactions[m_random.below(std::size(kReactions))];
      } else if (mac) {
        if (!c.receive_only) {
          const double u = m_random.unit();
          d.fate = u < 0.004 ? Fate::unsent : u < 0.016 ? Fate::edited : Fate::kept;
        }
        if (real && d.fate != Fate::unsent && m_random.chance(0.03)) d.kind = BodyKind::attachment;
      } else if (real && can_react && previous_kind != BodyKind::one_time_code && m_random.chance(0.08)) {
        // A tapback on the message just before, from someone else.
        d.target = previous_origin;
        d.kind = previous_kind;
        d.tapback =
            static_cast<std::uint16_t>(m_random.chance(0.04) ? 3000 + m_random.below(6) : 2000 + m_random.below(7));
      } else if (real && m_random.chance(0.03)) {
        d.kind = BodyKind::attachment;
      }
      drafts.push_back(d);
      if (d.tapback == 0 && d.item_type == 0 && d.fate != Fate::unsent) {
        previous_origin = d.origin;
        previous_kind = d.kind;
        previous_sender = sender;
      }
    }
  }
}

void Model::generate(std::vector<Draft>& drafts) {
  const std::int64_t n = m_options.messages;
  const int years = m_options.years;
  drafts.reserve(static_cast<std::size_t>(n));

  // The busy year holds a quarter of the history (more for short ones); the
  // years before grow towards it.
  const double busy_share = years == 1 ? 1.0 : std::clamp(2.0 / years, 0.25, 0.6);
  std::vector<double> year_weights;
  for (int j = years - 1; j >= 1; --j)
    year_weights.push_back((1.0 - busy_share) * (years - j) / (years * (years - 1) / 2.0));
  year_weights.push_back(busy_share);

  std::int64_t old_count = 0;
  for (const Conversation& g : m_groups) old_count += g.fixed_count;
  for (const Conversation& c : m_one_to_one) old_count += c.fixed_count;
  const std::int64_t code_count = m_short_codes.empty() ? 0 : std::max<std::int64_t>(n / 400, 3);
  const std::vector<std::int64_t> per_year = apportion(n - old_count - code_count, year_weights);

  for (const auto* list : {&m_groups, &m_one_to_one}) {
    for (const Conversation& c : *list) {
      if (c.fixed_count > 0) conversation_year(c, c.fixed_count, c.fixed_start, c.fixed_end, drafts);
    }
  }
  for (int i = 0; i < years; ++i) {
    const int year = m_first_year + i;
    const std::int64_t from = year_start(year), to = year_start(year + 1);
    auto spread = [&](const std::vector<Conversation>& list, std::int64_t total) {
      std::vector<double> weights;
      for (const Conversation& c : list) {
        bool active = c.fixed_count == 0 && c.first_year <= year && year <= c.last_year;
        weights.push_back(active ? c.weight * (0.5 + m_random.unit()) : 0.0);
      }
      std::vector<std::int64_t> counts = apportion(total, weights);
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (counts[k] > 0) conversation_year(list[k], counts[k], from, to, drafts);
      }
    };
    const std::int64_t group_total = per_year[i] / 5;
    std::vector<double> group_weights;
    bool any_group = false;
    for (const Conversation& g : m_groups)
      any_group |= g.fixed_count == 0 && g.first_year <= year && year <= g.last_year;
    spread(m_groups, any_group ? group_total : 0);
    spread(m_one_to_one, per_year[i] - (any_group ? group_total : 0));
  }
  // Codes and notices arrive now and then over the whole history.
  std::vector<double> code_years(year_weights);
  std::vector<std::int64_t> codes = apportion(code_count, code_years);
  for (int i = 0; i < years; ++i) {
    const std::int64_t from = year_start(m_first_year + i), to = year_start(m_first_year + i + 1);
    std::vector<std::int64_t> each = apportion(codes[i], std::vector<double>(m_short_codes.size(), 1.0));
    for (std::size_t k = 0; k < m_short_codes.size(); ++k) {
      if (each[k] > 0) conversation_year(m_short_codes[k], each[k], from, to, drafts);
    }
  }

  std::sort(drafts.begin(), drafts.end(),
            [](const Draft& a, const Draft& b) { return a.date != b.date ? a.date < b.date : a.origin < b.origin; });
}

}  // namespace chatbloomed::demo
