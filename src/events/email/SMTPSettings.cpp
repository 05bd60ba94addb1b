/*
 * Holds the outgoing-mail settings, moves them between memory, database row and secret store, and
 * counts the monthly relay allowance. A loaded password comes from the row if an older database
 * left one there, otherwise from the secret store. Three fields remember where it came from and
 * whether the store has it, and they decide what the Password column receives on the next write.
 * To move an old password out of the row, call StorePassword first and write the row afterwards.
 * The connection mode is derived from the server address, so the address must be set before the
 * connection type.
 */
#include "events/email/SMTPSettings.h"

#include "core/util/Clock.h"
#include "core/util/IntegerExtensions.h"
#include "events/actions/ActionHooks.h"
#include "meters/SixMonthData.h"
#include "platform/SecretOutcome.h"
#include "platform/SecretStore.h"
#include "storage/LumoDatabase.h"
#include "core/util/DateExtensions.h"
#include "storage/RecordSet.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <atomic>

namespace lumo::events {

namespace {

// Not owned: a clock set here must outlive its use. Null stands for the system clock. Atomic, so
// that it can be set while another thread asks for the time.
std::atomic<const core::Clock*> gClock{nullptr};

QDateTime Now()
{
    const core::Clock* clock = gClock.load();
    return (clock ? *clock : core::Clock::System()).Now().toLocalTime();
}

QVariant DateColumn(const std::optional<QDateTime>& date)
{
    return date ? QVariant(core::DateExtensions::SQLDateTimeWithOffset(*date)) : QVariant();
}

// The counterpart of DateColumn: a null column gives no date, which RemainingLumoMails takes as
// "no relay mail sent yet".
std::optional<QDateTime> ReadDate(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return core::DateExtensions::ParseSQLDateTime(value.toString());
}

}  // namespace

SMTPSettings::SMTPSettings() = default;

void SMTPSettings::SetClock(const core::Clock* clock) { gClock = clock; }

void SMTPSettings::SetConnectionType(qint64 value)
{
    // Of the values up to 5, 0 and 2 are replaced: 2 is stored as 1, while 3 stays 3.
    const qint64 stored = value == 0 || value == 2 || value > 5 ? 1 : value;
    mConnectionType = stored;
    // The mode keeps its earlier value here; it has no meaning while encryption is off.
    if (stored == -1) {
        mSecure = false;
        return;
    }
    mSecure = true;
    // Worked out once, now: a later change of Server does not alter the mode until this method is
    // called again.
    mMode = Server.contains(QStringLiteral("gmail.com"), Qt::CaseInsensitive) ? ModeSSL : ModeStartTLS;
}

qint64 SMTPSettings::RemainingLumoMails() const
{
    if (!LastLumoMailDate)
        return kMonthlyLumoMails;
    const QDate last = LastLumoMailDate->toLocalTime().date();
    // Midnight, local time, on the first day of the month after the last relay mail. A mail sent
    // in mid-December gives 1 January of the next year, as addMonths carries into the year.
    const QDateTime refill(QDate(last.year(), last.month(), 1).addMonths(1), QTime(0, 0, 0));
    // The refill is worked out on reading and changes no field, so the stored count may still be 0
    // while this answers 50.
    if (Now() > refill)
        return kMonthlyLumoMails;
    return std::clamp(mRemainingLumoMails, qint64(0), kMonthlyLumoMails);
}

bool SMTPSettings::SpendLumoMail()
{
    // Read, stamped, then written: the allowance read must be the one written back less one.
    const qint64 remaining = RemainingLumoMails();
    if (remaining <= 0)
        return false;
    // Stamping before the read would hide the refill. With 0 stored and the last mail a month ago,
    // the read gives 50 and 49 is stored; with the new stamp already set it would give 0. The
    // change is in memory until the row is written.
    LastLumoMailDate = Now();
    SetRemainingLumoMails(remaining - 1);
    return true;
}

void SMTPSettings::SetRemainingLumoMails(qint64 value)
{
    mRemainingLumoMails = std::clamp(value, qint64(0), kMonthlyLumoMails);
}

void SMTPSettings::CopyTo(SMTPSettings& target) const
{
    target.mId = mId;
    target.mSecure = mSecure;
    target.Server = Server;  // before the type, whose mode follows the address
    target.SetConnectionType(mConnectionType);
    target.mSecure = mConnectionType != -1;
    target.Username = Username;
    target.Password = Password;
    // The password's origin travels with it, so that the copy gives the same answer in
    // RowHoldsNoPassword and writes the same Password column.
    target.mPasswordInRow = mPasswordInRow;
    target.mRowPassword = mRowPassword;
    target.mPasswordStored = mPasswordStored;
    target.FromAddress = FromAddress;
}

// Adds 4 to each code point and joins the results with commas: "ab" becomes "e,f". Working on code
// points keeps a character outside the 16-bit range in one piece. An empty password gives an empty
// text.
QString SMTPSettings::ObfuscatePassword(const QString& password)
{
    QStringList pieces;
    for (const char32_t code : password.toUcs4())
        pieces << QString::fromUcs4(std::array<char32_t, 1>{char32_t(code + kPasswordShift)}.data(), 1);
    return pieces.join(QLatin1Char(','));
}

QString SMTPSettings::UnObfuscatePassword(const QString& text)
{
    QString password;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const auto codes = piece.toUcs4();
        // An empty piece, or a code below the shift that would wrap around on subtraction, is
        // passed over. Of a longer piece the first code point counts.
        if (codes.isEmpty() || codes.first() < char32_t(kPasswordShift))
            continue;
        const char32_t code = codes.first() - kPasswordShift;
        password += QString::fromUcs4(&code, 1);
    }
    return password.trimmed();
}

