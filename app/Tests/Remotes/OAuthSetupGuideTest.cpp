// The OAuth set-up guide: its six steps for Google Drive and Google Photos, the links it opens
// through the workspace (its test file stands for the browser) and the real clipboard.
#include "Remotes/Views/OAuthSetupGuide.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "Platform/Pasteboard.h"
#include "Platform/Workspace.h"
#include "Support/FileChecks.h"
#include "Support/ScopedEnvironment.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Reads the record as it stands at the time of the call, one address to a line in the order they
// were opened. Empty parts are skipped, so the line feed at the end adds no entry.
QStringList openedLines(const QString &file)
{
    return QString::fromUtf8(FileChecks::contentOf(file)).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// The type is matched exactly: "googlephotos" gives the Photos steps, while an empty type and
// "GOOGLEPHOTOS" both give the Drive steps, as the last two cases show.
TEST(OAuthSetupGuideTest, TheStepsTheirLinksAndCopyFieldsFollowTheType)
{
    struct Case {
        const char *name;
        QString type;
        QString api;
        QString service;
        QString scope;
        QString docsPage;
    };
    const Case cases[] = {
        { "drive", u"drive"_s, u"Google Drive API"_s, u"drive.googleapis.com"_s,
            u"https://www.googleapis.com/auth/drive"_s, u"/drive/#making-your-own-client-id"_s },
        { "photos", u"googlephotos"_s, u"Photos Library API"_s, u"photoslibrary.googleapis.com"_s,
            u"https://www.googleapis.com/auth/photoslibrary"_s, u"/googlephotos/#making-your-own-client-id"_s },
        { "empty", QString(), u"Google Drive API"_s, u"drive.googleapis.com"_s,
            u"https://www.googleapis.com/auth/drive"_s, u"/drive/#making-your-own-client-id"_s },
        { "upper case", u"GOOGLEPHOTOS"_s, u"Google Drive API"_s, u"drive.googleapis.com"_s,
            u"https://www.googleapis.com/auth/drive"_s, u"/drive/#making-your-own-client-id"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // The record lies in the case's own temporary folder, so addresses opened in one case
        // can't turn up in the list of the next.
        const QString opened = folder.filePath(u"opened"_s);
        ScopedEnvironment environment;
        environment.set("VELMORA_TEST_OPENED_ADDRESSES", opened);
        // Nothing was connected under this name, so Qt hands out a disconnected bus and the
        // workspace can't reach a desktop service.
        Workspace workspace { QDBusConnection(u"no-bus"_s) };
        int dismissed = 0;
        // The callback counts by reference, so the counter is declared before the guide and
        // outlives it.
        OAuthSetupGuide guide(c.type, &workspace, [&] { ++dismissed; });
        guide.resize(OAuthSetupGuide::kIdealSize);
        guide.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));

        const QList<OAuthSetupGuide::Step> steps = guide.steps();
        // An assertion that stops the test, because the lines below index the list up to its sixth
        // entry.
        ASSERT_EQ(steps.size(), 6);
        EXPECT_EQ(steps[1].title, u"Enable the "_s + c.api);
        EXPECT_EQ(steps[1].linkLabel, u"Open API Library → "_s + c.api);
        EXPECT_TRUE(steps[1].body.contains(u"**"_s + c.api + u"**"_s));
        EXPECT_EQ(steps[2].copyValue, c.scope);
        EXPECT_EQ(steps[3].copyValue, u"http://127.0.0.1:53682/"_s);
        EXPECT_TRUE(steps[4].body.contains(u"`.apps.googleusercontent.com`"_s));
        EXPECT_TRUE(steps[4].body.contains(u"`GOCSPX-`"_s));
        // Entry n - 1 belongs to step n. The empty string for step 5 stands for "no link" and is
        // what the loop compares the button's presence with.
        const QString expectedLinks[] = {
            u"https://console.cloud.google.com/projectcreate"_s,
            u"https://console.cloud.google.com/apis/library/"_s + c.service,
            u"https://console.cloud.google.com/apis/credentials/consent"_s,
            u"https://console.cloud.google.com/apis/credentials"_s,
            QString(),
            u"https://console.cloud.google.com/apis/credentials/consent"_s,
        };
        // What is shown: numbers 1 to 6, a copy field only in steps 3 and 4, no link in step 5.
        QStringList clicked;
        for (int n = 1; n <= 6; ++n) {
            SCOPED_TRACE(n);
            auto *row = guide.findChild<QWidget *>(u"step.%1"_s.arg(n));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->findChild<QLabel *>(u"stepNumber"_s)->text(), QString::number(n));
            EXPECT_EQ(row->findChild<QLabel *>(u"stepTitle"_s)->text(), steps[n - 1].title);
            EXPECT_EQ(row->findChild<QLabel *>(u"stepBody"_s)->textFormat(), Qt::MarkdownText);
            auto *copy = row->findChild<QWidget *>(u"copyField"_s);
            EXPECT_EQ(copy != nullptr, n == 3 || n == 4);
            if (copy) {
                EXPECT_EQ(copy->findChild<QLabel *>(u"copyValue"_s)->text(), *steps[n - 1].copyValue);
            }
            auto *link = row->findChild<QPushButton *>(u"stepLink"_s);
            // Stops the test on a mismatch, since a missing or surplus button would also put the
            // list of clicked addresses out of step with the record.
            ASSERT_EQ(link != nullptr, !expectedLinks[n - 1].isEmpty());
            if (link) {
                EXPECT_EQ(link->text(), *steps[n - 1].linkLabel);
                QTest::mouseClick(link, Qt::LeftButton);
                clicked.append(expectedLinks[n - 1]);
            }
        }
        QTest::mouseClick(guide.findChild<QPushButton *>(u"docsButton"_s), Qt::LeftButton);
        clicked.append(u"https://rclone.org"_s + c.docsPage);
        // Compares order and number as well as text: five step links and then the documentation
        // page, each opened once.
        EXPECT_EQ(openedLines(opened), clicked);
        // The empty and upper-case types show the Drive guide again, so only the two real types
        // are pictured.
        if (c.type == u"googlephotos"_s || c.type == u"drive"_s) {
            WidgetChecks::awaitScreenCaughtUp(guide);
            WidgetChecks::saveScreenImage(u"oauth-guide-"_s + c.type, guide.frameGeometry());
        }
        // None of the link clicks may have dismissed the guide; the callback runs for the Done
        // button alone, and once.
        EXPECT_EQ(dismissed, 0);
        QTest::mouseClick(guide.findChild<QPushButton *>(u"doneButton"_s), Qt::LeftButton);
        EXPECT_EQ(dismissed, 1);
    }
}

