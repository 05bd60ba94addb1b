// libFuzzer target for the hex inspector's frame interpreter: any frame text, sent or received,
// for every kind of meter, after any request. Nothing may crash, throw or read past the frame.
#include "core/util/StringExtensions.h"
#include "protocol/HexFrameInterpreter.h"

#include <cstddef>
#include <cstdint>

namespace {

// One interpreter for the whole run, so that replies meet every remembered request.
lumo::protocol::HexFrameInterpreter& Interpreter()
{
    static lumo::protocol::HexFrameInterpreter interpreter;
    return interpreter;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Kind = lumo::protocol::HexFrameInterpreter::MeterKind;
    if (size < 1)
        return 0;
    const int control = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const Kind kinds[] = {Kind::Other, Kind::V3, Kind::V4OrV5, Kind::ZTower};
    const Kind kind = kinds[control & 3];
    const bool sending = (control & 4) != 0;
    // Bit 3: the bytes as the protocol layer posts them; otherwise the input is the text itself.
    QString text =
        (control & 8) ? lumo::core::StringExtensions::ToHexSpaced(bytes) : QString::fromLatin1(bytes);
    if (control & 16)
        text.replace(QStringLiteral("3"), QStringLiteral("**")); // masked tokens
    auto& interpreter = Interpreter();
    if (control & 32)
        interpreter.kWhFormat.clear(); // as before any data reply
    (void)interpreter.Interpret(sending, text, kind);
    return 0;
}
