#include "ui/qt/AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>

QPixmap ZOLT_AppIconPixmap(int nSize) {
    QPixmap pm(nSize, nSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, nSize - 1.0, nSize - 1.0);
    QRadialGradient g(r.center(), nSize / 2.0);
    g.setColorAt(0.0, QColor(235, 240, 250));
    g.setColorAt(0.55, QColor(150, 175, 225));
    g.setColorAt(1.0, QColor(60, 85, 160));
    p.setPen(QPen(QColor(40, 50, 90), nSize / 32.0 + 0.5));
    p.setBrush(g);
    p.drawEllipse(r);
    const double dHole = nSize * 0.16;
    p.setBrush(Qt::white);
    p.drawEllipse(r.center(), dHole, dHole);
    QFont font;
    font.setBold(true);
    font.setPixelSize(int(nSize * 0.42));
    p.setFont(font);
    p.setPen(QColor(200, 30, 40));
    p.drawText(QRectF(0, 0, nSize * 0.55, nSize * 0.55), Qt::AlignCenter, QStringLiteral("Z"));
    return pm;
}

QIcon ZOLT_AppIcon() {
    QIcon icon;
    for (int n : {16, 32, 48, 64}) icon.addPixmap(ZOLT_AppIconPixmap(n));
    return icon;
}
