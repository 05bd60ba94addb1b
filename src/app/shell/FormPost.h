#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

namespace lumo::app {

// One multipart/form-data POST over libcurl, run on a worker thread; the outcome comes back on
// the thread that owns this object (the main thread) as Finished(status, body) with the final
// HTTP status (never an interim 100), or Failed(curlCode, message). Peers are always verified;
// `caFile` adds a trusted CA file (tests use a throw-away CA). A transfer that receives nothing
// for `stallSeconds` fails. Only one transfer at a time; a destroyed object drops a late result.
class FormPost final : public QObject {
    Q_OBJECT
public:
    using Fields = QList<QPair<QString, QByteArray>>;

    explicit FormPost(QObject* parent = nullptr);
    ~FormPost() override;

    void SetCaFile(const QString& caFile) { mCaFile = caFile; }
    void SetStallSeconds(int seconds) { mStallSeconds = seconds; }
    // Starts the post; returns at once.
    void Post(const QString& url, const Fields& fields);
    bool IsBusy() const { return mBusy; }

signals:
    void Finished(int status, const QByteArray& body);
    void Failed(int code, const QString& message);

private:
    QString mCaFile;
    int mStallSeconds = 60;
    bool mBusy = false;
    std::shared_ptr<bool> mAlive;
};

}  // namespace lumo::app
