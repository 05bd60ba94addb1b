/*
 * Builds the one About window and draws its logo. Show makes the window when the shared pointer is
 * empty and brings it to the front. Closing deletes the window, which empties the QPointer, so a
 * later Show builds a new one. Size and coordinates are fixed, and the white background and black
 * text do not follow the desktop's colours.
 */
#include "app/shell/WindowAbout.h"

#include "platform/gui/WindowPlacement.h"

#include <QDate>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

namespace lumo::app {

namespace {

QPointer<WindowAbout> gWindow;

// Paints the logo centred at its nominal size, the double-resolution picture on dense screens.
class LogoCanvas final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Loaded at the first paint and kept for later ones, as a QPixmap needs the running
        // application.
        static const QPixmap normal(QStringLiteral(":/shell/PictureVantrelLogo.jpg"));
        static const QPixmap dense(QStringLiteral(":/shell/PictureVantrelLogo@2x.png"));
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (normal.isNull())
            return;
        QPixmap picture = normal;
        if (devicePixelRatioF() > 1.0 && !dense.isNull()) {
            picture = dense;
            // The ratio keeps the logical size: a picture 400 pixels wide beside a normal one of
            // 200 gets 2.0 and still covers 200 units, so the origin computed from the normal size
            // fits both.
            picture.setDevicePixelRatio(qreal(dense.width()) / normal.width());
        }
        painter.drawPixmap(WindowAbout::LogoOrigin(width(), height(), normal.width(), normal.height()), picture);
    }
};

QLabel* CentredLabel(QWidget* parent, const QString& name, const QString& text, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(20, top, 296, 20);
    label->setStyleSheet(QStringLiteral("color: black;"));
    return label;
}

}  // namespace

QPoint WindowAbout::LogoOrigin(int canvasWidth, int canvasHeight, int width, int height)
{
    // For example, a 200 x 20 picture in a 296 x 28 canvas starts at (48, 4). A picture larger
    // than the canvas gets a negative origin and is cut at both sides.
    return {(canvasWidth - width) / 2, (canvasHeight - height) / 2};
}

WindowAbout::WindowAbout(const QString& version) : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Vantrel Lumo"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    auto* canvas = new LogoCanvas(this);
    canvas->setObjectName(QStringLiteral("Canvas1"));
    canvas->setGeometry(20, 20, 296, 28);

    QLabel* name = CentredLabel(this, QStringLiteral("LabelAppName"), QStringLiteral("Vantrel Lumo"), 60);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    mLabelVersion = CentredLabel(this, QStringLiteral("LabelVersion"), QStringLiteral("Version ") + version, 80);
    QFont small = mLabelVersion->font();
    // A share of the label's own size, so 10 points become 8.5; the years and company labels reuse
    // this font.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    mLabelVersion->setFont(small);
    mLabelYears = CentredLabel(this, QStringLiteral("LabelYears"),
                               QStringLiteral("Copyright \u00A9 %1").arg(QDate::currentDate().year()), 100);
    mLabelYears->setFont(small);
    QLabel* company = CentredLabel(this, QStringLiteral("LabelCompany"), QStringLiteral("Vantrel Metering"), 152);
    company->setFont(small);

    mOKButton = new QPushButton(QStringLiteral("Close"), this);
    mOKButton->setObjectName(QStringLiteral("OKButton"));
    mOKButton->setGeometry(128, 288, 80, 20);
    mOKButton->setDefault(true);
    mOKButton->hide();
    connect(mOKButton, &QPushButton::clicked, this, &QWidget::close);
    // The company label ends at 152 + 20 = 172, and a margin of 20 makes the height 192; the width
    // is 20 + 296 + 20.
    setFixedSize(336, company->y() + company->height() + 20);
}

WindowAbout* WindowAbout::Show(const QString& version)
{
    // The version counts only when a window is made; an open one keeps its text.
    if (!gWindow)
        gWindow = new WindowAbout(version);
    // An open window stays where the user put it.
    if (!gWindow->isVisible())
        platform::CenterOnMainScreen(*gWindow);
    gWindow->show();
    gWindow->raise();
    gWindow->activateWindow();
    return gWindow;
}

WindowAbout* WindowAbout::Instance()
{
    return gWindow;
}

}  // namespace lumo::app
