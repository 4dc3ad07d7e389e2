#include "tableprinter.h"

#include "dmmmodel.h"
#include "printcolumn.h"
#include "printlayout.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QPixmap>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QVector>

#include <algorithm>

namespace
{
constexpr int FunctionColumn = 2;
constexpr int UnitColumn = 5;
} // namespace

TablePrinter::TablePrinter(const QList<DMMModel *> &models, QObject *parent) : QObject(parent)
{
    for (DMMModel *model : models)
        this->models.append(model);
}

void TablePrinter::preview()
{
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintPreviewDialog dialog(&printer);
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowMinMaxButtonsHint);
    dialog.setWindowState(Qt::WindowMaximized);
    connect(&dialog, SIGNAL(paintRequested(QPrinter *)), this, SLOT(slotPaintRequested(QPrinter *)),
            Qt::AutoConnection);
    dialog.exec();
}

QString TablePrinter::cellText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QChar:
        return QString::number(value.toInt());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    default:
        return value.toString();
    }
}

void TablePrinter::slotPaintRequested(QPrinter *printer)
{
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    // The models that still exist; the window may have deleted some since the preview opened.
    QList<const DMMModel *> models;
    for (const QPointer<DMMModel> &model : qAsConst(this->models))
        if (model)
            models.append(model);
    int totalRows = 0;
    for (const DMMModel *model : qAsConst(models))
        totalRows += model->rowCount(QModelIndex());
    const int columnCount = models.isEmpty() ? 0
                                             : std::min(models.first()->columnCount(QModelIndex()),
                                                        int(columns.size()));
    QVector<int> weights;
    for (int c = 0; c < columnCount; ++c)
        weights.append(columns.at(c)->weight);

    QPainter painter;
    if (!painter.begin(printer))
        return;
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    QFont smallFont = font;
    smallFont.setPointSize(10);
    const QFontMetrics metrics(font, printer);
    const QFontMetrics smallMetrics(smallFont, printer);

    const PrintLayout layout(page.width(), page.height(), metrics.height(), totalRows, weights);
    const int lineH = layout.lineHeight;
    const int W = layout.width;
    const int margin = layout.margin;
    const QPixmap hfePicture(QStringLiteral(":/image/b.ico"));

    int modelIndex = 0;
    int rowInModel = 0;
    for (int p = 0; p < layout.pages; ++p) {
        const int rows = layout.rowsOnPage(p);

        painter.setFont(font);
        const int titleWidth = metrics.horizontalAdvance(title);
        painter.drawText(QRect((W - titleWidth) / 2, 0, titleWidth, layout.titleBandHeight()),
                         Qt::AlignCenter, title);

        painter.setFont(smallFont);
        const QString date =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const int dateWidth = smallMetrics.horizontalAdvance(date);
        painter.drawText(QRect(W - dateWidth - margin, 0, dateWidth, layout.titleBandHeight()),
                         Qt::AlignBottom, date);
        const QString pageNumber = QStringLiteral("%1/%2").arg(p + 1).arg(layout.pages);
        const int pageNumberWidth = smallMetrics.horizontalAdvance(pageNumber);
        painter.drawText(
            QRect(W - pageNumberWidth - margin, layout.footerTop(), pageNumberWidth, lineH),
            Qt::AlignRight | Qt::AlignBottom, pageNumber);

        painter.setFont(font);
        painter.drawLine(margin, layout.headingTop(), W - margin, layout.headingTop());
        painter.drawLine(margin, layout.rowTop(0), W - margin, layout.rowTop(0));

        QVector<QLine> lines;
        int x = margin;
        for (int c = 0; c < columnCount; ++c) {
            const int cw = layout.columnWidths.at(c);
            lines.append(QLine(x, layout.headingTop(), x, layout.rulesBottom(rows)));
            painter.drawText(QRect(x, layout.headingTop(), cw, lineH), Qt::AlignCenter,
                             columns.at(c)->title);
            x += cw;
        }
        lines.append(QLine(W - margin, layout.headingTop(), W - margin, layout.rulesBottom(rows)));
        painter.drawLines(lines);
        lines.clear();

        for (int k = 0; k < rows; ++k) {
            // Models without rows hold nothing to print.
            while (modelIndex < models.size() &&
                   rowInModel >= models.at(modelIndex)->rowCount(QModelIndex())) {
                ++modelIndex;
                rowInModel = 0;
            }
            if (modelIndex >= models.size())
                break;
            const DMMModel *model = models.at(modelIndex);
            const int y = layout.rowTop(k);
            const bool hfe =
                columnCount > FunctionColumn &&
                cellText(model->index(rowInModel, FunctionColumn).data(Qt::DisplayRole))
                        .compare(QLatin1String("hFE"), Qt::CaseInsensitive) == 0;
            x = margin;
            for (int c = 0; c < columnCount; ++c) {
                const int cw = layout.columnWidths.at(c);
                painter.drawText(QRect(x, y, cw, lineH), Qt::AlignHCenter | Qt::AlignBottom,
                                 cellText(model->index(rowInModel, c).data(Qt::DisplayRole)));
                if (c == UnitColumn && hfe && !hfePicture.isNull())
                    painter.drawPixmap(x + (cw - hfePicture.width()) / 2,
                                       y + lineH - hfePicture.height(), hfePicture);
                lines.append(QLine(x, y + lineH, W - margin, y + lineH));
                x += cw;
            }
            ++rowInModel;
        }
        painter.drawLines(lines);

        if (p + 1 < layout.pages)
            printer->newPage();
    }
    painter.end();
}
