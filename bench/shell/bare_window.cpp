// The floor for the start-up benchmark: a bare Qt Widgets main window of Quorla's default size,
// with nothing in it.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.move(48, 57);
    window.resize(828, 616);
    window.show();
    return app.exec();
}
