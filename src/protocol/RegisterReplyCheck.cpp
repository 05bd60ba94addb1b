#include "protocol/RegisterReplyCheck.h"

#include "meters/Meter.h"
#include "meters/MeterModel.h"
#include "protocol/CRC.h"

namespace lumo::protocol::RegisterReplyCheck {

qint64 ModelVersion(const meters::Meter& meter)
{
    const auto model = meters::MeterModel::ReturnModel(meter.Model());
    return model ? model->Version() : 0;
}

bool Passes(const QByteArray& reply, const meters::Meter& meter, Rule rule)
{
    if (reply.size() != 255)
        return false;
    const qint64 version = ModelVersion(meter);
    bool matches = true;
    if (version == 2) {
        unsigned sum = 0;
        for (qsizetype i = 1; i <= 253; ++i)
            sum += static_cast<unsigned char>(reply[i]);
        matches = static_cast<unsigned char>(reply[254]) == sum % 128;
    } else if (rule == Rule::SumOrCrc || version == 3) {
        matches = CRC::CheckCharacters(reply.mid(1, 252)) == reply.mid(253, 2);
    }
    return matches || !meter.IsChecksumEnabled;
}

}  // namespace lumo::protocol::RegisterReplyCheck
