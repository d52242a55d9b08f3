#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "Service/StatusModel.h"
#include "Support/TempHome.h"

// Writes the service's status file in `home` (an empty record: none) and waits until `model`
// has read it.
inline void seedHomeStatus(const TempHome &home, StatusModel &model, const QByteArray &record)
{
    const QString path = home.file(QStringLiteral(".velmora/state/status.json"));
    QFile::remove(path);
    if (!record.isEmpty()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(record);
    }
    bool done = false;
    model.refresh([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
}
