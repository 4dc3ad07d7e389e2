#include <QtTest>
#include "dmmdata.h"
class TstDmmData : public QObject { Q_OBJECT private slots: void init() { DMMData d; QCOMPARE(d.code(), quint8(0)); } };
QTEST_GUILESS_MAIN(TstDmmData)
#include "tst_dmmdata.moc"
