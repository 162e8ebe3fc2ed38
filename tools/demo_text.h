// Message bodies for the demo history: everyday English with punctuation,
// contractions, a few accented words, numbers, links and emojis (single
// faces, repeats, skin tones, ZWJ families, flags, hearts with FE0F, keycaps
// and a few symbols that are no emoji to the tallies), plus one-time codes
// from short numbers and tapback texts.
//
// Every function is a pure function of its arguments, so a body can be made
// again from its seed (a tapback quotes its target that way).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace chatbloomed::demo {

enum class BodyKind : std::uint8_t {
  chat,           // what people write to each other
  one_time_code,  // what a short number sends
  attachment,     // a picture: U+FFFC alone
  junk,           // what a spammer sends
};

// Writes the body for `seed` into `out`, replacing its contents.
void make_body(std::uint64_t seed, BodyKind kind, std::string& out);

// A tapback's own text, e.g. Loved “see you at 7!”, for reaction `type`
// 2000..2006 (added) or 3000..3006 (removed) and the target's body; 2006 and
// 3006 name `emoji`. REQUIRES: type is one of those.
void make_tapback_text(int type, BodyKind target_kind, std::string_view target_body, std::string& out,
                       std::string_view emoji = "\U0001F525");

// The emoji of an emoji reaction, picked by `seed`.
std::string_view reaction_emoji(std::uint64_t seed);

// Given names, family names and group names to build people from.
std::string_view given_name(std::size_t index);
std::size_t given_name_count();
std::string_view family_name(std::size_t index);
std::size_t family_name_count();
std::string_view group_name(std::size_t index);
std::size_t group_name_count();

}  // namespace chatbloomed::demo
