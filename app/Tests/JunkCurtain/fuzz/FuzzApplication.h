#pragma once

#include <QGuiApplication>

// Text documents and pictures want a GUI application; the fuzz targets run one offscreen.
inline void startFuzzApplication()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = { name, nullptr };
    static QGuiApplication application(argc, argv);
}
