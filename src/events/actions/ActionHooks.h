#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace lumo::meters {
class Meter;
}

namespace lumo::events {

// Services of higher layers that trigger actions use. The program installs them at start-up;
// until then each falls back to the behaviour noted with it. Install on the main thread before
// the first trigger fires; the calls are main-thread only.
namespace ActionHooks {

// The user's own e-mail address (the ContactAddress preference). Empty until installed.
using ContactAddressLookup = std::function<QString()>;
void InstallContactAddress(ContactAddressLookup lookup);
QString ContactAddress();

// Fills a meter's placeholders in a message body ("%name%", "%meternumber%" and one per key of
// the meter's value vocabulary). Until installed only "%name%" and "%meternumber%" are filled.
using ShorthandFiller = std::function<QString(const std::shared_ptr<meters::Meter>& meter, const QString& text)>;
void InstallShorthandFiller(ShorthandFiller filler);
QString FillShorthands(const std::shared_ptr<meters::Meter>& meter, const QString& text);

// The meter's value vocabulary: shorthand key and display name, in the vocabulary's order. A
// null meter gives the list of an ordinary meter. Empty until installed.
using Vocabulary = QList<QPair<QString, QString>>;
using VocabularyLookup = std::function<Vocabulary(const meters::Meter* meter)>;
void InstallVocabulary(VocabularyLookup lookup);
Vocabulary VocabularyFor(const meters::Meter* meter);

// Switches relay 1 (`relay` 0) or relay 2 (`relay` 1) of an idle meter through the meter's
// change protocol, with the meter password. `done` runs on the main thread when the command has
// ended, whatever its outcome. Without an installed switch (tests install one) the meter's change
// protocol does it.
using RelaySwitch = std::function<void(const std::shared_ptr<meters::Meter>& meter, int relay, bool on,
                                       qint64 seconds, qint64 password, std::function<void()> done)>;
void InstallRelaySwitch(RelaySwitch relaySwitch);
bool HasRelaySwitch();
void SwitchRelay(const std::shared_ptr<meters::Meter>& meter, int relay, bool on, qint64 seconds, qint64 password,
                 std::function<void()> done);

}  // namespace ActionHooks

}  // namespace lumo::events
