// The command dispatcher and bridge protocol: names, argument rules and the
// exact texts the page receives, from the message text the page posts to the
// reply text it parses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/card_pictures.h"
#include "app/commands.h"
#include "app/product.h"
#include "app/serial_worker.h"
#include "app/web_policy.h"
#include "support/fixture_store.h"

namespace chatbloomed::app {
namespace {

using fixture::MessagesStore;
using fixture::TempHome;
using namespace std::string_literals;

// The reply as the page would see it: "resolve <json>" or "reject <text>".
std::string answer(const std::string& message) {
  // run() answers directly even for commands marked slow, so these tests need no worker.
  Reply reply = route_message(message).run();
  return (reply.ok ? "resolve " : "reject ") + reply.text;
}

// Splices the args text raw after "args":, so non-object args reach the dispatcher exactly as
// written.
std::string analyze_with(const std::string& args) {
  return answer(R"({"cmd":"analyze_messages","args":)" + args + "}");
}

// The prefix the dispatcher puts before every year refusal; the reason after it is what the cases
// below spell out.
std::string year_error(const std::string& reason) {
  return "reject invalid args `year` for command `analyze_messages`: " + reason;
}

// Names are compared byte for byte: case, leading or trailing spaces, an embedded NUL and
// near-miss names all fail. Names shaped like plugin:x|y get "not allowed by ACL" instead of "not
// found". The s suffix keeps the NUL inside the string.
TEST(Dispatcher, NamesMatchExactly) {
  const std::pair<std::string, std::string> cases[] = {
      {"Check_Permissions", "reject Command Check_Permissions not found"},
      {"check_permissions ", "reject Command check_permissions  not found"},
      {" check_permissions", "reject Command  check_permissions not found"},
      {"check_permissions\0"s, "reject Command check_permissions\0 not found"s},
      {"", "reject Command  not found"},
      {"analyze", "reject Command analyze not found"},
      {"list_years ", "reject Command list_years  not found"},
      {"plugin:shell|open", "reject Command plugin:shell|open not allowed by ACL"},
      {"plugin:event|listen", "reject Command plugin:event|listen not allowed by ACL"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    // An unknown name gives an empty, falsy result from dispatch itself, before any message text
    // is involved.
    EXPECT_FALSE(dispatch(name, nlohmann::json::object()));
    // Building the message with nlohmann::json escapes the NUL and the spaces, so the name reaches
    // the router exactly as in the table.
    std::string message = nlohmann::json{{"cmd", name}, {"args", nlohmann::json::object()}}.dump();
    EXPECT_EQ(answer(message), expected);
  }
}

// One fixed text answers every malformed shape: empty or non-JSON text, a non-object, a non-string
// cmd, no cmd, and a cmd holding a byte that is not valid UTF-8.
TEST(Dispatcher, MalformedMessagesAreRejected) {
  for (const char* message : {"", "not json", "[]", R"({"cmd":5})", R"({"args":{}})", "{\"cmd\":\"\xff\"}"}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(answer(message), R"(reject invalid command call: expected {"cmd": name, "args": object})");
  }
}

// year must be written as a JSON integer: 2025.0 and 2.025e3 are type errors even though they
// equal 2025. Integers outside -2147483648..2147483647 are value errors. 18446744073709551616 is
// 2^64, past 64-bit range, so it is reported as the floating point value it parsed to. Non-object
// args such as [2025] count as missing the key.
TEST(Dispatcher, YearMustBeAThirtyTwoBitIntegerAsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", year_error("command analyze_messages missing required key year")},
      {R"({"Year":2025})", year_error("command analyze_messages missing required key year")},
      {"[2025]", year_error("command analyze_messages missing required key year")},
      {R"({"year":"2025"})", year_error(R"(invalid type: string "2025", expected a 32-bit integer)")},
      {R"({"year":2025.5})", year_error("invalid type: floating point `2025.5`, expected a 32-bit integer")},
      {R"({"year":2025.0})", year_error("invalid type: floating point `2025.0`, expected a 32-bit integer")},
      {R"({"year":2.025e3})", year_error("invalid type: floating point `2025.0`, expected a 32-bit integer")},
      {R"({"year":2147483648})", year_error("invalid value: integer `2147483648`, expected a 32-bit integer")},
      {R"({"year":-2147483649})", year_error("invalid value: integer `-2147483649`, expected a 32-bit integer")},
      {R"({"year":18446744073709551616})",
       year_error("invalid type: floating point `1.8446744073709552e+19`, expected a 32-bit integer")},
      {R"({"year":true})", year_error("invalid type: boolean `true`, expected a 32-bit integer")},
      {R"({"year":null})", year_error("invalid type: null, expected a 32-bit integer")},
      {R"({"year":[2025]})", year_error("invalid type: array, expected a 32-bit integer")},
      {R"({"year":{"value":2025}})", year_error("invalid type: object, expected a 32-bit integer")},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(analyze_with(args), expected);
    // A refused argument starts no work, so it is never sent to the worker.
    auto command = dispatch("analyze_messages", nlohmann::json::parse(args));
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->is_slow());
  }
  // Leaving out args altogether is the same as an object without year.
  EXPECT_EQ(answer(R"({"cmd":"analyze_messages"})"),
            "reject invalid args `year` for command `analyze_messages`: "
            "command analyze_messages missing required key year");
}

// The store is empty, so every accepted year, both 32-bit ends included, resolves to a report that
// starts with that year and a zero total.
TEST(Dispatcher, AcceptedYearsReachTheAnalysis) {
  TempHome home;
  MessagesStore store(home);
  for (const char* year : {"-1", "0", "2025", "-2147483648", "2147483647"}) {
    SCOPED_TRACE(year);
    auto command = dispatch("analyze_messages", nlohmann::json::parse(std::string(R"({"year":)") + year + "}"));
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->is_slow());
    Reply reply = command->run();
    EXPECT_TRUE(reply.ok) << reply.text;
    // The reply begins with the year echoed as given, then totalMessagesSent 0.
    EXPECT_EQ(reply.text.rfind(std::string(R"({"year":)") + year + R"(,"totalMessagesSent":0,)", 0), 0u) << reply.text;
  }
}

