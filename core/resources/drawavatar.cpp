// Draws the placeholder avatar: a white head-and-shoulders silhouette on a mid grey, stored as an
// 8-bit palette of greys so that the PNG stays small.
//
//   orvel_draw_avatar core/resources/dummy_avatar.png

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVector>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }

    const int size = 300;
    const QColor background(0xBA, 0xBA, 0xBA);

    QImage canvas(size, size, QImage::Format_RGB32);
    canvas.fill(background);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);

        painter.drawEllipse(QPointF(150, 112), 56, 60);

        // Shoulders: a rounded bust whose bottom runs off the picture.
        QPainterPath shoulders;
        shoulders.moveTo(28, 300);
        shoulders.cubicTo(28, 236, 70, 196, 124, 192);
        shoulders.lineTo(176, 192);
        shoulders.cubicTo(230, 196, 272, 236, 272, 300);
        shoulders.closeSubpath();
        painter.drawPath(shoulders);
    }

    // Only the greys between the background and white occur; a palette of just those keeps
    // the file small.
    const int first = background.red();
    QVector<QRgb> palette;
    for (int grey = first; grey <= 0xFF; ++grey) {
        palette.append(qRgb(grey, grey, grey));
    }
    QImage avatar(size, size, QImage::Format_Indexed8);
    avatar.setColorTable(palette);
    for (int y = 0; y < size; ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        uchar *out = avatar.scanLine(y);
        for (int x = 0; x < size; ++x) {
            out[x] = uchar(qBound(first, qGray(in[x]), 0xFF) - first);
        }
    }

    if (!avatar.save(QString::fromLocal8Bit(argv[1]), "PNG", 0)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
