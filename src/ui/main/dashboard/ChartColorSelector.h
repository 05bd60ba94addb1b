#pragma once

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/Handler.h"
#include "ui/controls/OpensOnce.h"

#include <QColor>
#include <QWidget>

namespace lumo::ui::main {

// A painted area of one colour, nothing else.
class ColorSwatch final : public QWidget {
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget* parent = nullptr);
    QColor Colour() const { return mColour; }
    // A different colour repaints and raises ColorChanged; the same one does nothing.
    void SetColour(const QColor& colour);

signals:
    void ColorChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor mColour = QColor(0, 0, 0);
};

// The colour row of a dashboard widget's edit page: the colour with a lighter and a darker shade
// beside it, "Select..." (the colour panel) and an optional "Reset" to the owner's default.
// Keeps no settings of its own. Main thread.
class ChartColorSelector final : public controls::OpensOnce<QWidget> {
    Q_OBJECT
public:
    explicit ChartColorSelector(QWidget* parent = nullptr);

    QColor Colour() const;
    // From code: the swatches follow, ColorChanged is not raised.
    void SetColour(const QColor& colour);
    // The row's name for assistive technology ("Color 1"); the buttons say "Select Color 1".
    void SetRowName(const QString& name);
    bool HasResetButton() const { return mHasResetButton; }
    void SetHasResetButton(bool shown);
    // Returns to DefaultColor (opaque black when unhandled); raises ColorChanged when that
    // changed the colour, then WasReset in every case.
    void Reset();

    // The "Color", "Lighter" and "Darker" headings above a column of rows whose swatches start at
    // `topLeft` (the heading row's top left, in `parent`'s coordinates), in the small font.
    static void AddHeadings(QWidget* parent, const QPoint& topLeft);

    // The colour Reset returns to.
    controls::Handler<QColor()> DefaultColor;

    ColorSwatch* MainSwatch() const { return mMain; }
    ColorSwatch* LighterSwatch() const { return mLight; }
    ColorSwatch* DarkerSwatch() const { return mDark; }
    controls::CrossPlatformControls::CrossPlatformPushButton* SelectButton() const { return mSelect; }
    controls::CrossPlatformControls::CrossPlatformPushButton* ResetButton() const { return mReset; }

signals:
    // A colour chosen by the user (Select... or Reset): the new colour, then the previous one.
    void ColorChanged(const QColor& colour, const QColor& previous);
    void Open();
    void WasReset();

protected:
    void OnFirstShow() override;

private:
    void SelectColor();
    void MainColorChanged();

    ColorSwatch* mMain;
    ColorSwatch* mLight;
    ColorSwatch* mDark;
    controls::CrossPlatformControls::CrossPlatformPushButton* mSelect;
    controls::CrossPlatformControls::CrossPlatformPushButton* mReset;
    bool mHasResetButton = false;
};

}  // namespace lumo::ui::main