// The home has no store, so no database file exists, and the opening error reaches the page
// unchanged, naming the database path.
TEST(Dispatcher, AnalysisFailureTextPassesUnchanged) {
  TempHome home;
  EXPECT_EQ(analyze_with(R"({"year":2025})"),
            "reject Failed to open database: unable to open database file: " + home.messages_db().string());
}

// list_years ignores its args entirely: an unrelated key, an array and null all give the same
// answer, and the command is slow every time.
TEST(Dispatcher, ListYearsTakesNoArgumentsAndRunsOffTheWindowThread) {
  TempHome home;
  {
    MessagesStore store(home);
    auto h = store.add_handle("+15550100001");
    store.sent(h, fixture::to_nanos(fixture::apple_seconds_utc(2025, 6, 1)));
    store.received(h, fixture::to_nanos(fixture::apple_seconds_utc(2023, 6, 1)));
  }
  for (const char* args : {"{}", R"({"year":"2025"})", "[]", "null"}) {
    SCOPED_TRACE(args);
    auto command = dispatch("list_years", nlohmann::json::parse(args));
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->is_slow());
    EXPECT_EQ(answer(R"({"cmd":"list_years","args":)" + std::string(args) + "}"),
              R"(resolve [{"year":2025,"messages":1},{"year":2023,"messages":1}])");
  }
  EXPECT_EQ(answer(R"({"cmd":"list_years"})"), R"(resolve [{"year":2025,"messages":1},{"year":2023,"messages":1}])");

  // The newest TempHome is the one the command reads, so the same message now fails with the
  // opening error for the new path.
  TempHome empty;
  EXPECT_EQ(answer(R"({"cmd":"list_years"})"),
            "reject Failed to open database: unable to open database file: " + empty.messages_db().string());
}

