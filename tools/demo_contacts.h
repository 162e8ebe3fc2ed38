// The Contacts side of a demo history: a card for most people the user
// texts (numbers and addresses typed the way people type them), plus people
// the user never texts, written as an AddressBook store with the three
// tables the product reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_model.h"

namespace chatbloomed::demo {

struct Card {
  std::string given, family, company;
  std::vector<std::string> phones, emails;
};

// The cards of a wide history, spread over kWideAccounts account stores.
constexpr std::size_t kWideCards = 20'000;
constexpr std::size_t kWideAccounts = 5;

std::vector<Card> make_cards(Model& model);

// Writes `cards` as a new store at `path`; returns the number of cards.
std::int64_t write_contacts(const std::filesystem::path& path, const std::vector<Card>& cards);

}  // namespace chatbloomed::demo
