/*
 * Sends HTTP requests and gathers the answers in one of two ways: a body read whole up to a byte
 * limit, or a stream whose 200 pieces go to an SSE reader while the body of another status is
 * collected. Both ways end a transfer early by returning false from the piece callback, and must
 * then tell their own stop from a real transport failure. A caller looks at the status first, then
 * at the error and body.
 */
#include "veskmail/cmd/vesk-ai/exchange.h"

namespace vesk::ai {

http::Client clientFor(std::chrono::milliseconds limit) {
    http::Limits limits;
    limits.timeout = limit;
    return http::Client(limits);
}

base::Result<http::Response> readUpTo(const http::Client &client, const base::Context &context,
                                      http::Request request, std::size_t limit) {
    std::string body;
    bool full = false;
    long status = 0;
    auto response = client.stream(context, std::move(request), [&](const http::Response &head, std::string_view piece) {
        status = head.status;
        // The subtraction cannot wrap, as each append is cut so that body never passes limit. With
        // limit 10 and 8 bytes held, a 5-byte piece adds 2 and ends the read.
        body.append(piece.substr(0, limit - body.size()));
        full = body.size() >= limit;
        return !full;
    });
    // Stopping from the callback can itself come back as a failure, so a failure counts only when
    // the limit was not reached.
    if (!response && !full)
        return response;
    http::Response whole = response ? std::move(*response) : http::Response{};
    // After such a stop there is no response to take the status from; the callback's copy stands
    // in.
    if (!response)
        whole.status = status;
    whole.body = std::move(body);
    return whole;
}

Streamed streamTo(const http::Client &client, const base::Context &context, http::Request request,
                  SseReader &reader) {
    Streamed streamed;
    bool errorBodyFull = false;
    const auto response =
        client.stream(context, std::move(request), [&](const http::Response &head, std::string_view piece) {
            streamed.status = head.status;
            if (head.status == 200)
                return reader.feed(piece);
            streamed.body.append(piece.substr(0, kErrorBodyLimit - streamed.body.size()));
            errorBodyFull = streamed.body.size() >= kErrorBodyLimit;
            return !errorBodyFull;
        });
    if (response)
        streamed.status = response->status;
    if (streamed.status == 0) {
        streamed.error = response.error();
        return streamed;
    }
    if (streamed.status != 200)
        return streamed;
    if (!response && !reader.ended())
        streamed.error = response.error();
    // finish runs even after a transport error, but that earlier error is kept over its own.
    if (auto finished = reader.finish(); !finished && !streamed.error)
        streamed.error = finished.error();
    return streamed;
}

Streamed exchange(const http::Client &client, const base::Context &context, http::Request request,
                  SseReader *reader) {
    if (reader)
        return streamTo(client, context, std::move(request), *reader);
    Streamed read;
    auto response = readUpTo(client, context, std::move(request), kOneShotBodyLimit);
    if (!response) {
        read.error = response.error();
        return read;
    }
    read.status = response->status;
    read.body = std::move(response->body);
    // A refusal was read under the larger one-shot limit, so it is cut here to the size streamTo
    // allows.
    if (read.status != 200 && read.body.size() > kErrorBodyLimit)
        read.body.resize(kErrorBodyLimit);
    return read;
}

}  // namespace vesk::ai
