// The one step of the screen renderers: shows a widget, lets it lay itself out and paint,
// and saves what it drew as a PNG, saying so on standard output.
#pragma once

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdio>

inline bool savescreenshot(QWidget &widget, const QString &path)
{
    widget.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    bool ok = widget.grab().save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), widget.width(),
                widget.height());
    return ok;
}
