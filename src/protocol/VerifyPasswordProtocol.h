#pragma once

#include "protocol/ReadRegularDataProtocol.h"

namespace lumo::protocol {

class ZTowerFrames;

// Finds out whether a password is the one a meter (or a zTower device) accepts: the regular read
// (start frame and reply, whose reading is not used), then the password frame of the meter's
// encoder, then the answer: ACK (0x06) as its first byte, or a zTower reply frame with response
// code 0. Ends once with Success() or Error(kind, number, message): InvalidPassword (3) for a
// refusal, the regular read's kinds, Timeout (5 s serial, 10 s TCP) for silence.
//
// A meter kind whose encoder has no password frame (the cloud meters, whose settings are changed
// through the cloud gateway) ends at once with BadMeterChangeData and a message that says so;
// nothing is sent. The password never reaches a trace or a raw-frame post in the clear.
//
// After acceptance, later bytes go to OnVerifiedDataAvailable (ChangeProtocol reads its write's
// answer there). One object serves any number of checks in turn. Main thread only; the listener
// ends the conversation (stop frame, unbinding).
class VerifyPasswordProtocol : public ReadRegularDataProtocol {
    Q_OBJECT
public:
    explicit VerifyPasswordProtocol(QObject* parent = nullptr);
    explicit VerifyPasswordProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    ~VerifyPasswordProtocol() override;

    using ReadRegularDataProtocol::SendCommand;
    // Starts a check of `password` from the start frame.
    void SendPasswordCheck(qint64 password) override;

    bool IsPasswordVerified() const { return mIsPasswordVerified; }
    // What a check or change of a cloud meter ends with.
    static QString CloudMeterMessage();

protected:
    void OnReadSuccess(const MeterDataList& readings) override;
    void OnLaterDataAvailable(QObject* source) override;
    // Bytes after the password was accepted; the default raises DataAvailable(source).
    virtual void OnVerifiedDataAvailable(QObject* source);
    // The password was accepted; the default ends the conversation and raises Success().
    virtual void OnPasswordAccepted();
public:
    // A meter's answer to a password or write frame, judged from everything received since the
    // frame went out. `Code` is a meter's first byte or a zTower reply's response code.
    struct Answer {
        bool Whole = false;     // false: wait for more bytes
        bool Accepted = false;  // ACK (06), or response code 0
        bool Refused = false;   // NAK (15), or a zTower reply with another response code
        int Code = -1;
        // Neither the acknowledgement nor the refusal: a garbled or endless answer.
        bool Unclear() const { return Whole && !Accepted && !Refused; }
    };
    // A meter's answer is whole at its first byte; a zTower's once its reply frame is (`frames`
    // the zTower frame layer, may be null: never whole). Never throws.
    static Answer JudgeAnswer(const QByteArray& received, bool isZTower, const ZTowerFrames* frames);

protected:
    // Reads the waiting bytes into the buffer, judges them, and posts a whole answer as received.
    Answer CollectAnswer(QObject* source);
    qint64 mPassword = -1;

private:
    bool mIsPasswordVerified = false;
};

}  // namespace lumo::protocol
