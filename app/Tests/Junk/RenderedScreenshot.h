#pragma once

#include <QSize>
#include <QStringList>

// Saves a PNG of dark DejaVu Sans lines on white, as a screenshot of a receipt or a page
// shows them; false when it could not be written.
bool renderScreenshot(const QString &path, const QStringList &lines, QSize size = QSize(1280, 800), int pixelSize = 28);
