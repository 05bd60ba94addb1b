#include "events/actions/ActionHooks.h"

#include "meters/Meter.h"

namespace lumo::events::ActionHooks {

namespace {
ContactAddressLookup& ContactSlot()
{
    static ContactAddressLookup slot;
    return slot;
}
ShorthandFiller& FillerSlot()
{
    static ShorthandFiller slot;
    return slot;
}
VocabularyLookup& VocabularySlot()
{
    static VocabularyLookup slot;
    return slot;
}
RelaySwitch& RelaySlot()
{
    static RelaySwitch slot;
    return slot;
}
}  // namespace

void InstallContactAddress(ContactAddressLookup lookup) { ContactSlot() = std::move(lookup); }

QString ContactAddress() { return ContactSlot() ? ContactSlot()() : QString(); }

void InstallShorthandFiller(ShorthandFiller filler) { FillerSlot() = std::move(filler); }

QString FillShorthands(const std::shared_ptr<meters::Meter>& meter, const QString& text)
{
    if (FillerSlot())
        return FillerSlot()(meter, text);
    if (!meter)
        return text;
    QString filled = text;
    filled.replace(QStringLiteral("%name%"), meter->Name());
    filled.replace(QStringLiteral("%meternumber%"), QString::number(meter->Number()));
    return filled;
}

void InstallVocabulary(VocabularyLookup lookup) { VocabularySlot() = std::move(lookup); }

Vocabulary VocabularyFor(const meters::Meter* meter) { return VocabularySlot() ? VocabularySlot()(meter) : Vocabulary(); }

void InstallRelaySwitch(RelaySwitch relaySwitch) { RelaySlot() = std::move(relaySwitch); }

bool HasRelaySwitch() { return bool(RelaySlot()); }

void SwitchRelay(const std::shared_ptr<meters::Meter>& meter, int relay, bool on, qint64 seconds, qint64 password,
                 std::function<void()> done)
{
    if (RelaySlot())
        RelaySlot()(meter, relay, on, seconds, password, std::move(done));
}

}  // namespace lumo::events::ActionHooks
