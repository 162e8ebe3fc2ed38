// The --self-test's verdict: what the page's checks and the window's
// geometry must be, and what is said when they are not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/self_test.h"

namespace chatbloomed::app {
namespace {

// A 552×828 window (with a 28 px title bar) centred in a 1440×875 work area
// that starts below a 25 px menu bar.
WindowGeometry centred() {
  return {552, 828, {444, 34, 552, 856}, {0, 25, 1440, 875}};
}

const char kGood[] =
    R"({"href":"app://localhost/index.html","innerSize":[552,828],"bridgeFrozen":true,"invokeType":"function",)"
    R"("checkPermissions":{"resolved":{"hasAccess":false,"reason":"not_found"}},)"
    R"("unknownCommand":{"rejected":"Command nope not found"}})";

std::string with(std::string outcome, const std::string& from, const std::string& to) {
  return outcome.replace(outcome.find(from), from.size(), to);
}

// With a history, access must be granted and the newest year's review must
// hold what the demo history always has.
TEST(SelfTest, WithAHistoryTheNewestYearIsReviewed) {
  const std::string granted =
      with(kGood, R"("hasAccess":false,"reason":"not_found")", R"("hasAccess":true,"reason":"ok")");
  const std::string reviewed = with(
      granted, R"(not found"}})",
      R"(not found"},"analysis":{"resolved":{"year":2025,"totalMessages":4000,"topContacts":5,"topWords":10,"topEmojis":3}}})");
  EXPECT_EQ(self_test_failures(reviewed, centred(), true), std::vector<std::string>{});
  EXPECT_EQ(self_test_failures(with(reviewed, R"("topEmojis":3)", R"("topEmojis":0)"), centred(), true).size(), 1u);
  EXPECT_EQ(
      self_test_failures(kGood, centred(), true),
      (std::vector<std::string>{
          R"(check_permissions answered {"resolved":{"hasAccess":false,"reason":"not_found"}}, expected {"resolved":{"hasAccess":true,"reason":"ok"}})",
          "the newest year's review answered null, expected messages, top contacts, words and emojis"}));
}

TEST(SelfTest, PassesWhenPageAndWindowAreAsLaunched) {
  EXPECT_EQ(self_test_failures(kGood, centred(), false), std::vector<std::string>{});
  // Half a pixel off either way is still centred: odd sizes cannot do better.
  WindowGeometry odd = centred();
  odd.frame.x += 1;
  odd.frame.width -= 1;
  EXPECT_EQ(self_test_failures(kGood, odd, false), std::vector<std::string>{});
}

TEST(SelfTest, NamesEachPageCheckThatFailed) {
  const std::pair<std::string, std::string> cases[] = {
      {with(kGood, R"("href":"app://localhost/index.html")", R"("href":"about:blank")"),
       R"(the window shows "about:blank", not the app's page app://localhost/index.html)"},
      {with(kGood, "[552,828]", "[800,600]"), "the page sees a viewport of [800,600], expected [552,828]"},
      {with(kGood, R"("invokeType":"function")", R"("invokeType":"missing")"),
       R"(__CHATBLOOMED__.invoke is "missing", not a function)"},
      {with(kGood, R"("bridgeFrozen":true)", R"("bridgeFrozen":false)"),
       "__CHATBLOOMED__ is not a frozen object in a fixed property of the page"},
      {with(kGood, R"("hasAccess":false,"reason":"not_found")", R"("hasAccess":true,"reason":"ok")"),
       R"(check_permissions answered {"resolved":{"hasAccess":true,"reason":"ok"}}, )"
       R"(expected {"resolved":{"hasAccess":false,"reason":"not_found"}})"},
      // The same keys in another order are another answer.
      {with(kGood, R"("hasAccess":false,"reason":"not_found")", R"("reason":"not_found","hasAccess":false)"),
       R"(check_permissions answered {"resolved":{"reason":"not_found","hasAccess":false}}, )"
       R"(expected {"resolved":{"hasAccess":false,"reason":"not_found"}})"},
      {with(kGood, R"({"rejected":"Command nope not found"})", R"({"resolved":null})"),
       R"(the unknown command nope answered {"resolved":null}, expected {"rejected":"Command nope not found"})"},
      {with(kGood, R"({"rejected":"Command nope not found"})", R"({"threw":"TypeError: no bridge"})"),
       R"(the unknown command nope answered {"threw":"TypeError: no bridge"}, )"
       R"(expected {"rejected":"Command nope not found"})"},
  };
  for (const auto& [outcome, failure] : cases) {
    SCOPED_TRACE(outcome);
    EXPECT_EQ(self_test_failures(outcome, centred(), false), std::vector<std::string>{failure});
  }
}

TEST(SelfTest, AnOutcomeThatIsNotAnObjectFailsWithTheWindowChecksStillMade) {
  WindowGeometry small = centred();
  small.content_width = 800;
  for (const char* outcome : {"", "[]", "{", "null"}) {
    SCOPED_TRACE(outcome);
    EXPECT_EQ(self_test_failures(outcome, small, false),
              (std::vector<std::string>{"the window's inner size is 800×828, expected 552×828",
                                        std::string("the page's checks gave no usable outcome: ") + outcome}));
  }
}

TEST(SelfTest, TheWindowMustBeCentredInTheUsableArea) {
  WindowGeometry geometry = centred();
  // Centred on the whole 1440×900 screen instead, menu bar included.
  geometry.frame.y = 22;
  EXPECT_EQ(self_test_failures(kGood, geometry, false),
            std::vector<std::string>{"the window (552×856 at 444,22) is not centred on its screen (1440×875 at 0,25)"});
  geometry = centred();
  geometry.frame.x = 446;
  EXPECT_EQ(self_test_failures(kGood, geometry, false).size(), 1u);
}

}  // namespace
}  // namespace chatbloomed::app
