/*
 * Shows the prompt that holds the application back until it is updated, and drives the update from
 * it. The constructor builds the fixed parts and two empty slots; refresh fills the slots with
 * cards and sets the buttons from the updater's phase and the view's own re-check state. The
 * primary button does not install straight away: recheckAndUpdate fetches the manifest again, and
 * the answer leads to an error card, an installation, the browser, or the callback that lifts the
 * prompt. From there the updater's phaseChanged signal carries the view along until the phase is
 * Done and the owner is told.
 */
#include "Updates/Views/UpdateRequiredPromptView.h"

#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Foundation/ThenWhileAlive.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"
#include "Updates/AutoUpdater.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using Kind = AutoUpdater::Phase::Kind;

namespace
{

const QColor kGreen(0x28, 0xcd, 0x41);
const QColor kOrange(0xff, 0x95, 0x00);

QColor accent(const QWidget *widget)
{
    return widget->palette().color(QPalette::Highlight);
}

QColor secondary(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// The colour is a copy, so the caller's value keeps its own alpha.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// A rounded rectangle of radius 10 behind its content.
class Card final : public QWidget
{
public:
    // The radius comes last because most cards keep the default; the header icon passes 42 to get
    // a circle.
    Card(QColor fill, QColor stroke, qreal strokeWidth, QWidget *parent, qreal radius = 10)
        : QWidget(parent)
        , m_radius(radius)
        , m_fill(std::move(fill))
        , m_stroke(std::move(stroke))
        , m_strokeWidth(strokeWidth)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half of it would fall outside the widget and be
        // clipped. With a width of 1 the path moves in by 0.5 on each side and the whole line
        // stays visible.
        const qreal inset = m_strokeWidth / 2;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
        painter.fillPath(path, m_fill);
        // Qt draws a pen of width 0 as a one-pixel cosmetic line. A card without a border
        // therefore also needs a transparent stroke, as the header icon passes.
        painter.setPen(QPen(m_stroke, m_strokeWidth));
        painter.drawPath(path);
    }

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_stroke;
    qreal m_strokeWidth;
};

// A point size of 0 and an invalid colour both mean "leave it as the style has it". Wrapping is
// switched on for each label, so long messages grow downwards instead of widening the window.
QLabel *label(const QString &text, QWidget *parent, int pointSize = 0, bool bold = false, const QColor &colour = {})
{
    auto *shown = new QLabel(text, parent);
    QFont font = shown->font();
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setBold(bold);
    shown->setFont(font);
    if (colour.isValid()) {
        QPalette palette = shown->palette();
        palette.setColor(QPalette::WindowText, colour);
        shown->setPalette(palette);
    }
    shown->setWordWrap(true);
    return shown;
}

QLabel *symbol(const QString &name, const QColor &tint, int size, QWidget *parent)
{
    auto *shown = new QLabel(parent);
    shown->setPixmap(SymbolImage::pixmap(name, QSize(size, size), tint, parent->devicePixelRatioF()));
    // Symbols narrower than 28 get a 28 wide column, so a size of 20 and one of 16 both leave the
    // text beside them at the same offset; the header's 38 keeps its own width.
    shown->setFixedWidth(std::max(size, 28));
    shown->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return shown;
}

// Builds the card for a step that is under way or done. When progress is given, a bar and a
// percentage are shown and the subtitle is ignored; an empty subtitle adds no label. The card is
// created as a child of `owner` and placed in a slot by refresh.
Card *plainCard(QWidget *owner, const QString &symbolName, const QColor &tint, const QString &title,
    const QString &subtitle, std::optional<double> progress)
{
    const QColor control = owner->palette().color(QPalette::Base);
    auto *card = new Card(control, withAlpha(secondary(owner), 0.18), 0.5, owner);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(symbol(symbolName, tint, 20, card), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(progress ? 6 : 4);
    column->addWidget(label(title, card, 0, true));
    if (progress) {
        auto *bar = new QProgressBar(card);
        bar->setRange(0, 1000);
        // The bar counts in thousandths for smoother movement than whole percent: 0.875 becomes
        // 875.
        bar->setValue(int(*progress * 1000));
        bar->setTextVisible(false);
        column->addWidget(bar);
        // Truncated and not rounded, so 0.875 reads 87% and 100% does not appear before progress
        // reaches 1.
        const long long percent = static_cast<long long>(std::trunc(*progress * 100));
        column->addWidget(label(QString::asprintf("%lld", percent) + u"% complete"_s, card, 0, false, secondary(owner)));
    } else if (!subtitle.isEmpty()) {
        column->addWidget(label(subtitle, card, 0, false, secondary(owner)));
    }
    row->addLayout(column, 1);
    return card;
}

// Builds the orange card for a failed step. The buttons may come without a parent; the card adopts
// them, so they are destroyed along with it.
Card *warningCard(QWidget *owner, const QString &title, const QString &message, QList<QPushButton *> buttons)
{
    auto *card = new Card(withAlpha(kOrange, 0.08), withAlpha(kOrange, 0.3), 1, owner);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(symbol(u"exclamationmark.triangle.fill"_s, kOrange, 16, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(label(title, card, 0, true));
    QLabel *shown = label(message, card, 0, false, secondary(owner));
    // Lets the user copy the error text, for instance into a support request.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(shown);
    row->addLayout(texts, 1);
    column->addLayout(row);
    if (!buttons.isEmpty()) {
        auto *actions = new QHBoxLayout;
        actions->setSpacing(10);
        for (QPushButton *button : buttons) {
            // Makes the card the owner of the button, which was created without one.
            button->setParent(card);
            actions->addWidget(button);
        }
        actions->addStretch();
        column->addLayout(actions);
    }
    return card;
}

QWidget *versionCard(QWidget *owner, const QString &caption, const QString &version, const QColor &colour)
{
    auto *card = new Card(owner->palette().color(QPalette::Base), withAlpha(secondary(owner), 0.18), 0.5, owner);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    column->addWidget(label(caption, card, 0, false, secondary(owner)));
    QLabel *value = label(u"v"_s + version, card, 18, true, colour);
    // Starts from the label's own font, so the size of 18 and the bold weight survive the change
    // of family.
    QFont mono = value->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(u"monospace"_s);
    mono.setFixedPitch(true);
    value->setFont(mono);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(value);
    return card;
}

} // namespace

// The updater and the fetcher are kept through members that are tested before use in the slots,
// while the manifest is a copy. That copy is the manifest which opened the prompt and is not
// replaced by a later re-check, so the version and links shown here stay the same.
UpdateRequiredPromptView::UpdateRequiredPromptView(ManifestV2 manifest, QString installedVersion,
    Callbacks callbacks, AutoUpdater &updater, ManifestFetcherV2 &fetcher, QWidget *parent)
    : QWidget(parent)
    , m_manifest(std::move(manifest))
    , m_installedVersion(std::move(installedVersion))
    , m_callbacks(std::move(callbacks))
    , m_updater(&updater)
    , m_fetcher(&fetcher)
{
    setMinimumSize(700, 560);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto *header = new QVBoxLayout;
    header->setContentsMargins(0, 36, 0, 24);
    header->setSpacing(14);
    // A square of 84 with a corner radius of 42, half its side, comes out as a circle.
    auto *icon = new Card(withAlpha(accent(this), 0.12), Qt::transparent, 0, this, 42);
    icon->setFixedSize(84, 84);
    auto *iconLayout = new QVBoxLayout(icon);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *glyph = symbol(u"arrow.down.circle.fill"_s, accent(this), 38, icon);
    glyph->setAlignment(Qt::AlignCenter);
    iconLayout->addWidget(glyph, 0, Qt::AlignCenter);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *title = label(u"A new version is available"_s, this, 22, true);
    title->setAlignment(Qt::AlignHCenter);
    title->setContentsMargins(0, 4, 0, 0);
    header->addWidget(title);
    // The text is rich text for the sake of the bold version number, so the version, which comes
    // from the manifest, is escaped to keep characters such as "<" from being read as markup.
    QLabel *message = label(u"Velmora needs to update to <b>v%1</b> before it can run. We'll download the new build, "
                            "verify it, and relaunch automatically — it usually takes under a minute."_s
                                .arg(m_manifest.version.toHtmlEscaped()),
        this, 0, false, secondary(this));
    message->setTextFormat(Qt::RichText);
    message->setAlignment(Qt::AlignHCenter);
    message->setContentsMargins(32, 0, 32, 0);
    header->addWidget(message);
    root->addLayout(header);

    // Middle, scrolling.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *middle = new QWidget(scroll);
    auto *column = new QVBoxLayout(middle);
    column->setContentsMargins(36, 0, 36, 28);
    column->setSpacing(22);
    auto *versions = new QHBoxLayout;
    versions->setSpacing(12);
    versions->addWidget(versionCard(middle, u"Installed"_s, m_installedVersion, secondary(this)), 1);
    versions->addWidget(symbol(u"arrow.right"_s, secondary(this), 16, middle), 0, Qt::AlignVCenter);
    versions->addWidget(versionCard(middle, u"Available"_s, m_manifest.version, accent(this)), 1);
    column->addLayout(versions);
    // Without an address for the release notes the whole row is left out.
    if (m_manifest.releaseNotesURL) {
        auto *notes = new QHBoxLayout;
        notes->setSpacing(8);
        notes->addStretch();
        notes->addWidget(symbol(u"doc.text"_s, secondary(this), 14, middle));
        auto *link = new QPushButton(u"Read what's new in v%1"_s.arg(m_manifest.version), middle);
        link->setObjectName(u"releaseNotes"_s);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        // The lambda carries its own copy of the address and does not depend on the manifest
        // member.
        connect(link, &QPushButton::clicked, this,
            [url = *m_manifest.releaseNotesURL] { Workspace::shared().open(url.toString()); });
        notes->addWidget(link);
        notes->addStretch();
        column->addLayout(notes);
    }
    // Both slots start empty and are filled by refresh. The order in which they are added puts the
    // re-check card above the phase card, and the stretch after them keeps both at the top.
    m_statusSlot = new QVBoxLayout;
    m_phaseSlot = new QVBoxLayout;
    column->addLayout(m_statusSlot);
    column->addLayout(m_phaseSlot);
    column->addStretch();
    scroll->setWidget(middle);
    root->addWidget(scroll, 1);

    // Footer.
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    root->addWidget(divider);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    footer->setSpacing(12);
    m_quit = new QPushButton(u"Quit Velmora"_s, this);
    m_quit->setToolTip(u"Quit without updating. You can come back any time — the update will be offered again on "
                       "next launch."_s);
    // In a dialog an auto-default button becomes the default while it has focus. Switching that
    // off leaves the default role with the primary button.
    m_quit->setAutoDefault(false);
    // Has no text yet; refresh sets it together with the icon.
    m_primary = new QPushButton(this);
    m_primary->setDefault(true);
    m_primary->setMinimumHeight(32);
    footer->addWidget(m_quit);
    footer->addStretch();
    footer->addWidget(m_primary);
    root->addLayout(footer);

    // The view does not quit by itself and leaves that to its owner, if a callback was given.
    connect(m_quit, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onQuit)
            m_callbacks.onQuit();
    });
    connect(m_primary, &QPushButton::clicked, this, &UpdateRequiredPromptView::recheckAndUpdate);
    connect(&updater, &AutoUpdater::phaseChanged, this, &UpdateRequiredPromptView::onPhaseChanged);
    // Has to come last, since it uses the slots and both footer buttons. It also shows a phase
    // that began before this view existed.
    refresh();
}

UpdateRequiredPromptView::~UpdateRequiredPromptView() = default;

QString UpdateRequiredPromptView::installedVersion() const
{
    return m_installedVersion;
}

bool UpdateRequiredPromptView::isRechecking() const
{
    return m_rechecking;
}

std::optional<QString> UpdateRequiredPromptView::recheckError() const
{
    return m_recheckError;
}

// A re-check counts as busy although the updater is not working yet, which keeps both buttons
// disabled between the click and the server's answer.
bool UpdateRequiredPromptView::isBusy() const
{
    return (m_updater && m_updater->phase().isBusy()) || m_rechecking;
}

QPushButton *UpdateRequiredPromptView::primaryButton() const
{
    return m_primary;
}

QPushButton *UpdateRequiredPromptView::quitButton() const
{
    return m_quit;
}

// Empty when no status card is shown, because refresh clears the title before it decides.
QString UpdateRequiredPromptView::statusCardTitle() const
{
    return m_statusTitle;
}

QString UpdateRequiredPromptView::phaseCardTitle() const
{
    return m_phaseTitle;
}

// Escape and the two Enter keys act through the buttons, so they follow the same enabled state as
// a mouse click. They are swallowed even while the button is disabled and so do not reach a
// parent; Escape therefore cannot close a surrounding dialog during an update. Other keys get the
// default handling.
void UpdateRequiredPromptView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_quit->isEnabled())
            m_quit->click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_primary->isEnabled())
            m_primary->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Fetches the manifest again before acting on it, because the one that opened the prompt may be
