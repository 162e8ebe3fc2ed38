/*
 * Holds the window self-test. A start script run in the page calls the bridge for
 * check_permissions and for an unknown command. When access is granted, it also calls list_years
 * and then the newest year's analysis. It then stores the whole outcome as JSON text in a page
 * global, which the poll script reads back. self_test_failures compares that text and the window's
 * measured geometry with the expected window size, centring, start address and replies, collecting
 * one message per mismatch. report_self_test prints those messages and turns them into the exit
 * status.
 */
#include "app/self_test.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/web_policy.h"

namespace chatbloomed::app {

// The outcome goes into a global of the page: the checks answer through
// promises, and not every platform's "run a script" waits for one.
const char kSelfTestStartScript[] = R"js((() => {
  'use strict';
  const settle = (call) => {
    try {
      return Promise.resolve(call()).then(
        (value) => ({ resolved: value === undefined ? null : value }),
        (error) => ({ rejected: String(error) }));
    } catch (error) {
      return Promise.resolve({ threw: String(error) });
    }
  };
  const bridge = window.__CHATBLOOMED__;
  const slot = Object.getOwnPropertyDescriptor(window, '__CHATBLOOMED__');
  const outcome = {
    href: location.href,
    innerSize: [innerWidth, innerHeight],
    bridgeFrozen: typeof bridge === 'object' && bridge !== null && Object.isFrozen(bridge) &&
      slot !== undefined && !slot.writable && !slot.configurable,
    invokeType: bridge ? typeof bridge.invoke : 'missing',
  };
  // With a history, the newest year's review too: the whole analysis, read
  // through the system's SQLite and lower-cased through its ICU.
  const review = (permissions) => {
    if (!(permissions.resolved && permissions.resolved.hasAccess === true)) return Promise.resolve(null);
    return settle(() => bridge.invoke('list_years')).then((years) => {
      const newest = years.resolved && years.resolved[0];
      if (!newest) return { years };
      return settle(() => bridge.invoke('analyze_messages', { year: newest.year })).then((record) => {
        const r = record.resolved;
        if (!r) return record;
        return { resolved: { year: r.year, totalMessages: r.totalMessages, topContacts: (r.topContacts || []).length,
                             topWords: (r.topWords || []).length, topEmojis: (r.topEmojis || []).length } };
      });
    });
  };
  Promise.all([settle(() => bridge.invoke('check_permissions')), settle(() => bridge.invoke('nope'))])
    .then(([permissions, unknown]) => review(permissions).then((analysis) => {
      outcome.checkPermissions = permissions;
      outcome.unknownCommand = unknown;
      outcome.analysis = analysis;
      window.__CHATBLOOMED_SELF_TEST__ = JSON.stringify(outcome);
    }));
  return 'started';
})())js";

// Gives the empty string until the start script's promises have all settled, so a shell can poll
// until the text is non-empty.
const char kSelfTestPollScript[] =
    "typeof window.__CHATBLOOMED_SELF_TEST__ === 'string' ? window.__CHATBLOOMED_SELF_TEST__ : ''";

