// Result<T>: a value or the one error text that explains why there is none.
// Expected failures (a missing file, a query SQLite refuses) travel as values;
// nothing in the core library throws them. A Result can't be dropped
// unread: the compiler warns when one is discarded.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace chatbloomed::base {

// An error text on its way into a Result of whatever type the function
// returns: `return base::failure("...");`.
struct Failure {
  std::string error;
};
[[nodiscard]] inline Failure failure(std::string error) {
  return Failure{std::move(error)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failed) : m_state(std::in_place_index<1>, std::move(failed.error)) {}

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok()
  T& value() { return std::get<0>(m_state); }
  const T& value() const { return std::get<0>(m_state); }
  // REQUIRES: !ok()
  const std::string& error() const { return std::get<1>(m_state); }

 private:
  std::variant<T, std::string> m_state;
};

}  // namespace chatbloomed::base
