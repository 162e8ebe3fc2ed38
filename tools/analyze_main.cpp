// chatbloomed-analyze: runs the year analysis for the current HOME, or with
// --backup for an iPhone backup folder, and prints the record's JSON, or with
// --years the list of years that hold messages, so the analysis can run
// without a window. A backup that can't be read exits 1 with its plain
// answer on stderr.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string_view>

#include "analysis/analyze.h"
#include "analysis/messages_store.h"
#include "analysis/years.h"
#include "base/messages_time.h"
#include "sources/iphone_backup.h"

namespace {

int usage() {
  std::cerr << "usage: chatbloomed-analyze [--backup DIR] [--year YEAR | --years]\n";
  return 2;
}

// The result's JSON on stdout, or its error text on stderr and status 1.
template <class T>
int print(const chatbloomed::base::Result<T>& result) {
  if (!result) {
    std::cerr << result.error() << '\n';
    return 1;
  }
  std::cout << chatbloomed::analysis::to_json(result.value()) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  long year = chatbloomed::base::current_local_year();
  bool list = false;
  bool year_given = false;
  const char* backup = nullptr;

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--year" && i + 1 < argc && !list) {
      year_given = true;
      char* end = nullptr;
      errno = 0;
      year = std::strtol(argv[++i], &end, 10);
      if (errno || *end || end == argv[i] || year < INT32_MIN || year > INT32_MAX) return usage();
    } else if (arg == "--backup" && i + 1 < argc && !backup) {
      backup = argv[++i];
    } else if (arg == "--years" && !year_given) {
      list = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      return usage();
    }
  }

  namespace analysis = chatbloomed::analysis;
  auto source = backup ? chatbloomed::sources::open_backup(backup) : analysis::this_mac_source();
  if (!source) {
    std::cerr << source.error() << '\n';
    return 1;
  }
  if (list) return print(analysis::list_years(source.value()));
  return print(analysis::analyze_messages(static_cast<std::int32_t>(year), source.value()));
}
