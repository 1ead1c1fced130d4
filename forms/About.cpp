/*
 * Builds the about dialog entirely in code. The constructor sets the form's properties, then
 * creates the controls one after another, giving each its name, parent and bounds. The picture
 * comes from programIcon, which paints on a true-colour canvas and then translates it pixel by
 * pixel into a 16-colour indexed image.
 */
#include "About.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

// The constructor does not assign this pointer, so it stays null until other code stores a form in
// it.
TAboutBox* AboutBox = nullptr;

namespace {

// The standard 16-colour palette.
// clang-format off
const QList<QRgb> kPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128),   qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255), qRgb(255, 255, 255)};
// clang-format on

// The program's picture, 74 x 70 in 16 colours: a yellow pencil writing on a
// sheet with blue lines, on a grey ground. Drawn without antialiasing, so
// that every pixel is one of the palette's colours.
QImage programIcon() {
    // Take further colours from kPalette as well: a pixel of a colour outside it turns silver in
    // the final conversion.
    const QColor black(kPalette[0]), olive(kPalette[3]), silver(kPalette[7]), grey(kPalette[8]),
        red(kPalette[9]), yellow(kPalette[11]), blue(kPalette[12]), white(kPalette[15]);
    // QPainter cannot paint on an indexed image, hence the detour through RGB32.
    QImage canvas(74, 70, QImage::Format_RGB32);
    canvas.fill(silver);
    {
        // The inner block ends the painter before the canvas is read back below.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing, false);

        // The sheet, its shadow, its ruling and a red margin.
        p.fillRect(QRect(9, 7, 42, 60), grey);
        p.setPen(black);
        p.setBrush(white);
        // The one-pixel outline makes the sheet cover x 6 to 47 and y 4 to 63. The grey fill
        // reaches 50 and 66, which leaves a shadow three pixels wide at the right and bottom.
        p.drawRect(QRect(6, 4, 41, 59));
        p.setPen(blue);
        // Gives eight rules, at y = 12, 18 and so on to 54.
        for (int y = 12; y <= 58; y += 6)
            p.drawLine(8, y, 45, y);
        p.setPen(red);
        p.drawLine(13, 5, 13, 62);

        // What is written so far, and the line the pencil is on.
        p.setPen(black);
        // Zigzags in steps of two pixels between y - 1 and y - 4, just above the rule at y. For
        // (18, 16, 43) the points are (16, 17), (18, 14), (20, 17) and so on, ending at x = 42.
        const auto scribble = [&](int y, int from, int to) {
            QPolygon line;
            for (int x = from; x <= to; x += 2)
                line << QPoint(x, ((x - from) / 2) % 2 ? y - 4 : y - 1);
            p.drawPolyline(line);
        };
        scribble(18, 16, 43);
        scribble(24, 16, 39);
        scribble(30, 16, 42);
        scribble(36, 16, 33);
        scribble(48, 16, 28);

        // The pencil, from its point on the sheet up to the right.
        p.translate(29, 47);
        p.rotate(-45);
        p.setPen(black);
        p.setBrush(white);
        p.drawPolygon(QPolygonF({{0, 0}, {12, -5}, {12, 5}}));
        p.setBrush(black);
        p.drawPolygon(QPolygonF({{0, 0}, {4, -2}, {4, 2}}));
        p.setBrush(yellow);
        p.drawRect(QRectF(12, -5, 32, 10));
        // Without an outline the olive shading stays inside the yellow body's black border. The
        // pen must be set again for the parts that follow.
        p.setPen(Qt::NoPen);
        p.setBrush(olive);
        p.drawRect(QRectF(13, 1.5, 30.5, 3));
        p.setPen(black);
        p.setBrush(silver);
        p.drawRect(QRectF(44, -5, 5, 10));
        p.setBrush(red);
        p.drawRect(QRectF(49, -5, 6, 10));
    }
    QImage image(canvas.size(), QImage::Format_Indexed8);
    image.setColorTable(kPalette);
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            // The match is exact because both sides are opaque QRgb values; yellow, for example,
            // gives index 11. The fallback 7 is silver, the background.
            const qsizetype index = kPalette.indexOf(canvas.pixel(x, y));
            image.setPixel(x, y, index < 0 ? 7 : int(index));
        }
    return image;
}

}  // namespace

TAboutBox::TAboutBox(TComponent* owner) : TForm(owner) {
    // The stored description, in stored order.
    SetName(QStringLiteral("AboutBox"));
    SetLeft(311);
    SetTop(223);
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetCaption(QStringLiteral("About TNumoraTable..."));
    SetClientSize(298, 213);
    SetFont(MakeFont(QStringLiteral("MS Sans Serif"), -11));
    SetPosition(TPosition::poScreenCenter);
    SetPixelsPerInch(96);
    SetTextHeight(13);

    Panel1 = new TPanel(this);
    Panel1->SetName(QStringLiteral("Panel1"));
    Panel1->SetParent(this);
    Panel1->SetBounds(8, 8, 281, 161);
    Panel1->SetBevelInner(TBevelCut::bvRaised);
    Panel1->SetBevelOuter(TBevelCut::bvLowered);
    Panel1->SetTabOrder(0);

    ProgramIcon = new TImage(this);
    ProgramIcon->SetName(QStringLiteral("ProgramIcon"));
    ProgramIcon->SetParent(Panel1);
    ProgramIcon->SetBounds(8, 8, 77, 73);
    // The image is 74 by 70 and the control 77 by 73, so it fits unscaled. It is painted anew for
    // each form.
    ProgramIcon->SetPicture(programIcon());

    ProductName = new TLabel(this);
    ProductName->SetName(QStringLiteral("ProductName"));
    ProductName->SetParent(Panel1);
    ProductName->SetBounds(88, 16, 112, 13);
    ProductName->SetCaption(QStringLiteral("TNumoraTable Manager"));

    Version = new TLabel(this);
    Version->SetName(QStringLiteral("Version"));
    Version->SetParent(Panel1);
    Version->SetBounds(88, 40, 61, 13);
    Version->SetCaption(QStringLiteral("version 0.5.2"));

    Copyright = new TLabel(this);
    Copyright->SetName(QStringLiteral("Copyright"));
    Copyright->SetParent(Panel1);
    Copyright->SetBounds(8, 88, 157, 13);
    Copyright->SetCaption(QStringLiteral("Copyright (c) 2026 Vorlane Ltd."));

    Comments = new TLabel(this);
    Comments->SetName(QStringLiteral("Comments"));
    Comments->SetParent(Panel1);
    // Wrapping first: a label that does not wrap takes its caption's width.
    Comments->SetWordWrap(true);
    Comments->SetBounds(8, 104, 108, 26);
    Comments->SetCaption(QStringLiteral("Questions: help@vorlane.test"));

    OKButton = new TButton(this);
    OKButton->SetName(QStringLiteral("OKButton"));
    OKButton->SetParent(this);
    // Centred in the client width of 298: 111 pixels remain on the left and 112 on the right.
    OKButton->SetBounds(111, 180, 75, 25);
    OKButton->SetCaption(QStringLiteral("OK"));
    OKButton->SetDefault(true);
    // No click handler is attached here; the button carries only its modal result.
    OKButton->SetModalResult(mrOk);
    OKButton->SetTabOrder(1);
}
