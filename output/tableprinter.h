#pragma once

// Prints the recorded readings as a ruled table under a title, with the date and page
// numbers, through a print preview.

#include "marker.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class DMMModel;
class PrintColumn;
class QPrinter;

class TablePrinter : public QObject
{
    Q_OBJECT

public:
    // The models are not owned; one deleted meanwhile (the window empties its table when the
    // meter changes function, also while the preview is open) is left out of the pages
    // painted after. The columns are not owned and must outlive the printer.
    explicit TablePrinter(const QList<DMMModel *> &models, QObject *parent = nullptr);

    void setTitle(const QString &title) { this->title = title; }
    // One column per model column, in order; extra model columns are not printed.
    void setColumns(const QList<PrintColumn *> &columns) { this->columns = columns; }
    // Markers on the printed rows (their indexes count the rows of the models, in order): a
    // marked row gets a mark in the margin before it, and the notes follow the table, a
    // line each with the row's No. and Time, a long note wrapped over more lines.
    void setMarkers(const QVector<Marker> &markers) { this->markers = markers; }

    // Runs a maximised print preview on a fresh printer; returns when it is closed.
    void preview();

    // The printed text of a model value: numbers as the decimal of their integer part,
    // strings as they are, date-times as "yyyy-MM-dd hh:mm:ss".
    static QString cellText(const QVariant &value);

public slots:
    // Paints every page from the first reading on, laid out for the printer's page.
    void slotPaintRequested(QPrinter *printer);

private:
    QList<QPointer<DMMModel>> models;
    QString title;
    QList<PrintColumn *> columns;
    QVector<Marker> markers;
};