QString SMTPSettings::SixMonthDataToString(const meters::SixMonthData& data, const QString& numberFormat)
{
    using meters::MonthData;
    // Pairs a heading with a pointer to the MonthData member it prints, so one loop serves all ten
    // quantities.
    struct Block {
        const char* label;
        double MonthData::*field;
    };
    static const Block blocks[] = {
        {"Total kWh", &MonthData::KilowattHourTotal},    {"TOU 1", &MonthData::KilowattTOU1},
        {"TOU 2", &MonthData::KilowattTOU2},             {"TOU 3", &MonthData::KilowattTOU3},
        {"TOU 4", &MonthData::KilowattTOU4},             {"Reverse kWh", &MonthData::ReverseKilowattHourTotal},
        {"Reverse TOU 1", &MonthData::ReverseTOU1},      {"Reverse TOU 2", &MonthData::ReverseTOU2},
        {"Reverse TOU 3", &MonthData::ReverseTOU3},      {"Reverse TOU 4", &MonthData::ReverseTOU4},
    };
    QStringList blockTexts;
    for (const Block& block : blocks) {
        QStringList lines{QString::fromLatin1(block.label)};
        for (const std::shared_ptr<MonthData>* slot : data.Months()) {
            const std::shared_ptr<MonthData>& month = *slot;
            // A missing month still takes its line, so the line positions stay fixed: ten blocks
            // of 1 + 6 lines and nine blank lines between them make 79.
            lines << (month ? month->Name + QLatin1Char(':') +
                                  core::DoubleExtensions::DoubleToString((*month).*block.field, numberFormat)
                            : QStringLiteral(":"));
        }
        blockTexts << lines.join(QLatin1Char('\n'));
    }
    return blockTexts.join(QStringLiteral("\n\n"));
}

// Built anew at each call from the database's id, so databases with different ids keep separate
// passwords: id "7" gives "Database 7 SMTP Password".
QString SMTPSettings::PasswordSecretKey()
{
    const QString database = storage::LumoDatabase::DatabaseIdStr();
    return database.isEmpty() ? QStringLiteral("SMTP Password")
                              : QStringLiteral("Database %1 SMTP Password").arg(database);
}

bool SMTPSettings::StorePassword(QString* error)
{
    auto& secrets = platform::Secrets();
    // An empty password removes the entry instead of storing an empty text. The outcome is
    // remembered: after a failure an older row keeps its password.
    mPasswordStored = Password.isEmpty() ? secrets.Remove(PasswordSecretKey(), error)
                                         : secrets.Write(PasswordSecretKey(), Password, error);
    return mPasswordStored;
}

bool SMTPSettings::RowHoldsNoPassword() const
{
    // True in three cases: the store has the password, the row came without one, or the password
    // was changed since loading, which makes the row's text obsolete.
    return mPasswordStored || !mPasswordInRow || Password != mRowPassword;
}

