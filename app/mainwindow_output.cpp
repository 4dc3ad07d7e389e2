#include "mainwindow.h"

void MainWindow::slotSaveToPicture() {}

void MainWindow::slotSaveToXls() {}

void MainWindow::slotPrint() {}
