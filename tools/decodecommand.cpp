/*
 * Runs the decode command: it reads a raw capture from FILE or standard input in 64 KiB blocks.
 * Each block goes to FrameDecoder::decodeChunk, which keeps a partial frame in rxBuffer until the
 * next block. Each reading the decoder yields is written as a CSV row through CsvWriter. While
 * decoding, a temporary message handler sends Qt messages other than debug lines to err. At the
 * end the command prints counts of bytes, readings and checksum errors, and returns 2 on a read or
 * write failure, else 0.
 */
#include "decodecommand.h"

#include "commandarguments.h"
#include "csvwriter.h"
#include "dmmdata.h"
#include "dmmfunction.h"
#include "framedecoder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>

namespace
{

constexpr qint64 kBlockSize = 1 << 16;

// Where toStderr writes; set just before the handler is installed, since a Qt message handler
// receives no user pointer.
std::FILE *gErr = nullptr;

// The decoder's debug line of a checksum error says less than the line written for it here;
// other messages go to standard error.
void toStderr(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(gErr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

int runDecode(const QStringList &args, std::FILE *out, std::FILE *err)
{
    // At most one word is allowed; no word, or "-", means standard input.
    if (args.size() > 1 || (args.size() == 1 && args[0].startsWith(QLatin1Char('-')) &&
                            args[0] != QLatin1String("-"))) {
        std::fprintf(err, "kv4410-cli: usage: kv4410-cli decode [FILE]\n");
        return 2;
    }
    const QString name = args.isEmpty() ? QStringLiteral("-") : args[0];

    QFile file;
    bool opened;
    if (name == QLatin1String("-")) {
        // DontCloseHandle leaves stdin open when the QFile is destroyed.
        opened = file.open(stdin, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    } else {
        file.setFileName(name);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        std::fprintf(err, "kv4410-cli: cannot read %s: %s\n", qPrintable(name),
                     qPrintable(file.errorString()));
        return 2;
    }

    const QList<DMMFunction *> table = createFunctionTable();
    // The decoder looks up each frame's code in this table; its entries are deleted with
    // qDeleteAll once decoding ends.
    const auto lookup = [&table](quint8 code) { return findFunctionIn(table, code); };

    CsvWriter csv(out);
    csv.writeHeader();
    qint64 index = 0;
    const auto sink = [&](DMMData *reading) {
        // The sink takes ownership of each reading and frees it after its row is written; index
        // counts the rows and is the readings total printed at the end.
        std::unique_ptr<DMMData> owned(reading);
        csv.writeReading(index++, *owned);
    };

    gErr = err;
    const QtMessageHandler previous = qInstallMessageHandler(toStderr);
    QByteArray rxBuffer;
    FrameDecoder::ArrivalClock clock;
    // bytes still holds the offset of the current block's start while decodeChunk runs, because it
    // is increased only afterwards, so checksumError reports offsets into the whole input.
    qint64 bytes = 0, checksumErrors = 0, frames = 0;
    // One line per damaged frame: where it starts in the input, and the sums.
    const auto checksumError = [&](qint64 position, quint8 expected, quint8 found) {
        std::fprintf(err, "Check Sum error at byte %lld: expected 0x%02x, found 0x%02x\n",
                     static_cast<long long>(bytes + position), unsigned(expected), unsigned(found));
    };
    bool readError = false;
    for (;;) {
        const QByteArray block = file.read(kBlockSize);
        if (block.isEmpty()) {
            // A stream without size (a pipe, a terminal, a file of /proc) is "at its end"
            // whatever happened, so only the device's error tells a failed read from the end.
            readError = file.error() != QFileDevice::NoError;
            break;
        }
        const FrameDecoder::Stats stats =
            FrameDecoder::decodeChunk(rxBuffer, block, lookup, sink, clock, checksumError);
        bytes += block.size();
        checksumErrors += stats.checksumErrors;
        // Good frames, damaged frames and frames with unknown codes all count, so the "no meter
        // frames" hint appears only when nothing at all was recognised.
        frames += stats.readings + stats.checksumErrors + stats.unknownCodes;
    }
    qInstallMessageHandler(previous);
    qDeleteAll(table);

    // errno is cleared so that a value left by flush belongs to this write; if it stays 0, a
    // generic "write error" is printed instead.
    errno = 0;
    const bool written = csv.flush();
    const int writeErrno = errno;
    std::fprintf(err, "%s, %s, %s\n", qPrintable(countText(bytes, "byte", "bytes")),
                 qPrintable(countText(index, "reading", "readings")),
                 qPrintable(countText(checksumErrors, "checksum error", "checksum errors")));
    // The hint is left out after a read error, since the input was not read to its end.
    if (frames == 0 && !readError)
        std::fprintf(err, "kv4410-cli: no meter frames: is this a raw capture?\n");
    // A read error is reported ahead of a write error; both give exit code 2.
    if (readError) {
        std::fprintf(err, "kv4410-cli: error reading %s: %s\n", qPrintable(name),
                     qPrintable(file.errorString()));
        return 2;
    }
    if (!written) {
        std::fprintf(err, "kv4410-cli: cannot write the output: %s\n",
                     writeErrno != 0 ? std::strerror(writeErrno) : "write error");
        return 2;
    }
    return 0;
}