namespace {

// Keys stay in the order the page wrote them, so a reply is shown as sent.
using Json = nlohmann::ordered_json;

std::string shown(const Json& value) {
  // Invalid UTF-8 in a string is replaced rather than thrown on, so even a malformed reply can be
  // quoted in a failure message.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Twice the distance between the centres of `inner` and `outer` along one
// axis: within one pixel is at most 2.
int off_centre(int inner_start, int inner_size, int outer_start, int outer_size) {
  // For example, a 100-wide frame at 11 on a 120-wide screen at 0 gives |22 + 100 - 120| = 2,
  // which is within one pixel. The same frame at 12 gives 4, which fails.
  return std::abs(2 * (inner_start - outer_start) + inner_size - outer_size);
}

std::string rect_text(const ScreenRect& r) {
  return std::to_string(r.width) + "×" + std::to_string(r.height) + " at " + std::to_string(r.x) + "," +
         std::to_string(r.y);
}

void check_reply(std::vector<std::string>& failures, const Json& outcome, const char* key, const char* what,
                 const Json& expected) {
  auto it = outcome.find(key);
  // A missing key reads as null, so an absent reply never equals an expected object and is
  // reported as "answered null".
  Json got = it == outcome.end() ? Json() : *it;
  if (got != expected)
    failures.push_back(std::string(what) + " answered " + shown(got) + ", expected " + shown(expected));
}

}  // namespace

std::vector<std::string> self_test_failures(std::string_view page_outcome, const WindowGeometry& geometry,
                                            bool with_history) {
  std::vector<std::string> failures;
  // A default-constructed WindowConfig supplies the size the window is meant to open with, for
  // both the native and the viewport checks.
  const WindowConfig expected_window;
  if (geometry.content_width != expected_window.width || geometry.content_height != expected_window.height) {
    failures.push_back("the window's inner size is " + std::to_string(geometry.content_width) + "×" +
                       std::to_string(geometry.content_height) + ", expected " + std::to_string(expected_window.width) +
                       "×" + std::to_string(expected_window.height));
  }
  const ScreenRect& frame = geometry.frame;
  const ScreenRect& screen = geometry.screen;
  if (off_centre(frame.x, frame.width, screen.x, screen.width) > 2 ||
      off_centre(frame.y, frame.height, screen.y, screen.height) > 2) {
    failures.push_back("the window (" + rect_text(frame) + ") is not centred on its screen (" + rect_text(screen) +
                       ")");
  }

  // Parsing without exceptions turns bad text into a discarded value, which is not an object. The
  // test then reports the raw text and skips every page check.
  Json outcome = Json::parse(page_outcome, nullptr, /*allow_exceptions=*/false);
  if (!outcome.is_object()) {
    failures.push_back("the page's checks gave no usable outcome: " + std::string(page_outcome));
    return failures;
  }
  // contains is checked first so that a missing key reads as null instead of being inserted into
  // outcome by operator[].
  auto field = [&](const char* key) { return outcome.contains(key) ? outcome[key] : Json(); };
  if (field("href") != kStartAddress) {
    failures.push_back("the window shows " + shown(field("href")) + ", not the app's page " + kStartAddress);
  }
  if (field("innerSize") != Json::array({expected_window.width, expected_window.height})) {
    failures.push_back("the page sees a viewport of " + shown(field("innerSize")) + ", expected [" +
                       std::to_string(expected_window.width) + "," + std::to_string(expected_window.height) + "]");
  }
  if (field("invokeType") != "function") {
    failures.push_back("__CHATBLOOMED__.invoke is " + shown(field("invokeType")) + ", not a function");
  }
  if (field("bridgeFrozen") != true) {
    failures.push_back("__CHATBLOOMED__ is not a frozen object in a fixed property of the page");
  }
  // Without a Messages history, access must be reported as not_found. With one, it must be ok, and
  // the analysis must come back too.
  if (!with_history) {
    check_reply(failures, outcome, "checkPermissions", "check_permissions",
                Json{{"resolved", Json{{"hasAccess", false}, {"reason", "not_found"}}}});
  } else {
    check_reply(failures, outcome, "checkPermissions", "check_permissions",
                Json{{"resolved", Json{{"hasAccess", true}, {"reason", "ok"}}}});
    const Json analysis = field("analysis");
    const Json review = analysis.is_object() && analysis.contains("resolved") ? analysis["resolved"] : Json();
    auto positive = [&](const char* key) {
      // A count must be a JSON integer above zero: a fractional number, a string or a missing
      // field all fail.
      return review.is_object() && review.contains(key) && review[key].is_number_integer() && review[key] > 0;
    };
    if (!(positive("totalMessages") && positive("topContacts") && positive("topWords") && positive("topEmojis"))) {
      failures.push_back("the newest year's review answered " + shown(analysis) +
                         ", expected messages, top contacts, words and emojis");
    }
  }
  // The unknown-command reply is checked in both modes; its text must match the dispatcher's
  // rejection exactly.
  check_reply(failures, outcome, "unknownCommand", "the unknown command nope",
              Json{{"rejected", "Command nope not found"}});
  return failures;
}

int report_self_test(const std::vector<std::string>& failures) {
  if (failures.empty()) {
    std::fputs("self-test passed\n", stderr);
    return EXIT_SUCCESS;
  }
  std::fputs("self-test failed:\n", stderr);
  for (const std::string& failure : failures) std::fprintf(stderr, "  %s\n", failure.c_str());
  // The list is flushed before the caller exits with the failure status, so it is not lost if the
  // process ends without flushing stderr.
  std::fflush(stderr);
  return EXIT_FAILURE;
}

}  // namespace chatbloomed::app
