#pragma once
// The info and print commands: one printer's capabilities and state, and one
// document sent and followed to its end.

#include <chrono>
#include <string>

#include "veskmail/base/json.h"
#include "veskmail/base/line_sink.h"
#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-print/transport.h"

namespace vesk::print {

struct printRequest {
    std::string uri;
    std::string file;
    std::string format;
    int copies = 0;
    std::string sides;
    bool color = false;
    std::string media;
    std::string pages;
    std::string name;
    std::string user;
};

// The JSON reader's error text on a failure.
base::Result<printRequest> decodePrintRequest(const std::string &text);

// The timing of a print's polling; shortened only by tests.
struct pollTiming {
    std::chrono::milliseconds window{180000};
    std::chrono::milliseconds interval{2000};
    transportLimits limits;
};

// The encoded requests, exactly as sent.
std::string printJobMessage(const printRequest &request);
std::string jobAttributesMessage(const std::string &uri, std::int32_t job, const std::string &user);
std::string printerAttributesMessage(const std::string &uri);

// The printerDetails record.
base::Result<base::Json> printerInfo(const std::string &address, const transportLimits &limits = {});
// The details of a decoded reply, without the exchange.
base::Json printerDetails(const std::string &address, const response &reply);

// Writes the state lines; the error is the job's failure.
base::Result<void> printJob(const printRequest &request, base::LineSink &out, const pollTiming &timing = {});

// The sentence a person sees for a failure.
std::string friendly(const base::Error &error);

}  // namespace vesk::print
