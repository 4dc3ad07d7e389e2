#include "recordingfolder.h"

#include "dmmdata.h"
#include "recordingcsv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

const QString kOpenSuffix = QStringLiteral(".open.csv");
const QString kClosedSuffix = QStringLiteral(".csv");

// 2026-12-13_14-03-07.125[-N]_FUNCTION[.open].csv
const QRegularExpression &namePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.\\d{3}(-\\d+)?_[^/]*\\.csv$"));
    return pattern;
}

QString safeFunction(const QString &function)
{
    QString safe;
    for (const QChar c : function)
        safe.append(c.isLetterOrNumber() && c.unicode() < 0x80 ? c : QLatin1Char('-'));
    return safe.isEmpty() ? QStringLiteral("none") : safe;
}

} // namespace

namespace RecordingFolder
{

void useProgramNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(
        QStringLiteral("%1 %2").arg(QStringLiteral("KV4410"), QStringLiteral("1.00")));
}

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/recordings");
}

QString openFileName(const QDateTime &start, const QString &function)
{
    return start.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss.zzz")) + QLatin1Char('_') +
           safeFunction(function) + kOpenSuffix;
}

QString closedFileName(const QString &openName)
{
    if (!openName.endsWith(kOpenSuffix))
        return openName;
    return openName.left(openName.size() - kOpenSuffix.size()) + kClosedSuffix;
}

bool isOpenName(const QString &fileName)
{
    return fileName.endsWith(kOpenSuffix);
}

QStringList recordings(const QString &folder)
{
    const QDir dir(folder);
    QStringList names = dir.entryList(QStringList{QStringLiteral("*.csv")}, QDir::Files);
    QStringList paths;
    // The names start with the start time, so their order is the order of the starts.
    std::sort(names.begin(), names.end());
    for (const QString &name : qAsConst(names)) {
        if (namePattern().match(name).hasMatch())
            paths.append(dir.filePath(name));
    }
    return paths;
}

bool isLive(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

Info inspect(const QString &path)
{
    Info info;
    info.path = path;
    info.endedCleanly = !isOpenName(path);
    info.live = isLive(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        info.error = file.errorString();
        return info;
    }
    const QByteArray data = file.readAll();
    info.size = data.size();
    const RecordingCsvReader::Result result =
        RecordingCsvReader::parse(data, RecordingCsvReader::Tail::DropUnterminated);
    if (!result.ok()) {
        info.error = result.error;
        return info;
    }
    info.count = qint64(result.readings.size());
    info.validLength = data.lastIndexOf('\n') + 1;
    if (!result.readings.empty()) {
        info.function = result.readings.front()->function();
        info.start = result.readings.front()->time();
        info.end = result.readings.back()->time();
    }
    return info;
}

Info unfinished(const QString &folder)
{
    const QStringList paths = recordings(folder);
    if (paths.isEmpty() || !isOpenName(paths.last()))
        return Info();
    Info info = inspect(paths.last());
    if (info.live || !info.error.isEmpty() || info.count == 0)
        return Info();
    return info;
}

QStringList applyRetention(const QString &folder, qint64 limit, const QString &keep)
{
    const QStringList paths = recordings(folder);
    qint64 total = 0;
    QList<qint64> sizes;
    for (const QString &path : paths) {
        sizes.append(QFileInfo(path).size());
        total += sizes.last();
    }
    QStringList removed;
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).absoluteFilePath();
    for (int i = 0; i < paths.size() && total > limit; ++i) {
        if (QFileInfo(paths[i]).absoluteFilePath() == kept || isLive(paths[i]))
            continue;
        if (QFile::remove(paths[i])) {
            total -= sizes[i];
            removed.append(paths[i]);
        }
    }
    return removed;
}

} // namespace RecordingFolder
