#include "veskmail/cmd/vesk-ai/out.h"

namespace vesk::ai {

void out(const Reply &reply, base::LineSink &sink) {
    // Only numbers JSON cannot hold fail to encode, and a reply's numbers
    // come from decoded JSON, so a failure here has nothing to write.
    if (const auto line = base::encodeLine(encodeReply(reply)))
        (void)sink.writeLine(*line);
}

ReplyOut outTo(base::LineSink &sink) {
    return [&sink](const Reply &reply) { out(reply, sink); };
}

}  // namespace vesk::ai
