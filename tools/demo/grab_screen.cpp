// Saves a picture of the screen of the display it runs on (an X server: QT_QPA_PLATFORM xcb),
// whole or its top left WIDTHxHEIGHT pixels.
// Usage: grab_screen OUTPUT.png [WIDTHxHEIGHT]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int width = -1, height = -1;
    if (argc < 2 || argc > 3 ||
        (argc == 3 &&
         (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width < 1 || height < 1))) {
        std::fprintf(stderr, "usage: grab_screen OUTPUT.png [WIDTHxHEIGHT]\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr ||
        !screen->grabWindow(0, 0, 0, width, height).save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "grab_screen: cannot grab the screen into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
