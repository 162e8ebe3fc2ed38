// chatbloomed-demo-home: writes a made-up Messages and Contacts history under
// a directory, to run the app, the analysis and the benchmarks against, e.g.
//   chatbloomed-demo-home /tmp/demo --messages 100000 --seed 7
//   HOME=/tmp/demo chatbloomed-analyze
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string_view>

#include "base/messages_time.h"
#include "demo_history.h"

namespace {

// Writes the help text to the given stream and hands back `status`, so every caller can exit with
// `return usage(...)`: status 0 on stdout for --help, 2 on stderr for any bad argument.
int usage(std::ostream& out, int status) {
  out << "usage: chatbloomed-demo-home DIR [--messages N] [--seed S] [--years K] [--year Y] [--real-shape]\n"
         "         [--plain] [--stats none|stale|fresh] [--group-ids] [--dead-group N]... [--huge-conversation N]\n"
         "         [--wide] [--reuse]\n"
         "  Writes DIR/Library/Messages/chat.db and Contacts stores under\n"
         "  DIR/Library/Application Support/AddressBook: N message rows (default\n"
         "  100000) over K years (default 8) ending with year Y (default: this year),\n"
         "  which holds a quarter of them or more, shaped as a current Mac keeps\n"
         "  them: reactions, group events, unsent and edited messages, people on\n"
         "  iMessage and SMS, short numbers and a chat filtered as junk. The same\n"
         "  options give the same files.\n"
         "  --real-shape  many bodies only in attributedBody, and pictures\n"
         "  --plain       as this tool first drew stores: no events, unsent or edited\n"
         "                messages, tapbacks only with --real-shape, one service per\n"
         "                person, group_id on group chats only\n"
         "  Store shapes that change how SQLite plans its queries:\n"
         "  --stats S     planner statistics: fresh (default), stale (taken at 2,000\n"
         "                messages) or none\n"
         "  --group-ids   a group_id on every conversation, one-to-one included\n"
         "                (always so unless --plain)\n"
         "  --dead-group N  a group chat of N messages that went quiet years ago\n"
         "                (repeatable, up to 16)\n"
         "  --huge-conversation N  a one-to-one conversation of N messages, quiet too\n"
         "  --wide        20,000 people, each with a handle and a conversation;\n"
         "                20,000 cards over five Contacts accounts\n"
         "  --reuse       do nothing when DIR already holds this very history\n"
         "  Never replaces Messages or Contacts data it did not write itself.\n";
  return status;
}

// Accepts only a whole base-10 number within [lo, hi]. For example, "12x" leaves `end` on 'x', an
// empty string leaves `end` equal to `text`, and a number past the range of long long sets ERANGE;
// each of these, and any value outside the bounds, yields nullopt.
std::optional<long long> parse_integer(const char* text, long long lo, long long hi) {
  char* end = nullptr;
  // strtoll sets errno only when it fails, so a value left over from an earlier call would
  // otherwise reject a good number.
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (errno || end == text || *end || value < lo || value > hi) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  using chatbloomed::demo::DemoOptions;
  DemoOptions options;
  // Defaults to the current local year; a later --year replaces it.
  options.year = chatbloomed::base::current_local_year();
  bool reuse = false;
  bool have_dir = false;

  // Options and DIR may come in any order; a repeated option overwrites the earlier value, except
  // --dead-group, which collects one entry per use.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Consumes the following argument by advancing `i`. If the option is the last argument, this
    // gives nullopt, and the caller turns that into a usage error.
    auto value = [&](long long lo, long long hi) -> std::optional<long long> {
      if (i + 1 >= argc) return std::nullopt;
      return parse_integer(argv[++i], lo, hi);
    };
    std::optional<long long> number;
    if (arg == "--help" || arg == "-h") return usage(std::cout, 0);
    if (arg == "--messages") {
      if (!(number = value(1, 100'000'000))) return usage(std::cerr, 2);
      options.messages = *number;
    } else if (arg == "--seed") {
      // The seed is read as a signed number, so 0 through INT64_MAX can be given; the cast to
      // unsigned never sees a negative value.
      if (!(number = value(0, INT64_MAX))) return usage(std::cerr, 2);
      options.seed = static_cast<std::uint64_t>(*number);
    } else if (arg == "--years") {
      if (!(number = value(1, 40))) return usage(std::cerr, 2);
      options.years = static_cast<std::int32_t>(*number);
    } else if (arg == "--year") {
      if (!(number = value(2001, 9999))) return usage(std::cerr, 2);
      options.year = static_cast<std::int32_t>(*number);
    } else if (arg == "--real-shape") {
      options.real_shape = true;
    } else if (arg == "--plain") {
      options.plain = true;
    } else if (arg == "--stats") {
      // Takes the next argument only if there is one. A missing or unknown word matches none of
      // fresh, stale or none and ends in a usage error.
      std::string_view kind = i + 1 < argc ? argv[++i] : "";
      if (kind == "fresh") {
        options.statistics = chatbloomed::demo::Statistics::fresh;
      } else if (kind == "stale") {
        options.statistics = chatbloomed::demo::Statistics::stale;
      } else if (kind == "none") {
        options.statistics = chatbloomed::demo::Statistics::none;
      } else {
        return usage(std::cerr, 2);
      }
    } else if (arg == "--group-ids") {
      options.group_ids_everywhere = true;
    } else if (arg == "--dead-group") {
      if (!(number = value(1, 100'000'000))) return usage(std::cerr, 2);
      // Each --dead-group appends the size of one more quiet group.
      options.dead_groups.push_back(*number);
    } else if (arg == "--huge-conversation") {
      if (!(number = value(1, 100'000'000))) return usage(std::cerr, 2);
      options.huge_conversation = *number;
    } else if (arg == "--wide") {
      options.wide = true;
    } else if (arg == "--reuse") {
      reuse = true;
    } else if (!have_dir && !arg.empty() && arg[0] != '-') {
      options.home = arg;
      have_dir = true;
    } else {
      return usage(std::cerr, 2);
    }
  }
  // DIR is required; every option has a default.
  if (!have_dir) return usage(std::cerr, 2);

  // Runs after all arguments are parsed, so the check compares DIR against the full set of
  // options. With --reuse and a matching history, nothing is written and the run counts as a
  // success.
  if (reuse && chatbloomed::demo::demo_home_is_current(options)) {
    std::cout << "demo history already in " << options.home.string() << "\n";
    return 0;
  }
  // The clock starts after the reuse check, so the reported time covers only the writing.
  auto started = std::chrono::steady_clock::now();
  auto result = chatbloomed::demo::write_demo_home(options);
  if (!result) {
    std::cerr << "chatbloomed-demo-home: " << result.error() << '\n';
    // Exit code 1 marks a failed write, kept apart from 2 for bad usage.
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto& s = result.value();
  // The counts come from the result the writer returned, not from the options: `messages_in_year`
  // is how many rows landed in `options.year`.
  std::cout << "wrote " << s.messages << " messages (" << s.messages_in_year << " in " << options.year << "), "
            << s.handles << " handles, " << s.chats << " chats (" << s.group_chats << " groups), " << s.cards
            << " cards in " << seconds << " s\n"
            << "  " << s.messages_db.string() << "\n  " << s.contacts_db.string() << "\n";
  return 0;
}