// out of date by now. The primary button and the Try Again button of a failed phase both lead
// here.
void UpdateRequiredPromptView::recheckAndUpdate()
{
    if (!m_fetcher)
        return;
    // Set before the refresh so that the buttons are disabled when the fetch begins and a second
    // click cannot start another. The error of an earlier attempt is dropped at the same time.
    m_rechecking = true;
    m_recheckError.reset();
    refresh();
    thenWhileAlive(m_fetcher->fetch(), this, [this] {
        // Cleared first, since the refresh calls in the branches below would otherwise still show
        // the re-check as running.
        m_rechecking = false;
        const ManifestFetcherV2 &fetcher = *m_fetcher;
        // A fetch error counts only when the fetcher holds no manifest. If it has one in spite of
        // the error, the update goes on with that.
        if (fetcher.lastError() && !fetcher.manifest()) {
            m_recheckError = u"Couldn't reach the update server: "_s + *fetcher.lastError()
                + u". Check your connection and try again."_s;
        } else if (!fetcher.manifest()) {
            m_recheckError = u"Couldn't load the update manifest. Please try again in a moment."_s;
        } else {
            // A copy, so the values used below do not change if the fetcher takes in another
            // manifest.
            const ManifestV2 latest = *fetcher.manifest();
            // An installed version equal to or newer than the latest lifts the prompt. With 2.1.0
            // on both sides there is nothing to install, for example because a release was
            // withdrawn while the prompt was open.
            if (ManifestFetcherV2::compareVersions(m_installedVersion, latest.version) >= 0) {
                // Redraw first and call back last: the owner may close the view in the callback,
                // so nothing of it is used afterwards.
                refresh();
                if (m_callbacks.onNoLongerRequired)
                    m_callbacks.onNoLongerRequired();
                return;
            }
            // Three outcomes for a newer version. Without an address there is an error card, and
            // with an address and a digest the updater installs it. With an address but a missing
            // or empty digest the updater has nothing to compare the download with, so the address
            // is opened in the browser.
            if (!latest.downloadURL) {
                m_recheckError = u"The update manifest didn't include a download URL. Please try again later."_s;
            } else if (latest.sha256 && !latest.sha256->isEmpty()) {
                // Removes the re-check card before the updater starts to report phases of its own.
                refresh();
                if (m_updater)
                    m_updater->installUpdate(*latest.downloadURL, *latest.sha256);
                return;
            } else {
                Workspace::shared().open(latest.downloadURL->toString());
            }
        }
        // Reached by the error branches and the browser branch; the other two have refreshed and
        // returned already.
        refresh();
    });
}

