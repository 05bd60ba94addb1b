// The Setup panel's meter number, the meter it builds and its checks before a save.
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"

#include "core/trace/LogTracers.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "meters/MeterModel.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "platform/DialogService.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabPanelController.h"
#include "ui/meterinfo/SetupRules.h"

#include <QRadioButton>
#include <QSignalBlocker>

namespace lumo::ui::meterinfo {

// ---------------------------------------------------------------- the number

qint64 ContainerControlMeterInfoSetup::MeterNumber() const
{
    // Gives 0 for text that is not a valid number, which Event_CancelSave relies on.
    return SetupRules::ValidMeterNumber(ComboBoxMeterNumber->currentText());
}

QString ContainerControlMeterInfoSetup::MeterNumStr() const
{
    return ComboBoxMeterNumber->currentText();
}

void ContainerControlMeterInfoSetup::SetMeterNumber(qint64 number)
{
    // The cast turns a negative number into a huge one, -1 into 18446744073709551615, so the
    // validity check sees it as far out of range and not as a small value.
    if (!meters::Meter::IsValidMeterNum(quint64(number)))
        return;
    SetMeterNumStr(QString::number(number));
}

void ContainerControlMeterInfoSetup::ShowStoredMeterNumber(qint64 number)
{
    // Checked before the box is emptied, so an invalid number leaves the present content alone.
    if (!meters::Meter::IsValidMeterNum(quint64(number)))
        return;
    {
        const QSignalBlocker quiet(ComboBoxMeterNumber); // emptying the box is not the user's typing
        ComboBoxMeterNumber->clear();
    }
    // The blocker's scope has ended by now, so selecting the stored number sends the box's signals
    // as usual.
    SetMeterNumber(number);
}

void ContainerControlMeterInfoSetup::SetMeterNumStr(const QString& text)
{
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok || !meters::Meter::IsValidMeterNum(quint64(number)))
        return;
    // A row is added only if the text is not there yet, so setting the same number twice does not
    // double it.
    if (ComboBoxMeterNumber->findText(text, Qt::MatchFixedString) < 0)
        ComboBoxMeterNumber->AddRow(text);
    ComboBoxMeterNumber->SelectValue(text);
    // A selection that did not take is only logged, and the method carries on with the parsed
    // number.
    if (ComboBoxMeterNumber->currentText() != text) {
        core::LogTracers::NimboMtrCfgGrpTrc().Debug(QStringLiteral("ContainerControlMeterInfoSetup.MeterNumStr.Set"),
                                                    QStringLiteral("Failed to select meter number {0}, row Cnt {1}"),
                                                    text, qint64(ComboBoxMeterNumber->count()));
    }
    if (number >= 10000)
        InitialiseOverrideStuff();
}

void ContainerControlMeterInfoSetup::CheckModelForNumber()
{
    // The text is parsed here directly, so a number still being typed is judged by its digits
    // alone, and text that is no number leaves the model untouched.
    bool ok = false;
    const qint64 number = ComboBoxMeterNumber->currentText().trimmed().toLongLong(&ok);
    if (!ok)
        return;
    // The model follows the number only while a meter is being added and the user has not
    // chosen one: an edited meter keeps its stored model whatever digit is changed.
    if (mModelChosenByUser || IsEditing() || mAddEditMeterState == EditMeter)
        return;
    const auto model = meters::MeterModel::ModelFromNumber(number);
    // Only numbers of eight digits or more select a model: 9999999 changes nothing, 10000000 can.
    // A shorter number met on the way while typing therefore does not switch the model, and
    // neither does one for which no model is found.
    if (number > 9999999 && model)
        PopupMenuMeterModel->SelectValueBasedOnRowTag(QVariant::fromValue<qint64>(model->Model()));
}

// ---------------------------------------------------------------- the meter to save

