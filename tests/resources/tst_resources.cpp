// Checks the compiled-in icons and pictures: every file is in the bundle, loads through
// Qt's image plug-ins (as QIcon and QPixmap read them) at the sizes the program relies on,
// and is drawn (not blank).
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

namespace
{

// What the bundle must hold: file name under :/image, the image sizes it carries (edge
// length in pixels, largest first) and how its ground looks.
enum class Ground { Transparent, Opaque };

struct Artwork {
    const char *name;
    QList<int> sizes;
    Ground ground;
};

const QList<Artwork> &artwork()
{
    static const QList<Artwork> list = {
        {"app.ico", {32, 16}, Ground::Transparent},
        {"exit.ico", {16}, Ground::Transparent},
        {"connect.ico", {16}, Ground::Transparent},
        {"save.ico", {16}, Ground::Transparent},
        {"remove.ico", {16}, Ground::Transparent},
        {"picture.ico", {16}, Ground::Transparent},
        {"print.ico", {16}, Ground::Transparent},
        {"option.ico", {16}, Ground::Transparent},
        {"hv.ico", {16}, Ground::Transparent},
        {"dio1.ico", {128}, Ground::Transparent},
        {"dio2.ico", {128}, Ground::Transparent},
        {"dio3.ico", {128}, Ground::Transparent},
        {"b.ico", {16}, Ground::Transparent},
        // drawn over the unit text of the chart read-out, so it must cover it
        {"b2g.ico", {16}, Ground::Opaque},
        {"dio.png", {16}, Ground::Transparent},
        {"sct2.png", {16}, Ground::Transparent},
    };
    return list;
}

struct IcoEntry {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    int imageBitCount = 0; // from the bitmap header the entry points at
};

// Reads the directory of an .ico file; returns false when it is not one.
bool readIcoDirectory(const QByteArray &data, QList<IcoEntry> &entries)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    if (data.size() < 6 || qFromLittleEndian<quint16>(bytes) != 0 ||
        qFromLittleEndian<quint16>(bytes + 2) != 1)
        return false;
    const int count = qFromLittleEndian<quint16>(bytes + 4);
    if (data.size() < 6 + 16 * count)
        return false;
    for (int i = 0; i < count; ++i) {
        const uchar *e = bytes + 6 + 16 * i;
        IcoEntry entry;
        entry.width = e[0] == 0 ? 256 : e[0];
        entry.height = e[1] == 0 ? 256 : e[1];
        entry.bitCount = qFromLittleEndian<quint16>(e + 6);
        const quint32 size = qFromLittleEndian<quint32>(e + 8);
        const quint32 offset = qFromLittleEndian<quint32>(e + 12);
        if (offset + quint64(size) > quint64(data.size()) || size < 40)
            return false;
        entry.imageBitCount = qFromLittleEndian<quint16>(bytes + offset + 14);
        entries.append(entry);
    }
    return true;
}

int countAlpha(const QImage &image, int lowest, int highest)
{
    int n = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(argb.pixel(x, y));
            if (a >= lowest && a <= highest)
                ++n;
        }
    return n;
}

QList<QImage> readAll(const QString &path)
{
    QList<QImage> images;
    QImageReader reader(path);
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (image.isNull())
            break;
        images.append(image);
    }
    return images;
}

} // namespace

class TstResources : public QObject
{
    Q_OBJECT
private slots:
    void bundleMatchesCommittedFiles();
    void imagesLoad_data();
    void imagesLoad();
    void iconFilesAre32BitColour_data();
    void iconFilesAre32BitColour();
    void picturesDiffer();
};

// A file added to resources/image but forgotten in resources.qrc (or the other way round)
// would only show as a missing icon at run time.
void TstResources::bundleMatchesCommittedFiles()
{
    QStringList expected;
    for (const Artwork &a : artwork())
        expected << QString::fromLatin1(a.name);
    expected.sort();

    QStringList bundled = QDir(QStringLiteral(":/image")).entryList(QDir::Files);
    bundled.sort();
    QCOMPARE(bundled, expected);

    QStringList committed = QDir(QStringLiteral(KV4410_IMAGE_DIR)).entryList(QDir::Files);
    committed.sort();
    QCOMPARE(committed, expected);
}

void TstResources::imagesLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<bool>("opaque");
    for (const Artwork &a : artwork())
        QTest::newRow(a.name) << QString::fromLatin1(a.name) << a.sizes
                              << (a.ground == Ground::Opaque);
}

void TstResources::imagesLoad()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, sizes);
    QFETCH(bool, opaque);

    const QString path = QStringLiteral(":/image/") + name;
    const QList<QImage> images = readAll(path);
    QCOMPARE(images.size(), sizes.size());

    QList<int> found;
    for (const QImage &image : images) {
        QCOMPARE(image.width(), image.height());
        found << image.width();
        QVERIFY2(image.hasAlphaChannel(), qPrintable(name));
        const int pixels = image.width() * image.height();
        // drawn: at least a sixteenth of the square is fully covered
        QVERIFY2(countAlpha(image, 255, 255) >= pixels / 16, qPrintable(name));
        const int clear = countAlpha(image, 0, 0);
        if (opaque)
            QCOMPARE(clear, 0);
        else
            QVERIFY2(clear > 0, qPrintable(name));
    }
    QCOMPARE(found, sizes);

    // The live panel writes its paths without the slash after the colon.
    const QImage panelForm(QStringLiteral(":image/") + name);
    QVERIFY(!panelForm.isNull());
    QCOMPARE(panelForm.width(), sizes.first());
}

void TstResources::iconFilesAre32BitColour_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("sizes");
    for (const Artwork &a : artwork())
        if (QByteArray(a.name).endsWith(".ico"))
            QTest::newRow(a.name) << QString::fromLatin1(a.name) << a.sizes;
}

void TstResources::iconFilesAre32BitColour()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, sizes);

    QFile file(QStringLiteral(":/image/") + name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<IcoEntry> entries;
    QVERIFY2(readIcoDirectory(file.readAll(), entries), qPrintable(name));
    QCOMPARE(entries.size(), sizes.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].width, sizes[i]);
        QCOMPARE(entries[i].height, sizes[i]);
        QCOMPARE(entries[i].bitCount, 32);
        QCOMPARE(entries[i].imageBitCount, 32);
    }
}

// Each file shows its own picture: a slip in the generator that renders one source into
// two files would pass every other check.
void TstResources::picturesDiffer()
{
    QList<QPair<QString, QImage>> seen;
    for (const Artwork &a : artwork()) {
        for (const QImage &image : readAll(QStringLiteral(":/image/") + a.name)) {
            const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
            for (const auto &other : seen)
                QVERIFY2(other.second != argb,
                         qPrintable(other.first + QStringLiteral(" equals ") + a.name));
            seen.append({QString::fromLatin1(a.name), argb});
        }
    }
    QCOMPARE(seen.size(), 17);
}

// Images load without a window system, so no platform plugin is started.
QTEST_GUILESS_MAIN(TstResources)
#include "tst_resources.moc"
