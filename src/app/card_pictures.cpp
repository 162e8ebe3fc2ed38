/*
 * Builds the names and answer texts for card pictures, so both shells give identical ones.
 */
#include "app/card_pictures.h"

namespace chatbloomed::app {

std::string card_picture_name(std::int32_t year, std::int32_t card) {
  return "Chatbloomed " + std::to_string(year) + " \u2013 " + std::to_string(card) + ".png";
}

Reply saved_reply(SaveOutcome outcome) {
  // The texts are JSON and are resolved as written.
  return Reply::resolve(outcome == SaveOutcome::saved ? R"({"saved":true})" : R"({"saved":false})");
}

Reply picture_failed(std::string_view why) {
  return Reply::reject("Could not take a picture of the card: " + std::string(why));
}

Reply save_failed(std::string_view why) {
  return Reply::reject("Could not save the picture of the card: " + std::string(why));
}

Reply copy_failed(std::string_view why) {
  return Reply::reject("Could not copy the picture of the card: " + std::string(why));
}

}  // namespace chatbloomed::app