// The mark is the generator's own: a home it made is made up, a user's
// home with Messages of its own is not, whatever the arguments.
TEST(Dispatcher, DescribeHomeTellsAMadeUpHistoryFromARealOne) {
  TempHome home;
  {
    MessagesStore store(home);
    store.sent(store.add_handle("+15550100001"), fixture::to_nanos(fixture::apple_seconds_utc(2025, 6, 1)));
  }
  // A store made by the test fixture rather than the generator is reported as not made up.
  EXPECT_EQ(answer(R"({"cmd":"describe_home","args":{}})"), R"(resolve {"madeUp":false})");

  TempHome made_up;
  // The demo tool fills made_up with 200 messages for 2025; its exit code must be 0, and its error
  // output is shown if not.
  auto made = fixture::run_process(
      {CHATBLOOMED_DEMO_TOOL, made_up.path().string(), "--messages", "200", "--seed", "5", "--year", "2025"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // describe_home ignores its args, a backup path included, and is not slow, so it is not sent to
  // the worker.
  for (const char* args : {"{}", R"({"backup":"/elsewhere"})", "null"}) {
    SCOPED_TRACE(args);
    auto command = dispatch("describe_home", nlohmann::json::parse(args));
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->is_slow());
    EXPECT_EQ(answer(R"({"cmd":"describe_home","args":)" + std::string(args) + "}"), R"(resolve {"madeUp":true})");
  }
}

// The key is case-sensitive, and null, a number or an array are type errors; the number is echoed
// in backquotes, as year values are.
TEST(Dispatcher, PhoneOrEmailMustBeAString) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "command open_imessage missing required key phoneOrEmail"},
      {R"({"phoneoremail":"x"})", "command open_imessage missing required key phoneOrEmail"},
      {R"({"phoneOrEmail":null})", "invalid type: null, expected a string"},
      {R"({"phoneOrEmail":15551234567})", "invalid type: integer `15551234567`, expected a string"},
      {R"({"phoneOrEmail":["a"]})", "invalid type: array, expected a string"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(answer(R"({"cmd":"open_imessage","args":)" + args + "}"),
              "reject invalid args `phoneOrEmail` for command `open_imessage`: " + reason);
  }
}

// Stands in for the window: records what it was asked and answers with
// `reply`, as many times as `answers` says, then throws if `throws`.
class RecordingWindow : public CardPictures {
 public:
  std::vector<std::string> asked;
  Reply reply = saved_reply(SaveOutcome::saved);
  // How many times done is called per request: 0 leaves it uncalled, 2 calls it twice.
  int answers = 1;
  bool throws = false;

  void save_picture(const std::string& file_name, std::optional<PictureSize> size, Done done) override {
    act("save " + file_name + sized(size), done);
  }
  void copy_picture(std::optional<PictureSize> size, Done done) override { act("copy" + sized(size), done); }

 private:
  static std::string sized(const std::optional<PictureSize>& size) {
    return size ? " at " + std::to_string(size->width) + "x" + std::to_string(size->height) : "";
  }
  // Records first, then answers, then throws, so tests can see a throw that follows a reply and
  // one that comes with none.
  void act(std::string what, const Done& done) {
    asked.push_back(std::move(what));
    for (int i = 0; i < answers; ++i) done(reply);
    if (throws) throw std::runtime_error("window gone");
  }
};

// What the page hears for `message` when the window is `window`.
std::vector<std::string> answers_in_window(const std::string& message, CardPictures* window) {
  // Collects every reply, so more than one reply to a message shows up as extra entries.
  std::vector<std::string> heard;
  route_message(message).run_in_window(
      window, [&](Reply reply) { heard.push_back((reply.ok ? "resolve " : "reject ") + reply.text); });
  return heard;
}

