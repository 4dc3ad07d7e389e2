// kv4410: the desktop companion program of the KV4410 bench multimeter.

#include "mainwindow.h"
#include "recordingfolder.h"

#include <QApplication>
#include <QIcon>
#include <QTextCodec>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() +
                                     QStringLiteral("/plugins"));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    RecordingFolder::useProgramNames(); // "Korvane", "KV4410 1.00"
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image/app.ico")));

    int result = 0;
    {
        MainWindow window;
        window.show();
        window.offerRestore();
        result = app.exec();
    } // the window's destructor writes options.ini, after the event loop has ended
    return result;
}
