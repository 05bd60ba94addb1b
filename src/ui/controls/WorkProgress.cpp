#include "ui/controls/WorkProgress.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace lumo::ui::controls {

WorkProgress::WorkProgress(QLabel* label, QProgressBar* bar, QPushButton* cancel, QObject* parent)
    : QObject(parent), mLabel(label), mBar(bar), mCancel(cancel)
{
    // A click is Cancel's (the button was enabled), also for the other works that follow the same
    // button: each cancels its own.
    if (mCancel)
        connect(mCancel, &QPushButton::clicked, this, [this] {
            if (!mWork.IsValid())
                return;
            mCancel->setEnabled(false);
            mWork.Cancel();
        });
}

void WorkProgress::Follow(const core::WorkHandle& work)
{
    mWork = work;
    mEnded = false;
    auto* watcher = new QFutureWatcher<void>(this);
    // The text shown is the work's latest, read as the watcher tells a change: one the watcher
    // itself would not carry (with the range, or with a value it dropped) is shown all the same.
    const auto showText = [this] {
        const QString text = mWork.ProgressText();
        if (mLabel && !text.isEmpty())
            mLabel->setText(text);
    };
    connect(watcher, &QFutureWatcher<void>::progressRangeChanged, this, [this, showText](int minimum, int maximum) {
        if (mBar)
            mBar->setRange(minimum, maximum);
        showText();
    });
    connect(watcher, &QFutureWatcher<void>::progressValueChanged, this, [this, showText](int value) {
        if (mBar)
            mBar->setValue(value);
        showText();
    });
    connect(watcher, &QFutureWatcher<void>::progressTextChanged, this, showText);
    // Cancelled from anywhere (a quit too): nothing more to ask of the button.
    connect(watcher, &QFutureWatcher<void>::canceled, this, [this] {
        if (mCancel)
            mCancel->setEnabled(false);
    });
    watcher->setFuture(work.Future());
    // The watcher's end is the promise's, which the carrier finishes after the body returned.
    work.WhenEnded(this, [this, watcher] {
        watcher->deleteLater();
        mEnded = true;
        emit Ended();
    });
}

bool WorkProgress::Following() const
{
    return mWork.IsValid() && !mEnded && mWork.IsRunning();
}

void WorkProgress::Cancel()
{
    if (mCancel) {
        if (!mCancel->isEnabled())
            return;
        mCancel->setEnabled(false);
    }
    mWork.Cancel();
}

}  // namespace lumo::ui::controls
