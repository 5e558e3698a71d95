// Small value types every layer shares: bytes, an error value and a result
// that holds either a value or an error. Failures are values here, never
// exceptions; exceptions are kept for misuse.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pellam {

using Bytes = std::vector<std::uint8_t>;

struct Error {
    std::string domain;
    long code = 0;
    std::string description;

    bool operator==(const Error&) const = default;
};

// E is the error type: Error, or a richer error of a layer that needs one.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(E error) : v_(std::move(error)) {}  // NOLINT
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const E& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
  public:
    Result() = default;
    Result(E error) : error_(std::move(error)), ok_(false) {}  // NOLINT
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const E& error() const { return error_; }

  private:
    E error_;
    bool ok_ = true;
};

}  // namespace pellam

// The early return every step of a chain of fallible steps would otherwise
// write by hand. Inside a function that returns a Result with the same error
// type:
//   PELLAM_TRY(step());                      // a Result<void> or any Result
//   PELLAM_TRY_ASSIGN(auto rows, load());    // a Result<T>: rows is the T
// a failed step returns its error from the enclosing function at once.
#define PELLAM_TRY_CONCAT_INNER(a, b) a##b
#define PELLAM_TRY_CONCAT(a, b) PELLAM_TRY_CONCAT_INNER(a, b)
#define PELLAM_TRY(expr)                                                 \
    do {                                                                 \
        auto&& pellam_try_result_ = (expr);                              \
        if (!pellam_try_result_.ok()) return pellam_try_result_.error(); \
    } while (false)
#define PELLAM_TRY_ASSIGN(lhs, expr)                             \
    auto PELLAM_TRY_CONCAT(pellam_try_, __LINE__) = (expr);      \
    if (!PELLAM_TRY_CONCAT(pellam_try_, __LINE__).ok())          \
        return PELLAM_TRY_CONCAT(pellam_try_, __LINE__).error(); \
    lhs = std::move(PELLAM_TRY_CONCAT(pellam_try_, __LINE__)).value()
