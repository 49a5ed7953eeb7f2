/*
 * Builds the greeting page once, in the constructor, from the name and the department held in the
 * session store. The department passes through one mapping that turns "None" into a notice, and
 * the raw value is kept beside the shown one. The title bar sits on top, then a row with the texts
 * at the left and the round picture at the right.
 */
#include "pages/home_page.h"

#include "utils/assets.h"
#include "utils/fonts.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The toolkit's default text colour on a light page.
const QColor kTextColor = QColor::fromRgba(0xDD000000u);

// Uses the store already held in AccInfo::acc, and calls AccInfo::init() only while that is null.
PreferencesStore &store()
{
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

// A picture filling a circle, cropped to cover it.
class RoundPicture final : public QWidget {
public:
    // The fixed size keeps the widget square, so the ellipse drawn in its rectangle is a circle:
    // radius 45 gives 90 by 90.
    RoundPicture(const QString &file, int radius, QWidget *parent)
        : QWidget(parent), m_picture(file)
    {
        setObjectName(QStringLiteral("userPicture"));
        setFixedSize(2 * radius, 2 * radius);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        p.setClipPath(circle);
        // A picture that did not load leaves a grey disc, since the clip is already set; scaling
        // an empty size would give nothing to draw.
        if (m_picture.isNull()) {
            p.fillRect(rect(), Qt::lightGray);
            return;
        }
        // Expanding keeps the proportions and fills both sides: a 200 by 100 picture in a 90 by 90
        // widget becomes 180 by 90, and the clip cuts the overhang left and right.
        const QSize cover = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        QRect target(QPoint(), cover);
        target.moveCenter(rect().center());
        p.drawPixmap(target, m_picture);
    }

private:
    QPixmap m_picture;
};

QLabel *makeText(QWidget *parent, const QString &name, const QString &text, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kTextColor);
    label->setPalette(palette);
    return label;
}

} // namespace

HomePage::HomePage(QWidget *parent) : GradientBackground(parent)
{
    m_rawname = store().getString(SessionKeys::name).value_or(QStringLiteral("null"));
    m_rawdept = store().getString(SessionKeys::department).value_or(QStringLiteral("null"));
    // The match is exact and case-sensitive. A department that is absent reads as "null" and so
    // shows as "NULL", not as the notice.
    const bool noAccess = m_rawdept == QStringLiteral("None");
    m_dept = noAccess ? QStringLiteral("NO ACCESS, CONTACT YOUR ADMINISTRATOR") : m_rawdept.toUpper();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // No colour of its own: the gradient shows through.
    column->addWidget(new TitleBar(this));

    auto *body = new QHBoxLayout;
    body->setContentsMargins(35, 35, 35, 0);
    body->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(makeText(this, QStringLiteral("welcomeText"), QStringLiteral("Welcome,"),
                              Fonts::poppins(26, QFont::Normal)));
    texts->addWidget(makeText(this, QStringLiteral("nameText"), m_rawname + QLatin1Char('!'),
                              Fonts::poppins(32, QFont::Bold)));
    auto *dept = makeText(this, QStringLiteral("departmentText"), QLatin1Char(' ') + m_dept,
                          Fonts::poppins(noAccess ? 15 : 24, QFont::Normal));
    dept->setWordWrap(true);
    texts->addWidget(dept);
    body->addLayout(texts, 1);
    body->addWidget(new RoundPicture(Assets::path(QStringLiteral("images/user_icon.png")),
                                     pictureRadius, this),
                    0, Qt::AlignTop);
    column->addLayout(body);
    column->addStretch(1);
}
