#include "Updates/DmgDownloadDelegate.h"

#include <gtest/gtest.h>

#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "Support/LocalHttpServer.h"

using namespace Qt::StringLiterals;

namespace
{

// The network thread can deliver a reply's headers or bytes after the reply has finished
// here (a cut-off transfer whose answer was already on its way): they must reach nothing.
TEST(DmgDownloadDelegate, SignalsAReplySendsAfterItFinishedReachNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    LocalHttpServer server;
    server.setFallback({ .status = 404, .body = "gone" });
    std::optional<DownloadFailure> reported;
    bool finished = false;
    QPointer<DmgDownloadDelegate> delegate;
    delegate = new DmgDownloadDelegate(folder.filePath(u"update.dmg"_s), {},
        [&](const std::optional<DownloadFailure> &failure) {
            // Still inside the finished handler: the reply lives on until the event loop deletes it.
            QNetworkReply *reply = delegate ? delegate->findChild<QNetworkReply *>() : nullptr;
            ASSERT_NE(reply, nullptr);
            Q_EMIT reply->metaDataChanged();
            Q_EMIT reply->readyRead();
            Q_EMIT reply->finished();
            reported = failure;
            finished = true;
        },
        nullptr);
    delegate->start(server.url(u"/velmora-2.0.dmg"_s), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->description, u"Server returned HTTP 404."_s);
    EXPECT_FALSE(QFile::exists(folder.filePath(u"update.dmg.part"_s)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.isNull(); }, 60000));
}

}
