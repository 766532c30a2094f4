// Mirla's entry point. The main window comes with its own subsystem; until
// then the program shows a minimal window.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Mirla"));
    window.setObjectName(QStringLiteral("Main"));
    window.setMinimumSize(320, 120);
    window.show();
    return app.exec();
}