// Year is checked before card, and card must be from 1 to 2147483647. A refused call yields a
// command that needs no window, and the window is never asked.
TEST(Dispatcher, CardPictureArgumentsAreCheckedBeforeTheWindowIsAsked) {
  const std::string year = "reject invalid args `year` for command `save_card_image`: ";
  const std::string card = "reject invalid args `card` for command `save_card_image`: ";
  const std::pair<std::string, std::string> cases[] = {
      {"{}", year + "command save_card_image missing required key year"},
      {R"({"card":3})", year + "command save_card_image missing required key year"},
      {R"({"year":"2025","card":3})", year + R"(invalid type: string "2025", expected a 32-bit integer)"},
      {R"({"year":2025.0,"card":3})", year + "invalid type: floating point `2025.0`, expected a 32-bit integer"},
      {R"({"year":2147483648,"card":3})", year + "invalid value: integer `2147483648`, expected a 32-bit integer"},
      {R"({"year":2025})", card + "command save_card_image missing required key card"},
      {R"({"year":2025,"card":0})", card + "invalid value: integer `0`, expected a positive 32-bit integer"},
      {R"({"year":2025,"card":-1})", card + "invalid value: integer `-1`, expected a positive 32-bit integer"},
      {R"({"year":2025,"card":2147483648})",
       card + "invalid value: integer `2147483648`, expected a positive 32-bit integer"},
      {R"({"year":2025,"card":1.5})", card + "invalid type: floating point `1.5`, expected a positive 32-bit integer"},
      {R"({"year":2025,"card":"3"})", card + R"(invalid type: string "3", expected a positive 32-bit integer)"},
      {R"({"year":2025,"card":null})", card + "invalid type: null, expected a positive 32-bit integer"},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args);
    RecordingWindow window;
    auto command = dispatch("save_card_image", nlohmann::json::parse(args));
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->needs_window());
    EXPECT_EQ(answers_in_window(R"({"cmd":"save_card_image","args":)" + args + "}", &window),
              std::vector<std::string>{expected});
    EXPECT_TRUE(window.asked.empty());
  }
}

// Extra keys are ignored, and the file name is built from year and card. copy_card_image takes no
// year, so any year value, or no args at all, is accepted.
TEST(Dispatcher, CardPicturesAreTheWindowsWork) {
  RecordingWindow window;
  EXPECT_EQ(answers_in_window(R"({"cmd":"save_card_image","args":{"year":2025,"card":3,"extra":true}})", &window),
            std::vector<std::string>{R"(resolve {"saved":true})"});
  // A cancelled save resolves as {"saved":false}, not as a rejection.
  window.reply = saved_reply(SaveOutcome::cancelled);
  EXPECT_EQ(answers_in_window(R"({"cmd":"save_card_image","args":{"year":-1,"card":2147483647}})", &window),
            std::vector<std::string>{R"(resolve {"saved":false})"});
  window.reply = Reply::resolve("null");
  EXPECT_EQ(answers_in_window(R"({"cmd":"copy_card_image","args":{"year":"any"}})", &window),
            std::vector<std::string>{"resolve null"});
  EXPECT_EQ(answers_in_window(R"({"cmd":"copy_card_image"})", &window), std::vector<std::string>{"resolve null"});
  EXPECT_EQ(window.asked, (std::vector<std::string>{"save Chatbloomed 2025 \u2013 3.png",
                                                    "save Chatbloomed -1 \u2013 2147483647.png", "copy", "copy"}));

  // picture_failed, save_failed and copy_failed each put their own "Could not ..." text before the
  // reason.
  window.reply = picture_failed("the web view is gone");
  EXPECT_EQ(answers_in_window(R"({"cmd":"copy_card_image"})", &window),
            std::vector<std::string>{"reject Could not take a picture of the card: the web view is gone"});
  EXPECT_EQ(save_failed("disk full").text, "Could not save the picture of the card: disk full");
  EXPECT_EQ(copy_failed("no clipboard").text, "Could not copy the picture of the card: no clipboard");
}

// Width and height go together: either alone is refused, naming the missing one. Each must be an
// integer from 1 to 4096, and a refused size never reaches the window.
TEST(Dispatcher, PicturesOfAFixedSizeNeedBothSidesWithinBounds) {
  RecordingWindow window;
  EXPECT_EQ(answers_in_window(R"({"cmd":"save_card_image","args":{"year":2025,"card":3,"width":1080,"height":1920}})",
                              &window),
            std::vector<std::string>{R"(resolve {"saved":true})"});
  window.reply = Reply::resolve("null");
  EXPECT_EQ(answers_in_window(R"({"cmd":"copy_card_image","args":{"width":1080,"height":1080}})", &window),
            std::vector<std::string>{"resolve null"});
  EXPECT_EQ(window.asked,
            (std::vector<std::string>{"save Chatbloomed 2025 \u2013 3.png at 1080x1920", "copy at 1080x1080"}));

  const std::string bounds = "a whole number of pixels from 1 to 4096";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"width":1080})",
       "height` for command `copy_card_image`: command copy_card_image missing required key height"},
      {R"({"height":1920})",
       "width` for command `copy_card_image`: command copy_card_image missing required key width"},
      {R"({"width":0,"height":1920})",
       "width` for command `copy_card_image`: invalid value: integer `0`, expected " + bounds},
      {R"({"width":1080,"height":4097})",
       "height` for command `copy_card_image`: invalid value: integer `4097`, expected " + bounds},
      {R"({"width":"1080","height":1920})",
       R"(width` for command `copy_card_image`: invalid type: string "1080", expected )" + bounds},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args);
    RecordingWindow refused;
    EXPECT_EQ(answers_in_window(R"({"cmd":"copy_card_image","args":)" + args + "}", &refused),
              std::vector<std::string>{"reject invalid args `" + expected});
    EXPECT_TRUE(refused.asked.empty());
  }
}

