// The page bridge both window shells share: which sender may call, and that
// fast commands answer at once while the analysis answers later through the
// main thread, each call exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/page_bridge.h"
#include "support/fixture_store.h"

namespace chatbloomed::app {
namespace {

constexpr char kPage[] = "app://localhost/index.html";

// The token this bridge's page script carries.
std::string token_of(const PageBridge& bridge) {
  return bridge.page_script(kBridgeTokenPlaceholder);
}

TEST(PageBridge, OnlyTheAppsOwnTopFrameMayCall) {
  struct Case {
    const char* name;
    MessageSender sender;
    bool ours;
  };
  const Case cases[] = {
      {"our page, frame unknown", {kPage, std::nullopt, true}, true},
      {"our page, its top frame", {kPage, kPage, true}, true},
      {"our page, after a fragment", {"app://localhost/index.html#deck", kPage, true}, true},
      {"a sub-frame of our page", {kPage, kPage, false}, false},
      {"a foreign frame in our page", {kPage, "https://example.com/", true}, false},
      {"a foreign page", {"https://example.com/", std::nullopt, true}, false},
      {"a foreign page posing as ours", {"https://example.com/", kPage, true}, false},
      {"a look-alike host", {"app://localhost.evil/index.html", std::nullopt, true}, false},
      {"nothing shown", {"", std::nullopt, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_our_page(c.sender), c.ours);
  }
}

// A stand-in for the window's main thread: jobs posted from the worker wait
// here until the test runs them.
class MainThread {
 public:
  PageBridge::PostToMain poster() {
    return [this](std::function<void()> job) {
      std::lock_guard lock(m_mutex);
      m_jobs.push_back(std::move(job));
      m_posted.notify_all();
    };
  }

  // Waits for the next job and runs it on the calling thread.
  bool run_next() {
    std::function<void()> job;
    {
      std::unique_lock lock(m_mutex);
      if (!m_posted.wait_for(lock, std::chrono::seconds(30), [&] { return !m_jobs.empty(); })) return false;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    job();
    return true;
  }

  std::size_t waiting() {
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_posted;
  std::deque<std::function<void()>> m_jobs;
};

struct Answered {
  std::thread::id thread;
  BridgeAnswer answer;
};

TEST(PageBridge, RefusesAForeignSenderAndAnswersFastCommandsAtOnce) {
  fixture::TempHome home;
  MainThread main;
  PageBridge bridge(main.poster());
  std::vector<Answered> answers;
  auto record = [&](const BridgeAnswer& answer) { answers.push_back({std::this_thread::get_id(), answer}); };

  const std::string token = token_of(bridge);
  // The analysis would be slow; from a foreign page it never starts.
  bridge.receive({"https://example.com/", std::nullopt, true},
                 token + R"({"cmd":"analyze_messages","args":{"year":2025}})", record);
  bridge.receive({kPage, std::nullopt, true}, token + R"({"cmd":"nope"})", record);
  bridge.receive({kPage, std::nullopt, true}, token + R"({"cmd":"analyze_messages","args":{"year":"2025"}})", record);

  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[0].answer.refused);
  EXPECT_EQ(answers[0].answer.text, "the command bridge only answers the app's own page");
  EXPECT_FALSE(answers[1].answer.refused);
  EXPECT_EQ(answers[1].answer.text, R"([false,"Command nope not found"])");
  // A refused argument is answered at once too: no work starts for it.
  EXPECT_EQ(answers[2].answer.text, R"([false,"invalid args `year` for command `analyze_messages`: )"
                                    R"(invalid type: string \"2025\", expected a 32-bit integer"])");
  for (const Answered& answered : answers) EXPECT_EQ(answered.thread, std::this_thread::get_id());
  EXPECT_EQ(main.waiting(), 0u);
}

TEST(PageBridge, AnswersTheAnalysisLaterOnTheMainThreadInArrivalOrder) {
  fixture::TempHome home;  // no Messages store: each analysis fails at once
  MainThread main;
  PageBridge bridge(main.poster());
  std::vector<std::string> answers;
  for (int year : {2024, 2025}) {
    bridge.receive({kPage, kPage, true},
                   token_of(bridge) + R"({"cmd":"analyze_messages","args":{"year":)" + std::to_string(year) + "}}",
                   [&, year](const BridgeAnswer& answer) {
                     EXPECT_FALSE(answer.refused);
                     answers.push_back(std::to_string(year) + " " + answer.text);
                   });
  }
  EXPECT_TRUE(answers.empty());

  ASSERT_TRUE(main.run_next());
  ASSERT_TRUE(main.run_next());
  std::string failure =
      R"([false,"Failed to open database: unable to open database file: )" + home.messages_db().string() + R"("])";
  EXPECT_EQ(answers, (std::vector<std::string>{"2024 " + failure, "2025 " + failure}));
}

TEST(PageBridge, OnlyMessagesCarryingTheTokenOfItsScriptAreAnswered) {
  // WebKitGTK does not say which frame posted; the token, given to the top
  // frame's script alone, does.
  fixture::TempHome home;
  MainThread main;
  PageBridge bridge(main.poster());
  PageBridge other(main.poster());
  const std::string token = token_of(bridge);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token, token_of(other));
  EXPECT_EQ(bridge.page_script(std::string("a '") + kBridgeTokenPlaceholder + "' b " + kBridgeTokenPlaceholder),
            "a '" + token + "' b " + token);

  std::string wrong_last = token;
  wrong_last.back() = wrong_last.back() == '0' ? '1' : '0';
  const std::string call = R"({"cmd":"open_imessage","args":{"phoneOrEmail":"from a frame"}})";
  const std::string refused[] = {
      call,
      token_of(other) + call,
      wrong_last + call,
      token.substr(0, 31) + call,
      " " + token + call,
      kBridgeTokenPlaceholder + call,
      "",
      token.substr(0, 16),
  };
  for (const std::string& message : refused) {
    SCOPED_TRACE(message);
    std::vector<BridgeAnswer> answers;
    bridge.receive({kPage, std::nullopt, true}, message,
                   [&](const BridgeAnswer& answer) { answers.push_back(answer); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].refused);
    EXPECT_EQ(answers[0].text, kBridgeRefusal);
  }
  // The right token alone gets through (an unknown name: nothing is started).
  std::vector<BridgeAnswer> answers;
  bridge.receive({kPage, std::nullopt, true}, token + R"({"cmd":"nope"})",
                 [&](const BridgeAnswer& answer) { answers.push_back(answer); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].refused);
  EXPECT_EQ(answers[0].text, R"([false,"Command nope not found"])");
  EXPECT_EQ(main.waiting(), 0u);
}

}  // namespace
}  // namespace chatbloomed::app
