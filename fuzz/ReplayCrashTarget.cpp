// A target for the replay's own test: an input that begins with "crash" ends the process as a
// reader that crashes would (abort), any other input is taken as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 5 && std::memcmp(data, "crash", 5) == 0)
        std::abort();
    return 0;
}
