/*
 * Turns a 64-bit seed and a BodyKind into message text, builds the text a tapback carries, and
 * hands out the name lists. Each body draws from its own Random built from its seed, so it depends
 * only on that seed and kind and can be rebuilt at any time without shifting any other draw.
 * Everyday texts come from a stock phrase list, a small sentence grammar filled slot by slot from
 * rank-weighted word lists, rare links and emoji groups. Short-number and junk texts come from
 * fixed templates. All lists are compile-time string_view arrays, read directly or through the
 * rank-weighted picker.
 */
#include "demo_text.h"

#include <array>
#include <vector>

#include "demo_random.h"

namespace chatbloomed::demo {
namespace {

// A tiny grammar for everyday texts. Slots are filled from the lists below;
// the picker favours the front of each list (weight 1/rank), the way real
// word counts fall off.
constexpr std::string_view kSubjects[] = {"I",  "we",  "you",      "they",     "she",
                                          "he", "Mom", "the kids", "everyone", "my boss"};
// The weights come from each entry's position, so reordering or inserting entries in any of these
// lists changes which words are common and changes every body made from a given seed.
constexpr std::string_view kModals[] = {"should", "can",   "want to", "need to", "are gonna", "have to",
                                        "will",   "can't", "could",   "might",   "forgot to", "just have to"};
constexpr std::string_view kVerbs[] = {"get",       "grab",   "watch", "pick up", "bring", "try",   "call",
                                       "see",       "finish", "book",  "make",    "cook",  "order", "find",
                                       "check out", "clean",  "fix",   "plan",    "skip",  "text",  "meet",
                                       "drop off",  "return", "play",  "visit"};
// Some objects hold non-ASCII letters in UTF-8 (é, ñ). The shouting pass in append_sentence only
// upper-cases ASCII bytes, so those letters keep their case.
constexpr std::string_view kObjects[] = {"pizza",
                                         "coffee",
                                         "dinner",
                                         "the movie",
                                         "tickets",
                                         "the game",
                                         "groceries",
                                         "the car",
                                         "tacos",
                                         "that show",
                                         "the dog",
                                         "lunch",
                                         "brunch",
                                         "the kids",
                                         "a nap",
                                         "sushi",
                                         "the new place downtown",
                                         "the concert",
                                         "the laundry",
                                         "the dishes",
                                         "a cake",
                                         "the flight",
                                         "the hotel",
                                         "the party",
                                         "drinks",
                                         "ice cream",
                                         "the package",
                                         "burgers",
                                         "the playlist",
                                         "a table",
                                         "the keys",
                                         "the charger",
                                         "the tree",
                                         "the presents",
                                         "breakfast",
                                         "the trip",
                                         "a jalapeño pizza",
                                         "the café on 5th",
                                         "the résumé",
                                         "the piñata"};
constexpr std::string_view kTimes[] = {
    "tonight",   "tomorrow",  "later",     "this weekend", "on Friday",    "after work", "at 7",        "soon",
    "next week", "right now", "in 10 min", "on Sunday",    "this morning", "before 6",   "around 8:30", "at noon"};
// An opener goes before 15% of sentences, followed by ", " 30% of the time. It counts as the start
// of the sentence for capitalization, so "ok so" may become "Ok so".
constexpr std::string_view kOpeners[] = {"ok so", "hey", "btw", "honestly", "wait",   "lol",      "omg", "yeah",
                                         "also",  "so",  "ugh", "haha",     "hey so", "actually", "ok",  "wow"};
constexpr std::string_view kAdjectives[] = {
    "amazing", "so good",  "hilarious", "weird",  "perfect",      "awesome",   "terrible", "so cute",
    "crazy",   "too much", "the best",  "insane", "kinda boring", "sooo good", "a lot",    "fine I guess"};
constexpr std::string_view kFeelings[] = {"tired", "hungry", "excited", "bored",    "stressed", "happy", "proud of you",
                                          "sorry", "done",   "full",    "confused", "nervous",  "dead",  "late"};

// Sentence shapes: S subject, M modal, V verb, O object, T time, A adjective,
// F feeling. Everything else is copied as is.
constexpr std::string_view kShapes[] = {
    "S M V O T",         "do you want to V O T?",
    "did you V O?",      "are you free T?",
    "how was O?",        "O was A",
    "I'm so F",          "that's A",
    "S M V O",           "can you V O T?",
    "what time is O?",   "let's V O T",
    "I think S M V O",   "don't forget to V O",
    "I'm F lol",         "just saw O, A",
    "S M V O T, right?", "we should V O T",
    "want to V O?",      "omw to V O",
    "can't wait for O",  "O is A",
    "I can't V O T",     "where's O?",
    "who's coming T?",   "I'll V O T",
    "why is O so A",     "S V O T",
};

// Phrases are drawn uniformly by any_of, not by rank, and make up about 30% of chat bodies.
constexpr std::string_view kPhrases[] = {
    "on my way",
    "omw",
    "running late sorry",
    "be there in 5",
    "sounds good",
    "lol",
    "haha",
    "hahaha",
    "LOL",
    "ok",
    "k",
    "okay!",
    "yes!",
    "no way",
    "what time?",
    "where are you?",
    "love you",
    "love you too",
    "miss you",
    "call me when you can",
    "can you talk?",
    "happy birthday!!",
    "did you see that?",
    "can't wait",
    "I'm here",
    "don't forget the milk",
    "good night",
    "good morning",
    "thank you so much",
    "thanks!",
    "np",
    "you're welcome",
    "what's up?",
    "nothing much, you?",
    "how was it?",
    "so good",
    "I know right",
    "same",
    "omg yes",
    "wait what",
    "are you serious?",
    "that's hilarious",
    "let me know",
    "will do",
    "got it",
    "sure thing",
    "sorry, just saw this",
    "call you later",
    "at the store, need anything?",
    "just landed",
    "boarding now",
    "home safe",
    "drive safe!",
    "who's coming tonight?",
    "I'll bring snacks",
    "dinner's ready",
    "can you pick up the kids?",
    "running 10 min late",
    "traffic is insane",
    "see you soon",
    "be right there",
    "what do you think?",
    "idk",
    "tbh I forgot",
    "brb",
    "ttyl",
    "ily",
    "nvm",
    "yesss",
    "noooo",
    "ugh mondays",
    "TGIF",
    "Don't worry about it",
    "I'm so proud of you",
    "congrats!!!",
    "that's amazing news",
    "feel better soon",
    "how's the new job?",
    "did you eat?",
    "Are we still on for Saturday?",
    "Meeting moved to 3:30",
    "Call me ASAP",
    "Happy New Year!",
    "Merry Christmas!",
    "Happy Thanksgiving",
    "Go team!",
    "what a game",
    "can't believe that ending",
    "Netflix tonight?",
    "pizza or tacos?",
    "coffee tomorrow?",
    "I'm outside",
    "door's open",
    "Thanks for dinner",
    "Had so much fun today",
};

// Emoji groups, each an emoji as people send it. The last few are symbols
// that the tallies do not treat as emojis (star, double exclamation, mahjong
// tile, keycap one), which real texts contain too.
constexpr std::string_view kEmojis[] = {
    "\U0001F602",                                                  // face with tears of joy
    "\u2764\uFE0F",                                                // red heart with VS16
    "\U0001F62D",                                                  // loudly crying
    "\U0001F97A",                                                  // pleading
    "\U0001F60D",                                                  // heart eyes
    "\U0001F64F",                                                  // folded hands
    "\U0001F525",                                                  // fire
    "\U0001F440",                                                  // eyes
    "\U0001F389",                                                  // party popper
    "\U0001F480",                                                  // skull
    "\u2728",                                                      // sparkles
    "\U0001F923",                                                  // rolling on the floor laughing
    "\U0001F605",                                                  // sweat smile
    "\U0001F644",                                                  // eye roll
    "\U0001F60A",                                                  // smiling eyes
    "\U0001F970",                                                  // smiling face with hearts
    "\U0001F44D",                                                  // thumbs up
    "\U0001F44D\U0001F3FD",                                        // thumbs up, medium skin tone
    "\U0001F44D\U0001F3FB",                                        // thumbs up, light skin tone
    "\U0001F44B\U0001F3FE",                                        // waving hand, medium-dark skin tone
    "\U0001F64C\U0001F3FC",                                        // raising hands, medium-light skin tone
    "\U0001F4AA\U0001F3FF",                                        // flexed biceps, dark skin tone
    "\U0001F618",                                                  // blowing a kiss
    "\U0001F914",                                                  // thinking
    "\U0001F60E",                                                  // sunglasses
    "\U0001F634",                                                  // sleeping
    "\U0001F355",                                                  // pizza
    "\u2615",                                                      // hot beverage
    "\U0001F382",                                                  // birthday cake
    "\U0001F3C0",                                                  // basketball
    "\u26BD",                                                      // soccer ball
    "\U0001F436",                                                  // dog face
    "\U0001F32E",                                                  // taco
    "\U0001F377",                                                  // wine glass
    "\U0001F3B6",                                                  // musical notes
    "\U0001F495",                                                  // two hearts
    "\U0001F4AF",                                                  // hundred points
    "\U0001F62C",                                                  // grimacing
    "\U0001F494",                                                  // broken heart
    "\U0001FAF6",                                                  // heart hands
    "\U0001FAE0",                                                  // melting face
    "\U0001F972",                                                  // smiling face with tear
    "\u2600\uFE0F",                                                // sun
    "\u2665\uFE0F",                                                // heart suit
    "\U0001F937\u200D\u2640\uFE0F",                                // woman shrugging
    "\U0001F926\U0001F3FB\u200D\u2642\uFE0F",                      // man facepalming, light skin tone
    "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",  // family
    "\U0001F469\u200D\u2764\uFE0F\u200D\U0001F468",                // couple with heart
    "\U0001F3F3\uFE0F\u200D\U0001F308",                            // rainbow flag
    "\U0001F9D1\u200D\U0001F4BB",                                  // technologist
    "\U0001F1FA\U0001F1F8",                                        // flag: United States
    "\U0001F1EF\U0001F1F5",                                        // flag: Japan
    "\U0001F1EB\U0001F1F7",                                        // flag: France
    "\U0001F1F2\U0001F1FD",                                        // flag: Mexico
    "\U0001F1E8\U0001F1E6",                                        // flag: Canada
    "\u2B50",                                                      // star
    "\u203C\uFE0F",                                                // double exclamation
    "\U0001F004",                                                  // mahjong tile
    "1\uFE0F\u20E3",                                               // keycap one
};

// Drawn uniformly, so a non-question sentence ends bare with chance 4/16 = 1/4, with ".", "!" or
// "?" 2/16 each, and with " lol" 1/16.
constexpr std::string_view kEndings[] = {"",  "",  "",   "",    ".",  ".",    "!",     "!",
                                         "?", "?", "!!", "...", "?!", " lol", " haha", " :)"};

// Read only through given_name and given_name_count. Some names are non-ASCII UTF-8, so their byte
// length differs from their letter count.
constexpr std::string_view kGivenNames[] = {
    "Emma",      "Liam",      "Olivia",    "Noah",        "Ava",      "Elijah",   "Sophia",  "James",    "Isabella",
    "Lucas",     "Mia",       "Mason",     "Amelia",      "Ethan",    "Harper",   "Logan",   "Evelyn",   "Jacob",
    "Abigail",   "Michael",   "Emily",     "Daniel",      "Ella",     "Henry",    "Madison", "Jackson",  "Scarlett",
    "Sebastian", "Grace",     "Aiden",     "Chloe",       "Matthew",  "Victoria", "Samuel",  "Riley",    "David",
    "Aria",      "Joseph",    "Lily",      "Carter",      "Zoe",      "Owen",     "Nora",    "Wyatt",    "Hannah",
    "John",      "Layla",     "Jack",      "Leah",        "Luke",     "Stella",   "Jayden",  "Hazel",    "Dylan",
    "Ellie",     "Grayson",   "Paisley",   "Levi",        "Audrey",   "Isaac",    "Skylar",  "Gabriel",  "Violet",
    "Julian",    "Claire",    "Mateo",     "Bella",       "Anthony",  "Lucy",     "Jaxon",   "Anna",     "Lincoln",
    "Samantha",  "Joshua",    "Caroline",  "Christopher", "Genesis",  "Andrew",   "Aaliyah", "Theodore", "Kennedy",
    "Caleb",     "Kinsley",   "Ryan",      "Allison",     "Asher",    "Maya",     "Nathan",  "Sarah",    "Thomas",
    "Madelyn",   "Leo",       "Adeline",   "Isaiah",      "Alexa",    "Charles",  "Ariana",  "Josiah",   "Elena",
    "Hudson",    "Gabriella", "Christian", "Naomi",       "Hunter",   "Alice",    "Connor",  "Sadie",    "Eli",
    "Hailey",    "Ezra",      "Eva",       "Aaron",       "Emilia",   "Landon",   "Autumn",  "Adrian",   "Quinn",
    "Jonathan",  "Nevaeh",    "Nolan",     "Piper",       "Jeremiah", "Ruby",     "Priya",   "Wei",      "Kenji",
    "Aisha",     "Mohammed",  "Fatima",    "Diego",       "Camila",   "Ji-woo",   "Sofía",   "José",     "Zoë",
    "Chloé",     "Björn",
};

// Read through family_name and family_name_count. Some hold an apostrophe, spaces or non-ASCII
// letters.
constexpr std::string_view kFamilyNames[] = {
    "Smith",    "Johnson",   "Williams", "Brown",     "Jones",    "Garcia",   "Miller",   "Davis",      "Rodriguez",
    "Martinez", "Hernandez", "Lopez",    "Gonzalez",  "Wilson",   "Anderson", "Thomas",   "Taylor",     "Moore",
    "Jackson",  "Martin",    "Lee",      "Perez",     "Thompson", "White",    "Harris",   "Sanchez",    "Clark",
    "Ramirez",  "Lewis",     "Robinson", "Walker",    "Young",    "Allen",    "King",     "Wright",     "Scott",
    "Torres",   "Nguyen",    "Hill",     "Flores",    "Green",    "Adams",    "Nelson",   "Baker",      "Hall",
    "Rivera",   "Campbell",  "Mitchell", "Carter",    "Roberts",  "Gomez",    "Phillips", "Evans",      "Turner",
    "Diaz",     "Parker",    "Cruz",     "Edwards",   "Collins",  "Reyes",    "Stewart",  "Morris",     "Morales",
    "Murphy",   "Cook",      "Rogers",   "Gutierrez", "Ortiz",    "Morgan",   "Cooper",   "Peterson",   "Bailey",
    "Reed",     "Kelly",     "Howard",   "Ramos",     "Kim",      "Cox",      "Ward",     "Richardson", "Watson",
    "Brooks",   "Chavez",    "Wood",     "James",     "Bennett",  "Gray",     "Mendoza",  "Ruiz",       "Hughes",
    "Price",    "Alvarez",   "Castillo", "Sanders",   "Patel",    "Myers",    "Long",     "Ross",       "Foster",
    "Jimenez",  "O'Brien",   "Müller",   "Nakamura",  "Chen",     "Singh",    "Okafor",   "Kowalski",   "de la Cruz",
    "Van Dyke",
};

// Read through group_name. Many end in an emoji after a space, some of them several code points
// joined by U+200D.
constexpr std::string_view kGroupNames[] = {
    "Family \U0001F3E0",
    "Roommates",
    "Book Club \U0001F4DA",
    "Soccer Sundays \u26BD",
    "Trip to Japan \U0001F1EF\U0001F1F5",
    "Work Lunch Crew",
    "Wedding Planning \U0001F48D",
    "Fantasy Football",
    "Game Night \U0001F3B2",
    "The Cousins",
    "Neighbors",
    "Running Club \U0001F3C3\u200D\u2640\uFE0F",
    "PTA Moms",
    "Brunch Bunch \U0001F95E",
    "Band Practice \U0001F3B8",
    "Hiking Buddies",
    "Secret Santa \U0001F381",
    "Camping 2021",
    "Study Group",
    "Birthday Surprise \U0001F389",
    "Ski Trip \u26F7\uFE0F",
    "Movie Club \U0001F37F",
};

// "Your code is ..." texts from short numbers; {} is replaced by six digits.
constexpr std::string_view kCodeTexts[] = {
    "Your verification code is {}. Do not share it with anyone.",
    "{} is your login code. Don't share it.",
    "Your Example Bank security code is {}. It expires in 10 minutes.",
    "Use {} to verify your account.",
};
// Taken whole for 30% of one-time-code bodies instead of a code template.
constexpr std::string_view kNoticeTexts[] = {
    "Your package has been delivered. Reply STOP to opt out.",
    "Reminder: your appointment is tomorrow at 10:30 AM. Reply C to confirm.",
    "Your ride is arriving in 3 minutes.",
    "Your order is on its way! Track it at https://example.com/t/8Kq2",
};
// A junk body is one of these, picked uniformly with nothing added.
constexpr std::string_view kJunkTexts[] = {
    "Congratulations! You have been selected for a $500 gift card. Claim now: https://example.net/claim",
    "Your account has been suspended. Verify your details at https://example.net/verify",
    "Hi, is this still your number? I have a job offer for you, $300 a day working from home.",
    "FINAL NOTICE: your vehicle warranty is about to expire. Reply YES to renew.",
};
// The emojis people react with, beside the six fixed reactions.
constexpr std::string_view kReactionEmojis[] = {"\U0001F525", "\U0001F602", "\U0001F62D", "\U0001F64F",
                                                "\U0001F440", "\U0001F389", "\U0001F480", "\U0001FAF6"};

// An item of `items`, the first ones more often (weight 1/rank). The weights
// depend on the list's length only, so one picker serves each length.
template <std::size_t N>
std::string_view ranked(Random& random, const std::string_view (&items)[N]) {
  // Built once for each array length on first use, then shared by every later call with that N.
  // For the 10 subjects the weights 1, 1/2, …, 1/10 sum to about 2.929, so "I" comes out about 34%
  // of the time and "my boss" about 3.4%.
  static const WeightedPicker picker = [] {
    std::vector<double> weights(N);
    for (std::size_t i = 0; i < N; ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    return WeightedPicker(weights);
  }();
  return items[picker.pick(random)];
}

// Uniform pick, used where rank weighting is not wanted: stock phrases, endings and the fixed
// short-number and junk texts.
template <std::size_t N>
std::string_view any_of(Random& random, const std::string_view (&items)[N]) {
  return items[random.below(N)];
}

// Appends one emoji group, and a quarter of the time repeats it two or three times in a row.
// Groups are appended whole, so skin-tone and joined sequences stay together.
void append_emoji(Random& random, std::string& out) {
  std::string_view emoji = ranked(random, kEmojis);
  int repeats = random.chance(0.25) ? static_cast<int>(random.between(2, 3)) : 1;
  for (int i = 0; i < repeats; ++i) out += emoji;
}

// Appends one sentence after whatever `out` already holds. `start` marks where this sentence
// begins, so the case passes and the question test see only it, which matters when make_body adds
// a second sentence.
void append_sentence(Random& random, std::string& out) {
  const std::size_t start = out.size();
  if (random.chance(0.15)) {
    out += ranked(random, kOpeners);
    out += random.chance(0.3) ? ", " : " ";
  }
  std::string_view shape = ranked(random, kShapes);
  for (char c : shape) {
    switch (c) {
      case 'S':
        out += ranked(random, kSubjects);
        break;
      case 'M':
        out += ranked(random, kModals);
        break;
      case 'V':
        out += ranked(random, kVerbs);
        break;
      case 'O':
        out += ranked(random, kObjects);
        break;
      case 'T':
        out += ranked(random, kTimes);
        break;
      case 'A':
        out += ranked(random, kAdjectives);
        break;
      case 'F':
        out += ranked(random, kFeelings);
        break;
      default:
        out += c;
        break;
    }
  }
  std::string_view sentence = std::string_view(out).substr(start);
  const bool question = !sentence.empty() && sentence.back() == '?';
  // The chance draw comes first, so it is used up every time, whether or not the first byte is a
  // lower-case letter. A fixed number of draws keeps the rest of the body in step. Starts that are
  // already capital, like "I" or "Mom", stay as they are.
  if (random.chance(0.45) && out[start] >= 'a' && out[start] <= 'z')
    out[start] = static_cast<char>(out[start] - 'a' + 'A');
  // Shouting hits 3% of sentences and upper-cases every ASCII letter from `start`, opener
  // included. UTF-8 letter bytes fall outside 'a'..'z' and are left alone.
  if (random.chance(0.03)) {
    // Shouting.
    for (std::size_t i = start; i < out.size(); ++i) {
      if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
  }
  // The ending is added after the case passes, so " lol" or " haha" stays lower case even after a
  // shouted sentence.
  if (!question) out += any_of(random, kEndings);
}

// Writes a short-number text. 30% of the time it is a notice; otherwise it is a code template with
// its "{}" replaced by six random digits, which may start with zero, e.g. "Use 042917 to verify
// your account."
void append_code_text(Random& random, std::string& out) {
  if (random.chance(0.3)) {
    out += any_of(random, kNoticeTexts);
    return;
  }
  std::string_view text = any_of(random, kCodeTexts);
  // Every code template holds exactly one "{}", so `slot` is always found and `slot + 2` stays
  // within the text.
  std::size_t slot = text.find("{}");
  out += text.substr(0, slot);
  for (int i = 0; i < 6; ++i) out += static_cast<char>('0' + random.below(10));
  out += text.substr(slot + 2);
}

}  // namespace

// Fills `out` with the body for `seed` and `kind`, clearing it first. The same pair always gives
// the same bytes, because all randomness comes from the Random made here.
void make_body(std::uint64_t seed, BodyKind kind, std::string& out) {
  out.clear();
  Random random(seed);
  switch (kind) {
    case BodyKind::attachment:
      // An attachment body is the single object replacement character U+FFFC, and no draw is made.
      out = "\uFFFC";
      return;
    case BodyKind::one_time_code:
      append_code_text(random, out);
      return;
    case BodyKind::junk:
      out += any_of(random, kJunkTexts);
      return;
    case BodyKind::chat:
      break;
  }
  // One roll splits chat bodies. Below 0.04 the body is emojis only (4%), below 0.34 a stock
  // phrase (30%), below 0.345 a link (0.5%). The remaining 65.5% get one sentence, or two joined
  // by a space 15% of the time.
  double roll = random.unit();
  if (roll < 0.04) {
    // Emoji-only bodies return here, so they never get the trailing emoji below. Two groups with
    // one of them repeated twice give three emojis.
    int groups = static_cast<int>(random.between(1, 3));
    for (int i = 0; i < groups; ++i) append_emoji(random, out);
    return;
  }
  if (roll < 0.34) {
    out += any_of(random, kPhrases);
  } else if (roll < 0.345) {
    out += "https://example.com/";
    // Ten characters from a 41-character alphabet without 'l', without the capitals past H and
    // without the digits 0 and 1. The bound passed to below must equal the literal's length.
    for (int i = 0; i < 10; ++i) out += "abcdefghijkmnopqrstuvwxyzABCDEFGH23456789"[random.below(41)];
  } else {
    append_sentence(random, out);
    if (random.chance(0.15)) {
      out += ' ';
      append_sentence(random, out);
    }
  }
  // A fifth of the bodies that reach this point end in an emoji group. It is separated by a space
  // 70% of the time and attached directly otherwise.
  if (random.chance(0.2)) {
    if (random.chance(0.7)) out += ' ';
    append_emoji(random, out);
  }
}

// Maps the seed straight to one of the eight emojis by its remainder, with no Random draw, so a
// given seed always gives the same emoji.
std::string_view reaction_emoji(std::uint64_t seed) {
  return kReactionEmojis[seed % std::size(kReactionEmojis)];
}

// Builds the text a tapback carries, such as Liked “see you soon”. `type` is an
// associated_message_type: values from 3000 up read as removals, lower ones as additions. type %
// 1000 picks the reaction, and slot 6 means the custom emoji passed in `emoji`.
void make_tapback_text(int type, BodyKind target_kind, std::string_view target_body, std::string& out,
                       std::string_view emoji) {
  // kAdded and kRemoved list the reactions in the same order, so an addition and its removal with
  // the same slot name the same reaction.
  static constexpr std::string_view kAdded[] = {"Loved", "Liked", "Disliked", "Laughed at", "Emphasized", "Questioned"};
  static constexpr std::string_view kRemoved[] = {"Removed a heart from",        "Removed a like from",
                                                  "Removed a dislike from",      "Removed a laugh from",
                                                  "Removed an exclamation from", "Removed a question mark from"};
  out.clear();
  // 2001 gives slot 1, "Liked"; 3004 gives "Removed an exclamation from"; 2006 gives "Reacted",
  // the emoji, then " to".
  const int slot = type % 1000;
  if (slot == 6) {
    // The words around a custom emoji depend on direction: "Reacted X to" for an addition and
    // "Removed X from" for a removal.
    out += type >= 3000 ? "Removed " : "Reacted ";
    out += emoji;
    out += type >= 3000 ? " from" : " to";
  } else {
    out += type >= 3000 ? kRemoved[slot] : kAdded[slot];
  }
  // An attachment target is named " an image" instead of quoting its body, which would be only
  // U+FFFC.
  if (target_kind == BodyKind::attachment) {
    out += " an image";
    return;
  }
  // The target body is quoted whole between the curly quotes U+201C and U+201D, with no
  // shortening.
  out += " \u201C";
  out += target_body;
  out += "\u201D";
}

// REQUIRES: index < given_name_count(). This and the other name getters index their arrays without
// a bounds check.
std::string_view given_name(std::size_t index) {
  return kGivenNames[index];
}
// Returns the length of the list, so a caller can draw an index with
// Random::below(given_name_count()).
std::size_t given_name_count() {
  return std::size(kGivenNames);
}
std::string_view family_name(std::size_t index) {
  return kFamilyNames[index];
}
// Returns the number of family names. An index drawn with below of this count is always valid for
// family_name.
std::size_t family_name_count() {
  return std::size(kFamilyNames);
}
std::string_view group_name(std::size_t index) {
  return kGroupNames[index];
}
// Returns the number of group names, the bound for any index passed to group_name.
std::size_t group_name_count() {
  return std::size(kGroupNames);
}

}  // namespace chatbloomed::demo
