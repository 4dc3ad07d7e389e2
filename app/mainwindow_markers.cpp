// The main window's markers and figures: Ctrl+M, a tool button and the context menus of the
// chart and the table leave a marker with a note on a reading, edit its note or take it
// away; the chart and the table show the markers; the figures panel below the live panel
// shows the figures of the recording and of the chart's view. What a marker is and where it is
// kept is recording/'s (SessionMarkers, MarkerStore); the window asks and shows.

#include "mainwindow.h"

#include "addedmeter.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "markedtablemodel.h"
#include "markerstore.h"
#include "recordingpublisher.h"
#include "recordingsession.h"
#include "sessionmarkers.h"
#include "settingsfile.h"
#include "statisticspanel.h"

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

namespace
{

const QString kStatisticsKey = QStringLiteral("Statistics");

// A marker's label in a menu: its note or what happened, cut to a readable length.
QString menuLabel(const Marker &marker)
{
    const QString label = marker.label().isEmpty() ? QObject::tr("marker") : marker.label();
    return QFontMetrics(QFont()).elidedText(label, Qt::ElideRight, 240);
}

// A warning that does not stop the recording; one box per text at a time.
void warn(QWidget *window, const QString &name, const QString &text)
{
    qWarning("%s", qPrintable(text)); // also when the window is closing
    for (const QMessageBox *box : window->findChildren<QMessageBox *>(name)) {
        if (box->text() == text)
            return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(name);
    box->open();
}

} // namespace

void MainWindow::watchMarkers(MarkerStore *store)
{
    const QString failure = QStringLiteral("markersFailure");
    connect(store, &MarkerStore::failed, this,
            [this, failure](const QString &path, const QString &reason) {
                warn(this, failure,
                     tr("The markers cannot be written to %1: %2. They are kept in memory and "
                        "written there as soon as it can be done.")
                         .arg(QDir::toNativeSeparators(path), reason));
            });
    connect(store, &MarkerStore::recovered, this, [this](const QString &path) {
        mainStatusBar->showMessage(
            tr("The markers are written to %1 again.").arg(QDir::toNativeSeparators(path)));
    });
    connect(store, &MarkerStore::notSaved, this, [this, failure](const QString &path, int changes) {
        const QString file = QDir::toNativeSeparators(path);
        warn(this, failure,
             changes == 1
                 ? tr("1 change of the markers could not be written to %1: that file lacks it.")
                       .arg(file)
                 : tr("%1 changes of the markers could not be written to %2: that file lacks "
                      "them.")
                       .arg(changes)
                       .arg(file));
    });
    connect(store, &MarkerStore::notRead, this,
            [this](const QString &path, const QString &why, const QString &keptIn) {
                QString text = tr("Not every marker of %1 could be read: %2.")
                                   .arg(QDir::toNativeSeparators(path), why);
                if (!keptIn.isEmpty())
                    text += QLatin1Char(' ') + tr("The lines it could not read are kept in %1.")
                                                   .arg(QDir::toNativeSeparators(keptIn));
                warn(this, QStringLiteral("markersUnreadable"), text);
            });
}

void MainWindow::setupMarkers()
{
    // The session has its journal now: the first meter's markers follow it.
    firstMeter->startMarkers();
    markers = firstMeter->markers();
    connect(markers, &SessionMarkers::changed, this, &MainWindow::showMarkers);
    watchMarkers(&markers->store());
    for (DMMModel *model : qAsConst(tableModels)) {
        if (auto *marked = qobject_cast<MarkedTableModel *>(model))
            marked->setMarkers(&markers->store());
    }

    actAddMarker = new QAction(tr("Marker"), this);
    actAddMarker->setObjectName(QStringLiteral("addMarker"));
    actAddMarker->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_M));
    actAddMarker->setToolTip(tr("Add a marker with a note at the newest reading (Ctrl+M)"));
    connect(actAddMarker, &QAction::triggered, this, &MainWindow::slotAddMarker);
    addAction(actAddMarker); // its shortcut works wherever the focus is

    actStatistics = new QAction(tr("Statistics"), this);
    actStatistics->setObjectName(QStringLiteral("showStatistics"));
    actStatistics->setCheckable(true);
    actStatistics->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_F));
    addAction(actStatistics); // its shortcut works wherever the focus is
    actStatistics->setToolTip(
        tr("Show the figures of the recording and of the chart's view: count, min, max, mean, "
           "standard deviation"));

    // Their tool bar follows the chart's own.
    markerToolBar = new QToolBar;
    markerToolBar->setObjectName(QStringLiteral("markerToolBar"));
    markerToolBar->addAction(actAddMarker);
    markerToolBar->addAction(actStatistics);
    if (auto *chartBars = findChild<QHBoxLayout *>(QStringLiteral("chartBars")))
        chartBars->insertWidget(1, markerToolBar);

    chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chart, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        showPending();
        const int index = chart->readingAt(pos);
        const QVector<qint64> near = chart->markersAt(pos);
        if (index >= 0 || !near.isEmpty())
            showMarkerMenu(index, near, chart->mapToGlobal(pos));
    });

    // The figures panel, in the live panel's frame below the meter's display; hidden until
    // the user shows it, and then as the user left it.
    statisticsPanel = new StatisticsPanel;
    if (auto *grid = qobject_cast<QGridLayout *>(displayFrame->layout()))
        grid->addWidget(statisticsPanel, grid->rowCount(), 0, 1, grid->columnCount());
    connect(actStatistics, &QAction::toggled, this, &MainWindow::slotShowStatistics);
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    const bool shown = settings.value(QStringLiteral("Options/") + kStatisticsKey).toBool();
    actStatistics->setChecked(shown);
    slotShowStatistics(shown);
    connect(chart->viewNotifier(), &ChartViewNotifier::viewChanged, this,
            &MainWindow::scheduleStatistics);
}

