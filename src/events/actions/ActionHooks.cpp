/*
 * Keeps one replaceable function per service and forwards each call to it, or to a built-in
 * fallback while the slot is empty. The slots are plain statics without a lock, so installing and
 * calling must stay on one thread. The relay fallback is the most involved: it creates a protocol
 * object, whose signals report the end of the command and trigger its release.
 */
#include "events/actions/ActionHooks.h"

#include "meters/Meter.h"
#include "protocol/ChangeProtocol.h"

namespace lumo::events::ActionHooks {

namespace {
// A function-local static is built on first use, so a slot is ready even if it is installed during
// another unit's static initialisation.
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
    // Only the fallback returns the text unchanged for a null meter; an installed filler receives
    // the null itself.
    if (!meter)
        return text;
    QString filled = text;
    filled.replace(QStringLiteral("%name%"), meter->Name(), Qt::CaseInsensitive);
    filled.replace(QStringLiteral("%meternumber%"), QString::number(meter->Number()), Qt::CaseInsensitive);
    return filled;
}

void InstallVocabulary(VocabularyLookup lookup) { VocabularySlot() = std::move(lookup); }

Vocabulary VocabularyFor(const meters::Meter* meter) { return VocabularySlot() ? VocabularySlot()(meter) : Vocabulary(); }

void InstallRelaySwitch(RelaySwitch relaySwitch) { RelaySlot() = std::move(relaySwitch); }

bool HasRelaySwitch() { return bool(RelaySlot()); }

void SwitchRelay(const std::shared_ptr<meters::Meter>& meter, int relay, bool on, qint64 seconds, qint64 password,
                 std::function<void()> done)
{
    if (RelaySlot()) {
        RelaySlot()(meter, relay, on, seconds, password, std::move(done));
        return;
    }
    // The meter's own change protocol: it reads the meter, checks the password, writes the relay
    // register and ends with Success or Error; either way it is unbound and released.
    auto* change = new protocol::ChangeProtocol();
    auto finish = [change, done] {
        change->SetMeter(nullptr);
        // Deletion is deferred because this runs inside a signal of the same object, which must
        // outlive its own emission.
        change->deleteLater();
        if (done)
            done();
    };
    // Both ends are connected before the command starts, so that an early end is not missed.
    QObject::connect(change, &meters::MeterProtocol::Success, change, finish);
    QObject::connect(change, &meters::MeterProtocol::Error, change, [finish](qint64, qint64, const QString&) { finish(); });
    change->SetMeter(meter);
    // Any value other than 0 selects relay 2.
    if (relay == 0)
        change->ChangeRelay1(on, seconds, password);
    else
        change->ChangeRelay2(on, seconds, password);
}

}  // namespace lumo::events::ActionHooks
