#pragma once
// Errors as values. An Error carries its full text (what a person or a log
// sees), a kind that the error-text rules and retry logic test for, and the
// error it wraps, so "is or wraps a failed DNS lookup" is a walk down the chain.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vesk::base {

enum class ErrorKind {
    Other,
    User,      // the text is already the finished sentence for the person
    Dns,       // a host-name lookup failed; dnsName() holds the name
    Refused,   // a server said no; refusedReply() holds its reply
    Timeout,   // a deadline passed; the text ends "i/o timeout" or "context deadline exceeded"
    Tls,       // handshake or certificate failure
    Canceled,  // the work was canceled ("context canceled")
    Network,   // a connection could not be made, or broke off
};

class Error {
public:
    Error() = default;
    Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    static Error user(std::string sentence) { return {ErrorKind::User, std::move(sentence)}; }
    static Error other(std::string message) { return {ErrorKind::Other, std::move(message)}; }
    static Error timeout(std::string message) { return {ErrorKind::Timeout, std::move(message)}; }
    static Error tls(std::string message) { return {ErrorKind::Tls, std::move(message)}; }
    static Error canceled(std::string message) { return {ErrorKind::Canceled, std::move(message)}; }
    static Error network(std::string message) { return {ErrorKind::Network, std::move(message)}; }
    // message defaults to the text "lookup <name>: <detail>" of the resolver.
    static Error dns(std::string name, std::string message) {
        Error e(ErrorKind::Dns, std::move(message));
        e.detail_ = std::move(name);
        return e;
    }
    // A server's refusal; its text is the reply itself unless given.
    static Error refused(std::string reply, std::optional<std::string> message = std::nullopt) {
        Error e(ErrorKind::Refused, message ? std::move(*message) : reply);
        e.detail_ = std::move(reply);
        return e;
    }

    // A new error of kind Other whose text is "<prefix>: <this text>" and
    // which wraps this one, the way context is added on the way up.
    Error wrap(const std::string &prefix) const {
        Error e(ErrorKind::Other, prefix + ": " + message_);
        e.cause_ = std::make_shared<const Error>(*this);
        return e;
    }
    // Same, with a kind and a complete text of the caller's choosing.
    Error wrapAs(ErrorKind kind, std::string message) const {
        Error e(kind, std::move(message));
        e.cause_ = std::make_shared<const Error>(*this);
        return e;
    }

    ErrorKind kind() const { return kind_; }
    const std::string &message() const { return message_; }
    const Error *cause() const { return cause_.get(); }

    // The first error of this kind in the chain, this one included.
    const Error *find(ErrorKind kind) const {
        for (const Error *e = this; e; e = e->cause())
            if (e->kind_ == kind)
                return e;
        return nullptr;
    }
    bool is(ErrorKind kind) const { return find(kind) != nullptr; }

    // The looked-up name of a Dns error, the reply of a Refused one.
    const std::string &dnsName() const { return detail_; }
    const std::string &refusedReply() const { return detail_; }

private:
    ErrorKind kind_ = ErrorKind::Other;
    std::string message_;
    std::string detail_;
    std::shared_ptr<const Error> cause_;
};

// A value or an Error, in the shape of std::expected.
template <typename T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(v_); }
    const T &value() const & { return std::get<0>(v_); }
    T &&value() && { return std::get<0>(std::move(v_)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    template <typename U>
    T value_or(U &&fallback) const & { return ok() ? value() : T(std::forward<U>(fallback)); }

    const Error &error() const & { return std::get<1>(v_); }
    Error &&error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const Error &error() const & { return *error_; }
    Error &&error() && { return std::move(*error_); }

private:
    std::optional<Error> error_;
};

}  // namespace vesk::base
