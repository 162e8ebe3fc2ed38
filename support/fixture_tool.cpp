// chatbloomed-fixture: the support library's writers for scripts that are
// not C++ (the fuzz seed maker, the end-to-end fixtures).
//
//   chatbloomed-fixture typedstream TEXT   the archived body of TEXT, to stdout
//   chatbloomed-fixture paths HOME         {"messagesDb","contactsDir","contactsStore"} of a Mac home
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>

#include "sources/source.h"
#include "support/typedstream_writer.h"

int main(int argc, char** argv) {
  using namespace chatbloomed;
  if (argc == 3 && std::string_view(argv[1]) == "typedstream") {
    const std::string archive = support::typedstream(argv[2]);
    std::fwrite(archive.data(), 1, archive.size(), stdout);
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "paths") {
    const sources::Source home = sources::mac_home(argv[2]);
    std::cout << nlohmann::json{{"messagesDb", home.messages_db},
                                {"contactsDir", home.contacts},
                                {"contactsStore", sources::mac_contacts_store(home.contacts)}}
                     .dump()
              << '\n';
    return 0;
  }
  std::cerr << "usage: chatbloomed-fixture typedstream TEXT | paths HOME\n";
  return 2;
}