// The comparison covers the whole phase, so Done must come with a progress of 0.0 and an empty
// message for the owner to be told. The callback runs last, after the view shows the finished
// state.
void UpdateRequiredPromptView::onPhaseChanged()
{
    refresh();
    if (m_updater && m_updater->phase() == AutoUpdater::Phase { Kind::Done, 0.0, {} } && m_callbacks.onUpdateFinished)
        m_callbacks.onUpdateFinished();
}

// Rebuilds both cards from scratch on each call instead of updating them, so no state of an
// earlier phase can linger in them. Pointers to a card or to its buttons must not be kept across a
// call.
void UpdateRequiredPromptView::refresh()
{
    const AutoUpdater::Phase phase = m_updater ? m_updater->phase() : AutoUpdater::Phase {};
    // Deleting a widget also takes it out of its layout, so the slot never holds more than one
    // card. The pointer is reset because neither branch below may apply.
    delete m_statusCard;
    m_statusCard = nullptr;
    m_statusTitle.clear();
    // A running re-check comes before an error. The error is shown only while the updater is idle;
    // in other phases the phase card speaks for the current state, and two warnings at once would
    // compete.
    if (m_rechecking) {
        m_statusTitle = u"Re-checking for updates…"_s;
        m_statusCard = plainCard(this, u"arrow.triangle.2.circlepath"_s, accent(this), m_statusTitle,
            u"Confirming the latest version against the server before downloading."_s, std::nullopt);
    } else if (m_recheckError && phase.kind == Kind::Idle) {
        m_statusTitle = u"Couldn't re-check for updates"_s;
        m_statusCard = warningCard(this, m_statusTitle, *m_recheckError, {});
    }
    if (m_statusCard)
        m_statusSlot->addWidget(m_statusCard);

    // The same steps as for the status card, in the slot below it.
    delete m_phaseCard;
    m_phaseCard = nullptr;
    m_phaseTitle.clear();
    // Idle leaves the slot empty. Of the other phases only Downloading passes a progress value, so
    // the rest show no bar.
    switch (phase.kind) {
    case Kind::Idle:
        break;
    case Kind::Downloading:
        m_phaseTitle = u"Downloading…"_s;
        m_phaseCard = plainCard(this, u"arrow.down.circle"_s, accent(this), m_phaseTitle, {}, phase.progress);
        break;
    case Kind::Verifying:
        m_phaseTitle = u"Verifying download…"_s;
        m_phaseCard = plainCard(this, u"checkmark.shield"_s, accent(this), m_phaseTitle,
            u"Checking the file's signature against the manifest and Apple's notarization service."_s, std::nullopt);
        break;
    case Kind::Installing:
        m_phaseTitle = u"Installing the new version…"_s;
        m_phaseCard = plainCard(this, u"shippingbox"_s, accent(this), m_phaseTitle, {}, std::nullopt);
        break;
    case Kind::Relaunching:
        m_phaseTitle = u"Relaunching Velmora…"_s;
        m_phaseCard = plainCard(this, u"arrow.clockwise"_s, accent(this), m_phaseTitle, {}, std::nullopt);
        break;
    case Kind::Done:
        m_phaseTitle = u"Done — restarting now."_s;
        m_phaseCard = plainCard(this, u"checkmark.circle.fill"_s, kGreen, m_phaseTitle, {}, std::nullopt);
        break;
    case Kind::Failed: {
        m_phaseTitle = u"The update couldn't finish"_s;
        // Created without a parent; warningCard below makes the card its owner.
        auto *retry = new QPushButton(u"Try Again"_s);
        retry->setObjectName(u"tryAgain"_s);
        retry->setAutoDefault(false);
        connect(retry, &QPushButton::clicked, this, &UpdateRequiredPromptView::recheckAndUpdate);
        auto *browser = new QPushButton(u"Open Download in Browser"_s);
        browser->setObjectName(u"openDownload"_s);
        browser->setFlat(true);
        browser->setAutoDefault(false);
        // A way out by hand when the built-in update fails. A manifest without an address makes
        // the click do nothing.
        connect(browser, &QPushButton::clicked, this, [this] {
            // The address of the manifest that opened the gate.
            if (m_manifest.downloadURL)
                Workspace::shared().open(m_manifest.downloadURL->toString());
        });
        // The updater's message becomes the body of the card, under the fixed title.
        m_phaseCard = warningCard(this, m_phaseTitle, phase.message, { retry, browser });
        break;
    }
    }
    if (m_phaseCard)
        m_phaseSlot->addWidget(m_phaseCard);

    // Quit is blocked along with the primary button, so the application is not closed from here in
    // the middle of an installation.
    const bool busy = isBusy();
    m_quit->setEnabled(!busy);
    m_primary->setEnabled(!busy);
    // Must be tested before `busy`, which is also true during a re-check; the other way round the
    // button would read "Updating…" while only the manifest is being fetched.
    if (m_rechecking) {
        m_primary->setIcon({});
        m_primary->setText(u"Re-checking…"_s);
    } else if (busy) {
        m_primary->setIcon({});
        m_primary->setText(u"Updating…"_s);
    } else {
        // Sets icon and text again after a failure or a finished re-check, since the busy states
        // removed the icon.
        m_primary->setIcon(SymbolImage::icon(u"arrow.down.circle.fill"_s, palette().color(QPalette::ButtonText)));
        m_primary->setText(u"Update Now"_s);
    }
}
