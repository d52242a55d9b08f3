/*
 * Holds either a value or an error, and the caller asks ok() before reading either side. The
 * general form keeps both in one variant; the void form keeps a flag beside the error.
 */
#pragma once

#include <utility>
#include <variant>

// A small std::expected-shaped result: a value, or the subsystem's error.
template<typename T, typename E>
class Result {
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    static Result failure(E error)
    {
        return Result(std::in_place_index<1>, std::move(error));
    }

    bool ok() const
    {
        return m_data.index() == 0;
    }
    explicit operator bool() const
    {
        return ok();
    }
    // Throws std::bad_variant_access when the result is a failure.
    const T &value() const &
    {
        return std::get<0>(m_data);
    }
    T &&value() &&
    {
        return std::get<0>(std::move(m_data));
    }
    const E &error() const
    {
        return std::get<1>(m_data);
    }

private:
    // Picks the side by index, not by type, so a value and an error of the same type still stay
    // apart.
    template<std::size_t I, typename V>
    Result(std::in_place_index_t<I> index, V &&v)
        : m_data(index, std::forward<V>(v))
    {
    }
    std::variant<T, E> m_data;
};

// The value-less form: success or the error.
template<typename E>
class Result<void, E> {
public:
    Result() = default;
    static Result failure(E error)
    {
        Result r;
        r.m_error = std::move(error);
        r.m_failed = true;
        return r;
    }
    bool ok() const
    {
        return !m_failed;
    }
    explicit operator bool() const
    {
        return ok();
    }
    const E &error() const
    {
        return m_error;
    }

private:
    // Needs a default-constructible E, which is also what error() returns after a success.
    E m_error {};
    bool m_failed = false;
};
