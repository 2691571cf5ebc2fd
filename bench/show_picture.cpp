// show_picture PICTURE: a full-screen window on every screen, the picture pixel for pixel at the
// top-left corner of the first one, on a white backdrop; for timing requests on a Wayland desktop,
// where no root window shows a background. Runs until killed.
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

class Board final : public QWidget {
public:
    Board(QScreen* screen, const QImage* picture) : picture_(picture)
    {
        setWindowTitle("Picture");
        setScreen(screen);
        setGeometry(screen->geometry());
        showFullScreen();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (picture_) {
            QImage shown = *picture_;
            shown.setDevicePixelRatio(devicePixelRatioF());
            painter.drawImage(QPoint(0, 0), shown);
        }
    }

private:
    const QImage* picture_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: show_picture PICTURE\n", stderr);
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "show_picture: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::unique_ptr<Board>> boards;
    for (QScreen* screen : QGuiApplication::screens())
        boards.push_back(std::make_unique<Board>(screen, boards.empty() ? &picture : nullptr));
    return QApplication::exec();
}