MeterPtr ContainerControlMeterInfoSetup::ReturnMeter()
{
    // Callers get null when no zone is selected, and also below when the model's version does not
    // fit the tab. Event_CancelSave asks for the zone beforehand.
    if (TimezoneMenu->ListIndex() < 0)
        return nullptr;
    const QString name = TextFieldMeterName->Text();
    const qint64 number = MeterNumber();
    const auto model = meters::MeterModel::ReturnModel(PopupMenuMeterModel->ReturnSelectedRowTagValue().toLongLong());
    const QVariant intervalTag = PopupMenuReadInterval->ReturnSelectedRowTagValue();
    // Without a chosen interval the fastest allowed one is taken.
    const qint64 interval = intervalTag.isValid() ? intervalTag.toLongLong() : mMinReadIntervalInSeconds;
    const qint64 modelValue = model ? model->Model() : 0;
    const qint64 version = model ? model->Version() : 0;
    const qint64 tab = TabPanelLocalOrRemote->Value();
    MeterPtr meter;
    if (tab == 0 || tab == 1) {
        // Tabs 0 and 1 have classes for versions 2 and 3 only. A missing model counts as version 0
        // and ends here as well, whereas the cloud tab does not look at the version.
        if (version != 2 && version != 3) {
            platform::Dialogs().Inform(QStringLiteral("Error ReturnMeter Unhandled Meter Version"));
            return nullptr;
        }
        if (tab == 0) {
            const QString port = PopupMenuLocalSerialPort->ReturnSelectedRowTagValue().toString();
            if (version == 2)
                meter = meters::LocalMeterV2::Create(name, number, modelValue, port, interval);
            else
                meter = meters::LocalMeterV3::Create(name, number, modelValue, port, interval);
        } else {
            const QString address = TextFieldRemoteMeterAddress->Text();
            const qint64 port = NumberFieldRemoteMeterPort->Value().toLongLong();
            if (version == 2)
                meter = meters::RemoteMeterV2::Create(name, number, modelValue, address, port, interval);
            else
                meter = meters::RemoteMeterV3::Create(name, number, modelValue, address, port, interval);
        }
    } else {
        const QString digits = QString::number(number);
        auto& preferences = meters::MeterPreferences::Installed();
        QString server = meters::NimboMeter::DefaultServer();
        // The server address can be overridden for each meter number. With the flag off, or with
        // the flag on but no address stored, the default server is used.
        if (preferences.Value(OverrideFlagKey(number), false).toBool())
            server = preferences.Value(OverrideAddressKey(number), meters::NimboMeter::DefaultServer()).toString();
        const QString key = ComboBoxNimboMeterApiKey->currentText();
        // In the cloud tab nimbometertype decides between the two classes, not the version of the
        // selected model as in the other tabs.
        const bool newer = nimbometertype == meters::Meter::TypeNimboMeterV3;
        // The user key goes into the log only in its masked form.
        core::LogTracers::NimboMtrCfgGrpTrc().Debug(
            QStringLiteral("ContainerControlMeterInfoSetup.ReturnMeter"),
            newer ? QStringLiteral("new NimboMeterV3({0}, {1}, {2}, {3}, {4}, {5}, {6})")
                  : QStringLiteral("new NimboMeterV2({0}, {1}, {2}, {3}, {4}, {5}, {6})"),
            name, number, modelValue, SetupRules::MaskedKey(key), interval, mMinReadIntervalInSeconds, server);
        if (newer)
            meter = meters::NimboMeterV3::Create(name, number, modelValue, key, interval, mMinReadIntervalInSeconds, server);
        else
            meter = meters::NimboMeterV2::Create(name, number, modelValue, key, interval, mMinReadIntervalInSeconds, server);
        // Choice 0 becomes 1000 reads and the other becomes 1. Event_CancelSave uses the same two
        // values to detect a change, so both places must stay alike.
        meter->ReadsToPull = ReadsToPullGroup->Value() == 0 ? 1000 : 1;
    }
    meter->IsChecksumEnabled = CheckBoxIsChecksumEnabled->Value();
    // For GMT the zone menu holds "America/Danmarkshavn", so the country row is asked first and
    // "GMT" itself is stored. For other countries the zone row is the meter's zone.
    if (CountryMenu->List(CountryMenu->ListIndex()) == QLatin1String("GMT"))
        meter->SetMtrClkTimezone(QStringLiteral("GMT"));
    else
        meter->SetMtrClkTimezone(TimezoneMenu->List(TimezoneMenu->ListIndex()));
    return meter;
}