// Only the first reply counts, and a throw after it goes unreported. With no reply, the throw
// becomes "internal error: <message>".
TEST(Dispatcher, TheWindowAnswersEachPictureExactlyOnce) {
  RecordingWindow window;
  window.answers = 2;
  window.throws = true;
  EXPECT_EQ(answers_in_window(R"({"cmd":"copy_card_image"})", &window),
            std::vector<std::string>{"resolve {\"saved\":true}"});
  window.answers = 0;
  EXPECT_EQ(answers_in_window(R"({"cmd":"copy_card_image"})", &window),
            std::vector<std::string>{"reject internal error: window gone"});
  // No window: the picture commands reject, and no other command changes.
  const std::string no_window = "reject Could not take a picture of the card: there is no window";
  // With a null window, the picture commands reject with the no-window text, whether routed
  // through run_in_window or run alone.
  EXPECT_EQ(answers_in_window(R"({"cmd":"copy_card_image"})", nullptr), std::vector<std::string>{no_window});
  EXPECT_EQ(answer(R"({"cmd":"save_card_image","args":{"year":2025,"card":1}})"), no_window);
  // Unknown commands answer the same with or without a window.
  EXPECT_EQ(answers_in_window(R"({"cmd":"nope"})", nullptr), std::vector<std::string>{"reject Command nope not found"});
}

// encode_reply makes a two-element array: true followed by the resolved JSON spliced in as is, or
// false followed by the rejection text as a JSON string.
TEST(Bridge, RepliesAreJsonThatThePageParses) {
  EXPECT_EQ(encode_reply(Reply::resolve(R"({"hasAccess":true,"reason":"ok"})")),
            R"([true,{"hasAccess":true,"reason":"ok"}])");
  EXPECT_EQ(encode_reply(Reply::resolve("null")), "[true,null]");
  // Error texts are data, whatever they hold.
  std::string hostile = "a\"b\\c\n</script><script>alert(1)</script>\u2028 \xff";
  auto parsed = nlohmann::json::parse(encode_reply(Reply::reject(hostile)));
  ASSERT_TRUE(parsed.is_array());
  EXPECT_EQ(parsed[0], false);
  EXPECT_EQ(parsed[1], "a\"b\\c\n</script><script>alert(1)</script>\u2028 \xEF\xBF\xBD");
}

// Each call sleeps less than the one before, 16 ms for the first down to 2 ms for the last.
// Replies then come back in posting order only if the calls run one at a time in that order.
// on_caller_thread counts any call that ran on the test's own thread.
TEST(SerialWorker, RunsCommandsInArrivalOrderOffTheCallingThread) {
  SerialWorker worker;
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<std::string> replies;
  std::atomic<int> on_caller_thread{0};
  auto caller = std::this_thread::get_id();
  constexpr int kCalls = 8;
  for (int i = 0; i < kCalls; ++i) {
    Command command(Command::Pace::slow, [i, caller, &on_caller_thread] {
      if (std::this_thread::get_id() == caller) ++on_caller_thread;
      // Earlier calls take longer: only a queue keeps them in order.
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * (kCalls - i)));
      return Reply::resolve(std::to_string(i));
    });
    // post must accept each call. The reply callback may run off this thread, so it takes the
    // mutex before touching replies.
    ASSERT_TRUE(worker.post(std::move(command), [&](Reply reply) {
      std::lock_guard lock(mutex);
      replies.push_back(reply.text);
      finished.notify_all();
    }));
  }
  std::unique_lock lock(mutex);
  // The predicate guards against spurious wakeups, and the wait gives up after 30 seconds.
  ASSERT_TRUE(finished.wait_for(lock, std::chrono::seconds(30), [&] { return replies.size() == kCalls; }));
  EXPECT_EQ(replies, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(on_caller_thread, 0);
}

