#pragma once

#include "ui/controls/Handler.h"

#include <QAccessible>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace lumo::ui::controls {

// A row of clickable tab headings, painted as a segmented bar over a light grey panel, that
// keeps its owner's page panel on the selected heading. The owner answers GetPagePanel and
// GetPanelHeadings and hears of every selection through Change (ChangedByCode for a write of
// Value, ChangedByUser for a click). Each heading can be disabled on its own; a click on a
// disabled heading does nothing. Tab reaches the header and the arrow keys choose headings as
// clicks do; on the accessibility bus the header is a page tab list of the headings. One class
// serves both control families. Main thread.
class LumoTabPanelController : public QWidget {
    Q_OBJECT
public:
    explicit LumoTabPanelController(QWidget* parent = nullptr);
    ~LumoTabPanelController() override;

    Handler<QStackedWidget*()> GetPagePanel;
    Handler<std::optional<QStringList>()> GetPanelHeadings;

    qint64 Value() const { return mValue; }
    void SetValue(qint64 index);
    bool Enable() const { return isEnabled(); }
    void SetEnable(bool enabled);
    void SetHeadingEnable(const QString& heading, bool enabled);
    bool GetHeadingEnable(const QString& heading) const;
    void SetTabEnable(qint64 index, bool enabled);
    void DisableAllOtherHeadings(const QString& heading);
    void DisableAllOtherTabs(qint64 index);
    // Chooses a heading as a click on it does (ChangedByUser); a disabled heading or an index
    // outside the headings changes nothing. The keyboard and the accessibility bus press here.
    void ChooseHeading(qint64 index);
    const QStringList& TabHeaders() const { return headings; }
    const QList<bool>& HeadingEnables() const { return headingEnables; }
    const QList<QPair<int, int>>& Segments() const { return segments; }
    QWidget* Header() const { return header; }

    // Paints the header once off screen, as its first paint would, so that clicks can select.
    void PaintHeaderForLayout();
    // Draws the header into `g` (the header canvas's size W x H).
    void PaintMacHeader(QPainter& g, int width, int height);
    // Appends seven points of an arc (angles in degrees, 0 right, 90 down).
    static void AddQuarterCircle(QList<QPointF>& points, double centreX, double centreY, double radius,
                                 double startAngle, double endAngle);
    // The 30 points of the panel's outline for a controller W x H with the header at hl, ht, hw, hh.
    static QList<QPointF> PanelPoints(int width, int height, int hl, int ht, int hw, int hh);

signals:
    void Change();
    void ChangedByCode();
    void ChangedByUser();
    void Open();
    void Resized();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStackedWidget* tabs();
    void GetHeadingStuff();
    void RepositionHeader();
    void Select(qint64 index, bool byUser);
    // Left/Right (and Up/Down) choose the previous or next enabled heading, Home/End the first
    // or last; true when the key was one of them.
    bool HeaderKey(int key);
    // Tells assistive technology of the selected heading (its focus or its selection).
    void AnnounceHeading(QAccessible::Event kind);
    // fromShow: the first show always opens; any earlier use opens once the page panel is known.
    void RunOpeningSequence(bool fromShow);

    QStringList headings;
    QList<bool> headingEnables;
    QList<QPair<int, int>> segments;
    qint64 mValue = 0;
    QPointer<QStackedWidget> mtabs;
    QWidget* header;
    bool mOpened = false;
};

using LumoTabPanelController2 = LumoTabPanelController;

}  // namespace lumo::ui::controls
