#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window("M3Q27 configuration tool");
    window.resize(1400, 800);
    window.show();
    return app.exec();
}