TEST(OAuthSetupGuideTest, ACopyReplacesTheWholeClipboardAndOnlyTheLastValueStays)
{
    // The checks below read the clipboard back, so the test is skipped where the platform doesn't
    // let it be watched.
    if (!Pasteboard::isWatchable())
        GTEST_SKIP() << "no clipboard here";
    Workspace workspace { QDBusConnection(u"no-bus"_s) };
    OAuthSetupGuide guide(u"drive"_s, &workspace, [] {});
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    // Puts both HTML and plain text on the clipboard, so that a copy which replaced only the plain
    // text would leave text/html behind for the last check to find.
    Pasteboard::setHTML(u"<b>earlier</b>"_s, u"earlier"_s);
    // Waits until the earlier content can be read back, so that the clicks below replace it and
    // don't race with it.
    ASSERT_TRUE(QTest::qWaitFor([] { return Pasteboard::string() == u"earlier"_s; }, 10000));
    const auto copyButton = [&](int step) {
        return guide.findChild<QWidget *>(u"step.%1"_s.arg(step))->findChild<QToolButton *>(u"copyButton"_s);
    };
    EXPECT_EQ(copyButton(3)->toolTip(), u"Copy to clipboard"_s);
    // The second click follows without a wait in between, so the address of step 4 has to win over
    // the scope of step 3.
    QTest::mouseClick(copyButton(3), Qt::LeftButton);
    QTest::mouseClick(copyButton(4), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return Pasteboard::string() == u"http://127.0.0.1:53682/"_s; }, 10000))
        << Pasteboard::string().toStdString();
    EXPECT_FALSE(Pasteboard::types().contains(u"text/html"_s)) << Pasteboard::types().join(u' ').toStdString();
}
