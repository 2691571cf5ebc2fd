#pragma once
// A value or the description of why there is none. Failures travel between modules as values.

#include <optional>
#include <string>
#include <utility>

namespace zanfo {

template <class T> class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    static Result failure(std::string description)
    {
        Result r;
        r.error_ = std::move(description);
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const std::string& error() const { return error_; }

private:
    Result() = default;
    std::optional<T> value_;
    std::string error_;
};

}  // namespace zanfo
