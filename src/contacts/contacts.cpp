#include "contacts/contacts.h"

namespace chatbloomed::contacts {

ContactNameMap load_contact_names() { return {}; }

std::string normalize_phone(std::string_view text) {
  std::string out;
  if (!text.empty() && text.front() == '+') out += '+';
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string lookup_contact_name(std::string_view handle, const ContactNameMap& map) {
  if (auto it = map.find(std::string(handle)); it != map.end()) return it->second;
  return std::string(handle);
}

}  // namespace chatbloomed::contacts
