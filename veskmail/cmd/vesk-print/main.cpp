/*
 * Hands one vesk-print command line, without the program name, to runProgram, with descriptor 1 as
 * the line sink, and exits with the status it returns.
 */
#include <curl/curl.h>

#include "veskmail/base/fd_io.h"
#include "veskmail/cmd/vesk-print/program.h"

namespace {

std::string readStandardInput() {
    std::string text;
    (void)vesk::base::readAll(0, text);
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    vesk::base::FdLineSink out(1);
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = vesk::print::runProgram(args, readStandardInput, out);
    out.close();
    return status;
}