// Const, so mPasswordStored does not learn the outcome. If the row still held the password, the
// column would go on keeping it; hence the condition RowHoldsNoPassword. An empty password is
// handed over as no value.
void SMTPSettings::StorePasswordLater(std::function<void(const QString& failure)> outcome) const
{
    platform::KeepSecretsTold(QCoreApplication::instance(),
                              {{PasswordSecretKey(), Password.isEmpty() ? std::optional<QString>() : Password}},
                              std::move(outcome));
}

QString SMTPSettings::StoredPasswordColumn() const
{
    // The column never takes a password: its scrambling is undone without a key. An older row's
    // own text stays only until the secret store holds that password, so that nothing is lost.
    if (RowHoldsNoPassword())
        return QString();
    return ObfuscatePassword(mRowPassword);
}

storage::DatabaseRecord SMTPSettings::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    record.Column(QStringLiteral("Server"), Server);
    record.Column(QStringLiteral("Username"), Username);
    record.Column(QStringLiteral("Password"), StoredPasswordColumn());
    record.IntegerColumn(QStringLiteral("Port"), mDefaultPort);
    record.IntegerColumn(QStringLiteral("ConnectionType"), mConnectionType);
    record.BooleanColumn(QStringLiteral("AllowLumoMail"), AllowLumoMail);
    // The effective allowance, not the raw field: once the month has passed, 50 is written.
    record.IntegerColumn(QStringLiteral("RemainingLumoMail"), RemainingLumoMails());
    record.SetColumn(QStringLiteral("LastLumoMailSent"), DateColumn(LastLumoMailDate));
    record.Column(QStringLiteral("FromAddress"), FromAddress);
    return record;
}

void SMTPSettings::FromRecordSet(const storage::RecordSet& recordSet)
{
    mId = recordSet.IntegerValue(QStringLiteral("Id"));
    Server = recordSet.StringValue(QStringLiteral("Server"));
    Username = recordSet.StringValue(QStringLiteral("Username"));
    const QString column = recordSet.StringValue(QStringLiteral("Password"));
    mPasswordInRow = !column.isEmpty();
    if (mPasswordInRow) {
        // An older database: the password counts as not stored until StorePassword succeeds, and
        // mRowPassword keeps what must not be lost meanwhile.
        Password = UnObfuscatePassword(column);
        mRowPassword = Password;
        mPasswordStored = false;
    } else {
        Password = platform::Secrets().Read(PasswordSecretKey()).value_or(QString());
        // Set even if the store had no entry, since the row has nothing left to preserve.
        mPasswordStored = true;
    }
    SetDefaultPort(recordSet.IntegerValue(QStringLiteral("Port")));
    // After Server, which SetConnectionType reads to choose the mode.
    SetConnectionType(recordSet.IntegerValue(QStringLiteral("ConnectionType")));
    AllowLumoMail = recordSet.BooleanValue(QStringLiteral("AllowLumoMail"));
    SetRemainingLumoMails(recordSet.IntegerValue(QStringLiteral("RemainingLumoMail")));
    LastLumoMailDate = ReadDate(recordSet.Field(QStringLiteral("LastLumoMailSent")));
    FromAddress = recordSet.StringValue(QStringLiteral("FromAddress"));
    // The substitute becomes part of the settings and is stored with the next write.
    if (FromAddress.trimmed().isEmpty())
        FromAddress = ActionHooks::ContactAddress();
}

void SMTPSettings::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    recordSet.SetField(QStringLiteral("Server"), Server);
    recordSet.SetField(QStringLiteral("Username"), Username);
    recordSet.SetField(QStringLiteral("Password"), StoredPasswordColumn());
    recordSet.SetField(QStringLiteral("Port"), mDefaultPort);
    recordSet.SetField(QStringLiteral("ConnectionType"), mConnectionType);
    recordSet.SetField(QStringLiteral("FromAddress"), FromAddress);
    recordSet.SetField(QStringLiteral("AllowLumoMail"), AllowLumoMail);
    recordSet.SetField(QStringLiteral("RemainingLumoMail"), RemainingLumoMails());
    recordSet.SetField(QStringLiteral("LastLumoMailSent"), DateColumn(LastLumoMailDate));
}

}  // namespace lumo::events
