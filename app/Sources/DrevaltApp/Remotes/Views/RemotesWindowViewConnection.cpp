// The Accounts tab's connection test with its result box, and the S3 warnings with the region
// repair. The wording is the diagnosis's and the texts' table's; this file only draws and acts.
#include <chrono>
#include <memory>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteManager.h"
#include "Drives/Views/DrivesStyle.h"
#include "Engagement/Views/InlineMarkdown.h"
#include "Foundation/ThenWhileAlive.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Pasteboard.h"
#include "Platform/TestHooks.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"
#include "Remotes/AccountTexts.h"
#include "Remotes/ConnectionDiagnosis.h"
#include "Remotes/S3Checks.h"
#include "Remotes/Views/RemotesWindowView.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// How long the copy button keeps its copied wording and checkmark before copyTestMessage puts it
// back.
constexpr auto kCopiedFor = 1200ms;

// A symbol and a text side by side, as a label with an icon shows them.
QWidget *titledLine(const QString &symbol, const QColor &tint, QLabel *text, QWidget *parent)
{
    // Takes over the text label, which callers may create without a parent. The symbol is held at
    // the top and the label gets the stretch, so a message that wraps over several lines keeps its
    // symbol beside the first one.
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(InspectorPalette::symbolLabel(symbol, 14, tint, line), 0, Qt::AlignTop);
    text->setParent(line);
    row->addWidget(text, 1);
    return line;
}

QLabel *markdownLabel(const QString &markdown, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(inlineTextHtml(inlineMarkdownText(markdown)), parent);
    // Set explicitly because a QLabel otherwise guesses from its content whether a text is rich,
    // and the converted text is always HTML.
    label->setTextFormat(Qt::RichText);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The icon is white to match the text on the accent fill. Since the style sheet replaces the
// native look, it has to supply its own disabled state, here the same accent faded to 0.5.
QPushButton *smallProminent(const QString &name, const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (!symbol.isEmpty())
        button->setIcon(SymbolImage::icon(symbol, Qt::white));
    const QColor accent = InspectorPalette::accent(parent);
    button->setStyleSheet(
        u"QPushButton { background: %1; color: white; border: none; border-radius: 5px; "
        "padding: 3px 9px; } QPushButton:disabled { background: %2; }"_s.arg(
            InspectorPalette::css(accent), InspectorPalette::css(InspectorPalette::faded(accent, 0.5))));
    return button;
}

// The warning frame: the tint filled at `fill` and outlined at `outline` opacity.
QFrame *warningFrame(const QString &name, const QColor &tint, qreal fill, qreal outline, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    // Limited to the frame's own name, since the labels inside are QFrames too and would otherwise
    // each get a fill and a border.
    frame->setStyleSheet(u"QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 8px; }"_s.arg(name,
        InspectorPalette::css(InspectorPalette::faded(tint, fill)),
        InspectorPalette::css(InspectorPalette::faded(tint, outline))));
    return frame;
}

} // namespace

// --- The connection test ---

QFuture<void> RemotesWindowView::testConnection(const QString &name, const QString &type)
{
    m_isTesting = true;
    m_justCopied = false;
    changed();
    // An S3 account with a recorded express endpoint is answered from the diagnosis alone;
    // testRemote is not called. The state is still brought back to not testing, and the caller
    // gets a future that has already finished.
    if (type == u"s3"_s && m_expressEndpoint) {
        const ConnectionDiagnosis::Outcome express = ConnectionDiagnosis::expressOutcome(*m_expressEndpoint);
        m_testResult = TestResult { express.ok, express.message };
        m_isTesting = false;
        changed();
        return QtFuture::makeReadyFuture();
    }
    return thenWhileAlive(
        m_stores.remoteManager->testRemote(name), this, [this, name, type](std::pair<bool, QString> tested) {
            const ConnectionDiagnosis::Outcome shown =
                ConnectionDiagnosis::diagnose(type, ConnectionDiagnosis::Outcome { tested.first, tested.second });
            // A result belongs to the account it tested: another row clicked meanwhile keeps its box.
            if (m_selectedRemoteName == name)
                m_testResult = TestResult { shown.ok, shown.message };
            // Cleared even when the result was discarded for another row. The flag belongs to the
            // window, and leaving it set would keep the test button disabled for every account.
            m_isTesting = false;
            changed();
        });
}