// ---------------------------------------------------------------- checks before saving

bool ContainerControlMeterInfoSetup::Event_CancelSave()
{
    // 1. A model.
    if (PopupMenuMeterModel->ListIndex() < 0) {
        // Returning true cancels the save and false lets it go on. The checks run in order and
        // stop at the first failure, putting the focus on the control to correct, so the user sees
        // one problem at a time.
        ShowValidationDialog(QStringLiteral("No meter model selected"),
                             QStringLiteral("Please select a model for the meter."), false);
        PopupMenuMeterModel->setFocus();
        return true;
    }
    // 2. A name and a meter number (1 to 2147483647), whatever the model.
    if (TextFieldMeterName->Text().trimmed().isEmpty()) {
        // Trimming serves this test only: a name of nothing but spaces is refused, while
        // ReturnMeter takes the text as typed.
        ShowValidationDialog(QStringLiteral("No meter name"), QStringLiteral("Please enter a name for the meter."), false);
        TextFieldMeterName->setFocus();
        return true;
    }
    const qint64 number = MeterNumber();
    if (number == 0) {
        ShowInvalidNumber();
        ComboBoxMeterNumber->setFocus();
        return true;
    }
    // edited is dereferenced only behind a test of editing, so IsEditing must not be true while
    // MyMeter gives null.
    const MeterPtr edited = MyMeter();
    const bool editing = IsEditing();
    // 2. The number against the model's templates (not for an unchanged number of an edit).
    const auto model = meters::MeterModel::ReturnModel(PopupMenuMeterModel->ReturnSelectedRowTagValue().toLongLong());
    // This check can be overruled: when the dialog returns false the number is kept and the
    // remaining checks follow. An edit that leaves the number alone is not asked, nor is one whose
    // model is unknown.
    if (model && !model->ValidateMeterNumber(number) && (!editing || edited->Number() != number)) {
        if (ShowValidationDialog(QStringLiteral("Meter number is not valid for the selected meter model"),
                                 SetupRules::NumberTemplatesExplanation(model->Name(), model->NumberTemplates()), true)) {
            ComboBoxMeterNumber->setFocus();
            return true;
        }
    }
    // 3. A number no other meter has; a changed number of an edit is confirmed.
    const auto manager = MeterInfoServices::Manager();
    // Without a manager the number counts as free.
    const bool exists = manager && manager->DoesMeterNumberExist(number);
    // Returns true so that its result can be handed straight on as the cancelled save.
    const auto alreadyAdded = [this] {
        ShowValidationDialog(QStringLiteral("Meter already exists"),
                             QStringLiteral("You have already added this meter. You cannot add it again."), false);
        ComboBoxMeterNumber->setFocus();
        return true;
    };
    // A new meter may not take a number in use. An edit is tested only when its number changed,
    // because its own unchanged number may well be the one the manager finds.
    if (!editing) {
        if (exists)
            return alreadyAdded();
    } else if (edited->Number() != number) {
        if (exists)
            return alreadyAdded();
        // A stored meter keeps its stored readings under its new number; a meter taken from a
        // file and not yet added has none here, and the question says nothing of them.
        const bool stored = edited->PersistentObjectInterface_Id() > 0;
        // Asked only after the number has proved free, so the user never confirms a change that
        // would then be refused. Answering No returns to the number box with the save cancelled.
        if (!ShowConfirmationDialog(
                QStringLiteral("Are you sure you want to change the meter number?"),
                stored ? QStringLiteral("The meter keeps its stored readings under the new number.") : QString(),
                QStringLiteral("Yes"), QStringLiteral("No"))) {
            ComboBoxMeterNumber->setFocus();
            return true;
        }
    }
    // 4. A time zone.
    if (TimezoneMenu->ListIndex() < 0) {
        // This has to be caught before the meter is built, since ReturnMeter gives null without a
        // selected zone.
        ShowValidationDialog(QStringLiteral("No time zone selected"),
                             QStringLiteral("Please select the time zone where the meter is located so Lumo can "
                                            "display read times correctly."),
                             false);
        TimezoneMenu->setFocus();
        return true;
    }
    // 5. A Tessio port.
    if (TabPanelLocalOrRemote->Value() == 1) {
        // The typed text is tested, not the field's value, so that an empty or non-numeric entry
        // is noticed and can be quoted in the message. 65535 passes, 65536 and 0 do not.
        const QString port = NumberFieldRemoteMeterPort->Text().trimmed();
        bool ok = false;
        const int value = port.toInt(&ok);
        if (!ok || value < 1 || value > 65535) {
            ShowValidationDialog(QStringLiteral("Tessio port is not valid"),
                                 port + QStringLiteral(" is not a port. Please enter a port between 1 and 65535."),
                                 false);
            NumberFieldRemoteMeterPort->setFocus();
            return true;
        }
    }
    // Tabs 0 and 1 are finished here, as the remaining checks concern only the cloud.
    if (TabPanelLocalOrRemote->Value() != 2)
        return false;
    // 6. The cloud: interval against the gateway's, the reads to pull and the user key.
    if (PopupMenuReadInterval->ListIndex() < 0)
        PopupMenuReadInterval->SetListIndex(0);
    // If no interval was chosen, the first row has just been selected, so the comparison below and
    // ReturnMeter both work from the same row.
    const qint64 seconds = PopupMenuReadInterval->ReturnSelectedRowTagValue().toLongLong();
    const qint64 readsToPull = ReadsToPullGroup->Value() == 0 ? 1000 : 1;
    // A new meter always counts as changed. An edit does only if its interval or its number of
    // reads to pull differs, so saving it untouched does not bring the question up again.
    const bool changed = !editing || seconds != edited->TimerInterval() || edited->ReadsToPull != readsToPull;
    // Asked only when all reads are to be pulled and the chosen interval is slower than the
    // minimum. With a minimum of 60, a choice of 300 asks and a choice of 60 does not.
    if (changed && ReadsToPullGroup->Value() == 0 && mMinReadIntervalInSeconds < seconds) {
        const bool all = ShowConfirmationDialog(
            QStringLiteral("Slow read interval detected"),
            QStringLiteral("You have set Lumo to read your meter at a slower read interval than is currently being "
                           "read by your Vantrel Nimbo Communication System. At this slower read interval, would you "
                           "like Lumo to pull in all available reads or just the latest read?"),
            QStringLiteral("All Available Reads"), QStringLiteral("Latest Read"));
        // The answer is written back to the radio group, where ReturnMeter picks it up as 1000
        // reads or 1. Either answer lets the save continue.
        ReadsToPullGroup->SetValue(all ? 0 : 1);
    }
    const QString key = ComboBoxNimboMeterApiKey->currentText();
    // This comes after the interval question, so a refused key cancels the save but leaves the
    // answer just given in the radio group.
    if (!SetupRules::IsAcceptableApiKey(key)) {
        ShowValidationDialog(QStringLiteral("Nimbo User Key is not correct"),
                             QStringLiteral("The Nimbo User Key is made of numbers and at least one letter."), false);
        ComboBoxNimboMeterApiKey->setFocus();
        return true;
    }
    // An accepted key that is new to the list is added with the key as both text and tag, so the
    // tag test finds it next time and no second row appears.
    if (!ComboBoxNimboMeterApiKey->DoesRowTagExist(key))
        ComboBoxNimboMeterApiKey->AddRow(key, key);
    return false;
}

}  // namespace lumo::ui::meterinfo
