#include "MainIcon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

// The colours of the standard 16-colour palette the picture uses.
const QColor kBlack(0, 0, 0), kNavy(0, 0, 128), kGrey(128, 128, 128), kYellow(255, 255, 0),
    kWhite(255, 255, 255);

// One size of the picture. `columns` are the x of the two inner rulings,
// `rows` the y of the rulings below the title row. Drawn without
// antialiasing, so that every pixel is a palette colour or transparent.
QImage drawSize(int side, const QRect& sheet, int titleBottom, const int (&columns)[2],
                const QList<int>& rows) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The shadow, one pixel down and right, then the sheet on it.
    p.fillRect(sheet.translated(side / 16, side / 16), kGrey);
    p.fillRect(sheet, kWhite);
    // The generator column, the last one.
    p.fillRect(QRect(QPoint(columns[1], titleBottom), sheet.bottomRight()), kYellow);
    // The title row.
    p.fillRect(QRect(sheet.topLeft(), QPoint(sheet.right(), titleBottom)), kNavy);
    p.setPen(kBlack);
    for (const int x : columns)
        p.drawLine(x, titleBottom + 1, x, sheet.bottom());
    for (const int y : rows)
        p.drawLine(sheet.left(), y, sheet.right(), y);
    p.setBrush(Qt::NoBrush);
    p.drawRect(sheet.adjusted(0, 0, -1, -1));
    return image;
}

}  // namespace

QIcon MainIcon() {
    QIcon icon;
    icon.addPixmap(
        QPixmap::fromImage(drawSize(32, QRect(1, 2, 28, 26), 7, {11, 20}, QList<int>{12, 17, 22})));
    icon.addPixmap(
        QPixmap::fromImage(drawSize(16, QRect(0, 1, 14, 13), 4, {5, 9}, QList<int>{7, 10})));
    return icon;
}
