#pragma once

// A value or an error. Used across the backend boundary and wherever a
// failure must be reported rather than thrown.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace shell {

// An owned, type-erased error: what went wrong, as text. One that `stops`
// is the whole text the program ends with, carried to the start-up
// sequence unchanged; one `shown` needs telling the user no more.
struct Error {
  std::string message;
  bool stops = false;
  // The user has been told of it already (a dialog of its own).
  bool shown = false;
};

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

inline Failure<Error> fail_with(std::string message) {
  return {Error{std::move(message)}};
}

// A failure that ends the program with exactly `message`.
inline Failure<Error> stop_with(std::string message) {
  return {Error{std::move(message), true}};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  // By reference: a by-value parameter would cost a second move of the value.
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Failure<F> failure) : v_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Failure<F> failure) : error_(std::move(failure.error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool ok_ = true;
};

}  // namespace shell
