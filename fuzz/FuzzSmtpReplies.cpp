// libFuzzer target for the SMTP server's reply lines as a transfer reads them: the input is cut
// into the pieces the transfer is handed one at a time (each a length byte and its bytes).
#include "FuzzSupport.h"
#include "events/email/SmtpTransfer.h"

#include <cstddef>
#include <cstdint>

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EnsureApplication();
    fuzz::Input input(data, size);
    events::SmtpTransfer::SmtpReplies replies;
    while (!input.AtEnd())
        replies.Take(input.Piece());
    if (!replies.Refusal().isEmpty() && replies.Refusal().first().left(3).toInt() < 400)
        __builtin_trap();  // a refusal is a reply coded 400 or above
    (void)replies.RefusalText();
    return 0;
}
