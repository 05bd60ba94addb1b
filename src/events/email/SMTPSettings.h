#pragma once

#include "storage/PersistentObjectInterface.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

namespace lumo::core {
class Clock;
}

namespace lumo::meters {
class SixMonthData;
}

namespace lumo::events {


// The user's outgoing-mail settings (server, account, port, encryption, sender) and the state of
// the LumoMail relay allowance, stored in row 1 of table SMTPSettings. The password lives in the
// secret store; the row's Password column is emptied once the store holds it.
class SMTPSettings final : public storage::PersistentObjectInterface {
public:
    static constexpr qint64 kMonthlyLumoMails = 50;
    static constexpr int kPasswordShift = 4;
    // Connection modes of a secure connection.
    enum Mode : qint64 { ModeStartTLS = 0, ModeSSL = 1 };

    SMTPSettings();  // relay allowed, 50 relay mails, everything else empty or 0

    QString Server;
    QString Username;
    QString Password;  // in memory only
    QString FromAddress;
    bool AllowLumoMail = true;
    std::optional<QDateTime> LastLumoMailDate;  // local time

    qint64 ConnectionType() const { return mConnectionType; }
    // 0, 2 and values above 5 store 1; -1 switches encryption off; any other value switches it on
    // and picks SSL/TLS mode for the Google mail domain, STARTTLS otherwise (from the server
    // address held now).
    void SetConnectionType(qint64 value);
    bool Secure() const { return mSecure; }
    qint64 SmtpMode() const { return mMode; }
    qint64 DefaultPort() const { return mDefaultPort; }
    void SetDefaultPort(qint64 port) { mDefaultPort = port; }
    // The allowance left this month: 50 after the month of the last relay mail has passed.
    qint64 RemainingLumoMails() const;
    void SetRemainingLumoMails(qint64 value);
    qint64 StoredRemainingLumoMails() const { return mRemainingLumoMails; }
    // Spends one relay mail of the month's allowance and stamps its time: false, and nothing
    // changed, when none is left. Not synchronised: two senders must not spend at once.
    bool SpendLumoMail();

    // Copies the server settings (not the relay fields and not the configured port).
    void CopyTo(SMTPSettings& target) const;

    // The legacy keyless scrambling of the Password column of older databases.
    static QString ObfuscatePassword(const QString& password);
    static QString UnObfuscatePassword(const QString& text);

    // Six-month energy data as ten blocks of six month lines, one month ago first (79 lines, no
    // final line end). A month the data lacks gives its line without name and value.
    static QString SixMonthDataToString(const meters::SixMonthData& data, const QString& numberFormat);

    // The key of the password in the secret store.
    static QString PasswordSecretKey();
    // Writes the password to the secret store; true when the store holds it. The row's Password
    // column is written empty either way, except that an older row's password stays there, as it
    // was, until the store holds it.
    bool StorePassword(QString* error = nullptr);
    // True when the row holds no copy of the password, whatever the secret store answers: then
    // nothing of the row waits for the store, and StorePasswordLater may serve.
    bool RowHoldsNoPassword() const;
    // StorePassword without waiting for the store (a keychain writes its file to the disk at each
    // change): `outcome` is told once on the main thread, empty once the store holds it, else why
    // not (platform::KeepSecretsTold: a refusal, or no answer within the keychain's time limit).
    // Any thread.
    void StorePasswordLater(std::function<void(const QString& failure)> outcome) const;
    // True when the row read held a password in its Password column (an older database).
    bool PasswordWasInRow() const { return mPasswordInRow; }

    // ---- PersistentObjectInterface
    storage::DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return mId; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mId = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("SMTPSettings"); }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;

    // The clock of the monthly refill and of the relay mails' time stamps (the system clock unless
    // set).
    static void SetClock(const core::Clock* clock);

private:
    QString StoredPasswordColumn() const;

    qint64 mConnectionType = 0;
    qint64 mDefaultPort = 0;
    qint64 mId = 0;
    qint64 mRemainingLumoMails = kMonthlyLumoMails;
    bool mSecure = false;
    qint64 mMode = ModeStartTLS;
    bool mPasswordInRow = false;
    QString mRowPassword;  // what an older row's column held
    bool mPasswordStored = false;
};

}  // namespace lumo::events