// Shows the outcome in one tint, green or red, and adds a copy button for failures. It is rebuilt
// with the details pane, so the button's copied state has to come from m_justCopied.
QWidget *RemotesWindowView::testResultView(bool ok, const QString &message, QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(u"testResultView"_s);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QColor tint = ok ? InspectorPalette::green() : InspectorPalette::red();
    // The message is shown as typed: its asterisks and back-quotes are not markup here.
    QLabel *text = DrivesStyle::text(message, InspectorPalette::font(this, -1), tint, nullptr);
    text->setObjectName(u"testMessage"_s);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(titledLine(ok ? u"checkmark.circle.fill"_s : u"xmark.octagon.fill"_s, tint, text, view));
    if (!ok) {
        auto *copy = new QPushButton(m_justCopied ? AccountTexts::copied() : AccountTexts::copyError(), view);
        copy->setObjectName(u"copyErrorButton"_s);
        copy->setIcon(
            SymbolImage::icon(m_justCopied ? u"checkmark"_s : u"doc.on.doc"_s, palette().color(QPalette::ButtonText)));
        copy->setFont(InspectorPalette::font(this, -1));
        // The message is captured by value, so the click copies exactly the text this box shows,
        // even if m_testResult has changed by then.
        connect(copy, &QPushButton::clicked, this, [this, message] { copyTestMessage(message); });
        column->addWidget(copy, 0, Qt::AlignLeading);
    }
    return view;
}

// The button's wording does not change here directly: the flag is set, and the redraw picks the
// copied text and the checkmark. The timer has the window as its context, so it does not fire into
// a window that has been destroyed.
void RemotesWindowView::copyTestMessage(const QString &message)
{
    Pasteboard::clearContents();
    Pasteboard::setString(message);
    setJustCopied(true);
    QTimer::singleShot(
        TestHooks::scaled(std::chrono::duration_cast<std::chrono::milliseconds>(kCopiedFor)), this, [this] {
            // Selecting an account or starting a test resets the flag too. When that has happened
            // before the timer fires, there is nothing left to put back.
            if (m_justCopied)
                setJustCopied(false);
        });
}

// --- S3 warnings ---

QWidget *RemotesWindowView::regionWarning(
    const Remote &remote, const QString &region, const QString &suggested, QWidget *parent)
{
    auto *warning = new QWidget(parent);
    warning->setObjectName(u"regionWarning"_s);
    auto *column = new QVBoxLayout(warning);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(titledLine(u"exclamationmark.triangle.fill"_s,
        InspectorPalette::orange(),
        DrivesStyle::text(AccountTexts::regionWarningTitle(),
            InspectorPalette::font(this, 0, QFont::DemiBold),
            palette().color(QPalette::WindowText),
            nullptr),
        warning));
    // The host named in the text is built from the configured region, not the suggested one, so
    // the user sees where that setting leads.
    QLabel *text = markdownLabel(AccountTexts::regionWarningText(region, S3Checks::regionalHost(region), suggested),
        InspectorPalette::font(this, -1),
        InspectorPalette::secondary(this),
        warning);
    text->setObjectName(u"regionWarningText"_s);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    QPushButton *repair = smallProminent(u"patchRegionButton"_s,
        m_isPatchingRegion ? AccountTexts::patchingRegion() : AccountTexts::useSuggestedRegion(suggested),
        m_isPatchingRegion ? QString() : u"wrench.adjustable"_s,
        warning);
    if (m_isPatchingRegion) {
        auto *inside = new QHBoxLayout(repair);
        inside->setContentsMargins(6, 0, 6, 0);
        inside->addWidget(DrivesStyle::busy(repair), 0, Qt::AlignLeading | Qt::AlignVCenter);
        // The spinner sits in a layout over the button's left edge, which the button ignores when
        // it places its text. The six leading spaces push the wording clear of it.
        repair->setText(u"      "_s + AccountTexts::patchingRegion());
    }
    repair->setFont(InspectorPalette::font(this, -1));
    // m_isPatchingRegion stays true through the retest as well, so a second repair cannot be
    // started from here while the first is unfinished.
    repair->setEnabled(!m_isPatchingRegion);
    connect(repair, &QPushButton::clicked, this, [this, remote, suggested] { patchRegion(remote, suggested); });
    row->addWidget(repair);
    row->addStretch(1);
    column->addLayout(row);
    return warning;
}