TEST(WebPolicy, OnlyTheAppsPageIsShownAndOnlyClicksToTheWebsiteLeave) {
  using D = NavigationDecision;
  const std::string site = std::string("https://") + kShareHost;
  struct Case {
    std::string address;
    bool new_window;
    bool user_click;
    D expected;
  };
  const Case cases[] = {
      {"app://localhost/index.html", false, false, D::allow},
      {"app://localhost/index.html#deck", false, true, D::allow},
      {"app://localhost/index.html", true, true, D::refuse},
      {"app://evil/index.html", false, false, D::refuse},
      {"app://localhost.evil/index.html", false, false, D::refuse},
      {site, false, true, D::open_in_browser},
      {site + "/", true, true, D::open_in_browser},
      {site + "/year?from=app#top", false, true, D::open_in_browser},
      {site + "?a=1", false, true, D::open_in_browser},
      {site + "/", false, false, D::refuse},
      {site + "/", true, false, D::refuse},
      // Only that host, only https, only its default port.
      {std::string("http://") + kShareHost + "/", false, true, D::refuse},
      {site + ":8443/", false, true, D::refuse},
      {site + ".evil.example/", false, true, D::refuse},
      {site + "@evil.example/", false, true, D::refuse},
      {"https://evil.example/" + std::string(kShareHost), false, true, D::refuse},
      {"https://example.com/", false, true, D::refuse},
      {"file:///etc/passwd", false, true, D::refuse},
      {"sms:+15551234567", false, true, D::refuse},
      {"javascript:alert(1)", false, true, D::refuse},
      {"data:text/html,<p>hi", false, false, D::refuse},
      {"about:blank", false, false, D::refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(decide_navigation({.address = c.address, .new_window = c.new_window, .user_click = c.user_click}),
              c.expected);
  }
}

TEST(WebPolicy, APageThatKeepsEndingIsNotReloadedForEver) {
  // The address used when the page has ended may itself be loaded.
  EXPECT_EQ(decide_navigation({.address = kPageEndedAddress}), NavigationDecision::allow);
  using namespace std::chrono_literals;
  // A fixed time point, so no real clock is read.
  const auto t0 = PageEndings::Clock::time_point{} + 1h;
  // Endings far enough apart are each reloaded.
  PageEndings spaced;
  // Endings exactly kWithin apart are each reloaded.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(spaced.reload_after_ending(t0 + i * PageEndings::kWithin));
  PageEndings bunched;
  // Of three endings within two seconds, the first two are reloaded and the third is not.
  EXPECT_TRUE(bunched.reload_after_ending(t0));
  EXPECT_TRUE(bunched.reload_after_ending(t0 + 1s));
  EXPECT_FALSE(bunched.reload_after_ending(t0 + 2s));
  // Once the first has aged out, one more is reloaded.
  EXPECT_TRUE(bunched.reload_after_ending(t0 + PageEndings::kWithin + 1s));
}

// A click counts as the user's only when a link was activated and a nonzero mouse button is
// reported.
TEST(WebPolicy, OnlyARealClickOnALinkCountsAsTheUsers) {
  struct Case {
    bool link_activated;
    long mouse_button;
    bool expected;
  };
  const Case cases[] = {
      {true, 1, true},    // left button (either shell)
      {true, 2, true},    // GTK's middle button, macOS's right-button mask
      {true, 4, true},    // macOS's middle-button mask
      {true, 0, false},   // a script's a.click(), even inside a real click's handler
      {false, 1, false},  // a real click that ran a script which navigated
      {false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.link_activated) + " " + std::to_string(c.mouse_button));
    EXPECT_EQ(is_real_link_click(c.link_activated, c.mouse_button), c.expected);
  }
}

}  // namespace
}  // namespace chatbloomed::app
