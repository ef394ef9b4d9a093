// The floor for the start-up benchmark: a bare Qt Widgets main window of Quorla's default size,
// with nothing in it. "--raster": without OpenGL-capable surfaces, as Quorla starts.
#include <cstring>
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--raster") == 0)
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QMainWindow window;
    window.move(48, 57);
    window.resize(828, 616);
    window.show();
    return app.exec();
}
