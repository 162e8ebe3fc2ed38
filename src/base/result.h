// Result<T>: a value or the one error text that explains why there is none.
// Expected failures (a missing file, a query SQLite refuses) travel as values;
// nothing in the core library throws them.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace chatbloomed::base {

template <class T>
class Result {
 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  static Result failure(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok()
  T& value() { return std::get<0>(m_state); }
  const T& value() const { return std::get<0>(m_state); }
  // REQUIRES: !ok()
  const std::string& error() const { return std::get<1>(m_state); }

 private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> tag, V&& v) : m_state(tag, std::forward<V>(v)) {}
  std::variant<T, std::string> m_state;
};

}  // namespace chatbloomed::base
