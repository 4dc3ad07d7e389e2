#pragma once

// Answers the modal dialogs a slot opens, the way a user would: gives the file dialog a name
// or cancels it, answers its question whether to replace a file, notes and confirms every
// message box, notes and closes a print preview.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QStringList>
#include <QTimer>

class ModalDriver : public QObject
{
public:
    // fileName: what the user types into the file dialog; empty to cancel it.
    explicit ModalDriver(const QString &fileName = QString()) : fileName(fileName)
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, &ModalDriver::answer);
        timer.start();
    }

    QString fileName;
    // The file type the user picks in the file dialog; empty leaves the first one.
    QString nameFilter;
    // The answer to the file dialog's question whether to replace an existing file. After a
    // "No" the user gives up and cancels the file dialog.
    bool replaceExisting = true;

    // What was seen, in order.
    int fileDialogs = 0;
    QString fileDialogCaption;
    QStringList fileDialogFilters;
    QString fileDialogFolder;
    // One entry per message box: "information: <text>" or "warning: <text>"; the file
    // dialog's question is "question: <text>"; any other box with a title or with buttons
    // other than Ok is noted as "unexpected".
    QStringList boxes;
    int previews = 0;
    Qt::WindowFlags previewFlags;
    Qt::WindowStates previewState;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (dialog == accepting && !fileName.isEmpty())
                return; // its "Save" is on the way
            ++fileDialogs;
            fileDialogCaption = dialog->windowTitle();
            fileDialogFilters = dialog->nameFilters();
            fileDialogFolder = dialog->directory().absolutePath();
            if (fileName.isEmpty()) {
                dialog->reject();
            } else {
                // Typed into the name field, then "Save".
                auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                if (!nameFilter.isEmpty())
                    dialog->selectNameFilter(nameFilter);
                if (nameEdit)
                    nameEdit->setText(fileName);
                // From the event loop, not from here: the question whether to replace a
                // file opens inside accept(), and this timer must be free to answer it.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                accepting = dialog;
            }
        } else if (auto *box = qobject_cast<QMessageBox *>(modal);
                   box && box->standardButtons() == (QMessageBox::Yes | QMessageBox::No) &&
                   qobject_cast<QFileDialog *>(box->parentWidget())) {
            boxes.append(QLatin1String("question: ") + box->text());
            box->button(replaceExisting ? QMessageBox::Yes : QMessageBox::No)->click();
            if (!replaceExisting)
                fileName.clear();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            QString kind = box->icon() == QMessageBox::Information ? QStringLiteral("information")
                           : box->icon() == QMessageBox::Warning   ? QStringLiteral("warning")
                                                                   : QStringLiteral("other");
            if (!box->windowTitle().isEmpty() || box->standardButtons() != QMessageBox::Ok)
                kind = QStringLiteral("unexpected");
            boxes.append(kind + QLatin1String(": ") + box->text());
            box->button(QMessageBox::Ok)->click();
        } else if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal)) {
            ++previews;
            previewFlags = preview->windowFlags();
            previewState = preview->windowState();
            preview->reject();
        }
    }

    QTimer timer;
    QPointer<QFileDialog> accepting;
};
