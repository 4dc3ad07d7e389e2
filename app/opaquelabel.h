#pragma once

// A label that paints all of itself, its style sheet's background included, so that
// nothing below it is painted again when its text changes. Meant for a label whose
// background is opaque and fills it, such as the panel's value on white.

#include <QLabel>

class OpaqueLabel : public QLabel
{
    Q_OBJECT
public:
    explicit OpaqueLabel(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
