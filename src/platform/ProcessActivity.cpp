#include "platform/ProcessActivity.h"

namespace lumo::platform {

namespace {
int held = 0;
}  // namespace

ProcessActivity::TokenPtr ProcessActivity::Begin(quint64 options, const QString& reason)
{
    ++held;
    return std::make_shared<Token>(Token{options, reason});
}

void ProcessActivity::End(const TokenPtr& token)
{
    if (token && held > 0)
        --held;
}

int ProcessActivity::Held()
{
    return held;
}

}  // namespace lumo::platform
