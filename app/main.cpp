// kv4410: the desktop companion program of the KV4410 bench multimeter.

#include "mainwindow.h"
#include "recordingfolder.h"
#include "terminationsignals.h"

#include <QApplication>
#include <QIcon>
#include <QTextCodec>

#include <cstdio>
#include <cstring>

namespace
{

const char kVersion[] =
    "kv4410 " KV4410_VERSION "\n"
    "Copyright (C) 2026 kv4410 developers\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

} // namespace

int main(int argc, char **argv)
{
    // Answered before the application starts, so that it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(kVersion, stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
    }
    QApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() +
                                     QStringLiteral("/plugins"));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    RecordingFolder::useProgramNames(); // "Korvane", "KV4410 1.00"
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image/app.ico")));

    // `kill`, `systemctl stop`, a desktop logging out or Ctrl+C in a terminal end the program
    // as "Exit" does: the link and the recording closed, options.ini written.
    TerminationSignals termination;
    int result = 0;
    {
        MainWindow window;
        QObject::connect(&termination, &TerminationSignals::received, &window, [&window] {
            window.close();
            // Also ends the loop of a dialog that is open (its answer is Cancel).
            QCoreApplication::quit();
        });
        window.show();
        window.offerRestore();
        // A signal during the restore question has ended things already.
        if (termination.lastSignal() == 0)
            result = app.exec();
    } // the window's destructor writes options.ini, after the event loop has ended
    return result;
}