void MainWindow::setupTableMarkers(QTableView *view)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &pos) {
        const QModelIndex at = view->indexAt(pos);
        if (!at.isValid() || !markers)
            return;
        QVector<qint64> ids;
        for (const Marker &m : markers->store().on(at.row()))
            ids << m.id;
        showMarkerMenu(at.row(), ids, view->viewport()->mapToGlobal(pos));
    });
}

void MainWindow::saveMarkerSettings(QSettings &settings) const
{
    // Written once the user showed the panel; a panel never shown leaves the file as it was.
    if (actStatistics && actStatistics->isChecked())
        settings.setValue(kStatisticsKey, true);
    else
        settings.remove(kStatisticsKey);
}

MarkerStore *MainWindow::markerStore() const
{
    return markers ? &markers->store() : nullptr;
}

void MainWindow::showMarkers()
{
    chart->setMarkers(markers->store().markers());
    for (DMMModel *model : qAsConst(tableModels)) {
        if (auto *marked = qobject_cast<MarkedTableModel *>(model))
            marked->markersChanged();
    }
}

void MainWindow::slotShowStatistics(bool shown)
{
    statisticsPanel->setVisible(shown);
    if (actStatistics->isChecked() != shown)
        actStatistics->setChecked(shown);
    if (shown)
        showStatistics();
}

void MainWindow::scheduleStatistics()
{
    // The chart says it changed with every reading it takes: the panel follows once the
    // frame is done.
    if (statisticsDue || !statisticsPanel || statisticsPanel->isHidden())
        return;
    statisticsDue = true;
    QTimer::singleShot(0, this, &MainWindow::showStatistics);
}

void MainWindow::showStatistics()
{
    statisticsDue = false;
    if (statisticsPanel->isHidden())
        return;
    // The chosen meter's figures.
    if (const AddedMeter *meter = chosenAdded())
        statisticsPanel->showFigures(meter->session()->statistics(),
                                     chart->meterViewFigures(meter->seriesId()));
    else
        statisticsPanel->showFigures(session->statistics(), chart->viewFigures());
}

bool MainWindow::askNote(const QString &title, QString *note)
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("markerNote"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(tr("Note (optional):"));
    dialog.setTextValue(*note);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *note = dialog.textValue();
    return true;
}

void MainWindow::slotAddMarker()
{
    WindowMeter *meter = windowMeters().value(chosen, firstMeter);
    showPending(); // the newest readings are the meters' to mark
    const qint64 count = meter->readingCount();
    if (count == 0) {
        mainStatusBar->showMessage(tr("There is no reading to mark yet."));
        return;
    }
    addMarkerAt(meter, count - 1);
}

void MainWindow::addMarkerAt(WindowMeter *meter, qint64 index)
{
    const DMMData *reading = meter->readingAt(index);
    if (!reading)
        return;
    const QDateTime time = reading->time();
    QString note;
    QPointer<WindowMeter> asked(meter);
    if (!askNote(tr("Add marker"), &note))
        return;
    // Readings went on coming while the note was asked: the marker goes on the reading it
    // was asked for, unless the meter went or its recording was cleared meanwhile.
    reading = asked ? meter->readingAt(index) : nullptr;
    if (!reading || reading->time() != time) {
        mainStatusBar->showMessage(tr("The marker was not added: its reading was cleared."));
        return;
    }
    meter->markers()->store().add(index, time, Marker::Kind::User, note);
}

void MainWindow::editMarker(qint64 id)
{
    const Marker *marker = markers->store().find(id);
    if (!marker)
        return;
    QString note = marker->note;
    if (!askNote(tr("Edit marker"), &note) || !markers->store().setNote(id, note))
        return; // false when it went meanwhile
    // Its reading, and the marker, may have gone out before: the new note goes out too.
    if (const Marker *edited = markers->store().find(id))
        publisher->publishMarker(*edited);
}

void MainWindow::showMarkerMenu(qint64 index, const QVector<qint64> &near, const QPoint &globalPos)
{
    // What was chosen is done once the menu is closed: the note is asked for with no menu
    // open.
    enum Choice { Add, Edit, Remove };
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("markerMenu"));
    if (index >= 0)
        menu.addAction(tr("Add marker here..."))->setData(QVariantList{int(Add), index});
    for (qint64 id : near) {
        const Marker *marker = markers->store().find(id);
        if (!marker)
            continue;
        const QString label = menuLabel(*marker);
        if (!menu.isEmpty())
            menu.addSeparator();
        menu.addAction(tr("Edit note of \u201C%1\u201D...").arg(label))
            ->setData(QVariantList{int(Edit), id});
        menu.addAction(tr("Remove marker \u201C%1\u201D").arg(label))
            ->setData(QVariantList{int(Remove), id});
    }
    const QAction *chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    const QVariantList data = chosen->data().toList();
    const qint64 target = data.value(1).toLongLong();
    switch (Choice(data.value(0).toInt())) {
    case Add:
        addMarkerAt(firstMeter, target);
        break;
    case Edit:
        editMarker(target);
        break;
    case Remove:
        markers->store().remove(target);
        break;
    }
}
