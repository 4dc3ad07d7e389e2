#include "recordingscommand.h"

#include "recordingcsv.h"
#include "recordingfolder.h"

#include <QFileInfo>

int runRecordings(const QStringList &args, std::FILE *out, std::FILE *err)
{
    if (args.size() > 1 || (args.size() == 1 && args[0].startsWith(QLatin1Char('-')))) {
        std::fprintf(err, "kv4410-cli: usage: kv4410-cli recordings [FOLDER]\n");
        return 2;
    }
    QString folder;
    if (args.isEmpty()) {
        folder = RecordingFolder::defaultPath(); // kv4410-cli goes by the program's names
    } else {
        folder = args[0];
        if (!QFileInfo(folder).isDir()) {
            std::fprintf(err, "kv4410-cli: %s is not a folder\n", qPrintable(folder));
            return 2;
        }
    }

    // Each file is read in constant memory, a block at a time: its rows are counted, the
    // first and the last looked at. Every file whose header is a recording's is listed,
    // whatever its name; what is left out is named, with why.
    const RecordingFolder::Listing listing = RecordingFolder::list(folder);
    for (const QString &line : listing.skipped)
        std::fprintf(err, "kv4410-cli: %s\n", line.toUtf8().constData());
    for (const RecordingFolder::Info &info : listing.recordings) {
        const QByteArray name = QFileInfo(info.path).fileName().toUtf8();
        if (!info.unreadable.isEmpty())
            std::fprintf(err, "kv4410-cli: %s: %s; the readings before it are listed\n",
                         name.constData(), info.unreadable.toUtf8().constData());
        const char *ended = info.live ? "recording" : info.endedCleanly ? "yes" : "no";
        std::fprintf(out, "%s\t%s\t%s\t%s\t%lld\t%s\t%d\n", name.constData(),
                     info.function.toUtf8().constData(),
                     RecordingCsvWriter::timeText(info.start).constData(),
                     RecordingCsvWriter::timeText(info.end).constData(),
                     static_cast<long long>(info.count), ended, info.markers);
    }
    return std::fflush(out) == 0 ? 0 : 2;
}