// Writes the suggested region with rclone's config update and then tests the account again, so the
// user sees at once whether the change helped. The returned future covers both steps.
QFuture<void> RemotesWindowView::patchRegion(const Remote &remote, const QString &suggested)
{
    setIsPatchingRegion(true);
    // Finished once the retest has; a window gone meanwhile leaves it cancelled.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    thenWhileAlive(RcloneClient::configUpdate(remote.name, u"region"_s, suggested),
        this,
        [this, remote, done](RcloneRunResult patched) {
            // After a failed update the invalid and suggested regions are left as they are, so the
            // warning stays up and its button can be used for another try. The retest is skipped
            // and the future still finishes normally; the failure shows in the result box.
            if (!patched.ok) {
                m_testResult = TestResult { false, AccountTexts::patchRegionFailed(patched.output) };
                setIsPatchingRegion(false);
                done->finish();
                return;
            }
            // Cleared once rclone has accepted the new value and before the retest starts, so the
            // warning is gone while the test runs.
            m_invalidRegion.reset();
            m_suggestedRegion.reset();
            changed();
            thenWhileAlive(testConnection(remote.name, remote.type), this, [this, done] {
                setIsPatchingRegion(false);
                done->finish();
            });
        });
    return done->future();
}

// Needs no account, since its wording is the same for each one. Unlike the region and bucket
// warnings it offers no change to the settings, just a link to read more. It brings its own frame,
// so accountDetails adds it without selectedBox.
QWidget *RemotesWindowView::expressWarning(QWidget *parent)
{
    QFrame *frame = warningFrame(u"expressWarning"_s, InspectorPalette::red(), 0.06, 0.25, parent);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    column->addWidget(titledLine(u"exclamationmark.octagon.fill"_s,
        InspectorPalette::red(),
        DrivesStyle::text(AccountTexts::expressWarningTitle(),
            InspectorPalette::font(this, 0, QFont::DemiBold),
            palette().color(QPalette::WindowText),
            nullptr),
        frame));
    QLabel *text = DrivesStyle::text(
        AccountTexts::expressWarningText(), InspectorPalette::font(this, -1), InspectorPalette::secondary(this), frame);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *link = new QPushButton(AccountTexts::storageClassesLink(), frame);
    link->setObjectName(u"storageClassesLink"_s);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setIcon(SymbolImage::icon(u"arrow.up.right.square"_s, InspectorPalette::accent(this)));
    link->setFont(InspectorPalette::font(this, -1));
    link->setStyleSheet(
        u"QPushButton { color: %1; border: none; }"_s.arg(InspectorPalette::css(InspectorPalette::accent(this))));
    connect(link, &QPushButton::clicked, this, [this] {
        // An injected workspace takes precedence over the shared one. The choice is made at the
        // click, so it follows whatever the stores hold at that moment.
        Workspace *workspace = m_stores.workspace ? m_stores.workspace : &Workspace::shared();
        workspace->open(S3Checks::storageClassesAddress());
    });
    row->addWidget(link);
    row->addStretch(1);
    column->addLayout(row);
    return frame;
}

// Shown for S3 accounts without a default bucket. Its button leads to the same editAccount as the
// Edit button in the actions row, and the warning goes once the metadata holds a bucket and the
// details are rebuilt.
QWidget *RemotesWindowView::bucketWarning(const Remote &remote, QWidget *parent)
{
    QFrame *frame = warningFrame(u"bucketWarning"_s, InspectorPalette::orange(), 0.08, 0.3, parent);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    column->addWidget(titledLine(u"exclamationmark.triangle.fill"_s,
        InspectorPalette::orange(),
        DrivesStyle::text(AccountTexts::bucketWarningTitle(),
            InspectorPalette::font(this, 0, QFont::DemiBold),
            palette().color(QPalette::WindowText),
            nullptr),
        frame));
    QLabel *text = markdownLabel(AccountTexts::bucketWarningText(remote.name),
        InspectorPalette::font(this, -1),
        InspectorPalette::secondary(this),
        frame);
    text->setObjectName(u"bucketWarningText"_s);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    QPushButton *edit = smallProminent(u"editBucketButton"_s, AccountTexts::editBucket(), u"pencil"_s, frame);
    edit->setFont(InspectorPalette::font(this, -1));
    // The account is captured by value, because the reference passed in need not last until the
    // click.
    connect(edit, &QPushButton::clicked, this, [this, remote] { editAccount(remote); });
    row->addWidget(edit);
    row->addStretch(1);
    column->addLayout(row);
    return frame;
}
