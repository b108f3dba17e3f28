/*
 * Picks the command from the first argument and maps its outcome to an exit status: 0 for success,
 * 1 for failure. A failure also goes to the sink as a JSON object with an error field, so the
 * caller reads results and errors from the same stream.
 */
#include "veskmail/cmd/vesk-print/program.h"

namespace vesk::print {
namespace {

// Returns 1 even when the sentence can't be encoded and no line is written, so callers can return
// its result directly.
int fail(base::LineSink &out, const std::string &sentence) {
    if (auto line = base::encodeLine(base::Json{{"error", sentence}}))
        out.writeLine(*line);
    return 1;
}

}  // namespace

int runProgram(const std::vector<std::string> &args, std::string (*readInput)(), base::LineSink &out,
               const runSettings &settings) {
    if (args.empty())
        return fail(out, "usage: vesk-print discover|info <uri>|print");
    const std::string &command = args[0];
    if (command == "discover") {
        if (auto browsed = discover(out, settings.browse); !browsed)
            return fail(out, browsed.error().message());
        return 0;
    }
    if (command == "info") {
        if (args.size() < 2)
            return fail(out, "info needs a printer address");
        auto details = printerInfo(args[1], settings.print.limits);
        if (!details)
            return fail(out, friendly(details.error()));
        if (auto line = base::encodeLine(*details))
            out.writeLine(*line);
        return 0;
    }
    if (command == "print") {
        // Input is read in this branch alone; discover and info don't wait for standard input to
        // end.
        auto request = decodePrintRequest(readInput());
        if (!request)
            return fail(out, "bad request: " + request.error().message());
        auto done = printJob(*request, out, settings.print);
        if (!done)
            return fail(out, friendly(done.error()));
        return 0;
    }
    return fail(out, "unknown command " + command);
}

}  // namespace vesk::print
