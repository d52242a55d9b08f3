/*
 * Builds two groups of widgets once and afterwards only refills them from the update fetcher. The
 * constructor lays out both groups, connects four change signals of the fetcher to render(), and
 * calls render() itself so the pane is filled before a signal arrives. A click on the check button
 * or a showing of the pane starts a fetch, whose outcome comes back through those signals. An
 * address from the manifest is stored by offerAddress as a property of its button, and the click
 * handler reads it back and hands it to the workspace. The text accessors at the end read what
 * render() last put there.
 */
#include "Preferences/Views/UpdatesSupportPane.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Foundation/AppVersion.h"
#include "Foundation/ProductSettings.h"
#include "Foundation/WebAddress.h"
#include "Platform/DateTimeFormatter.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"
#include "Foundation/Views/Spinner.h"
#include "Preferences/UpdateStatus.h"
#include "Preferences/Views/PaneStyle.h"
#include "Foundation/Views/SetupStyle.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

constexpr int kStatusSymbolSide = 22;
constexpr int kRowSymbolSide = 14;
// The address a button opens, kept on the button.
constexpr char kAddressProperty[] = "address";

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a status is added. The return after it covers a value outside the enumerators.
QColor updateStatusColour(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::BelowMinimum:
        return SetupStyle::red();
    case UpdateStatus::UpdateAvailable:
        return SetupStyle::accent();
    case UpdateStatus::Unknown:
        return SetupStyle::secondaryText();
    case UpdateStatus::Current:
        return SetupStyle::green();
    }
    return SetupStyle::secondaryText();
}

// The address when it may leave the application, else none: the button stays hidden.
std::optional<QUrl> offeredAddress(const std::optional<QUrl> &address)
{
    // The test for a value comes first, because an empty optional must not be dereferenced.
    if (address && isWebAddress(*address))
        return address;
    return std::nullopt;
}

// Without `row` the button itself is shown or hidden. With it the whole row is, so the symbol
// beside a link does not stay behind alone.
void offerAddress(QPushButton *button, QWidget *row, const std::optional<QUrl> &address)
{
    const std::optional<QUrl> offered = offeredAddress(address);
    // A refused address clears the property too, so the button does not keep the one from an
    // earlier manifest.
    button->setProperty(kAddressProperty, offered ? offered->toString() : QString());
    (row ? row : button)->setVisible(offered.has_value());
}

// The button is made without text. render() sets the text together with the address, since a docs
// or status link displays the address it opens.
QPushButton *linkButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(SetupStyle::font(TextStyle::Callout));
    // The colour goes through a changed copy of the button's own palette, so its other roles stay
    // as they were. The style sheet below names no colour and leaves that to the palette.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, SetupStyle::accent());
    button->setPalette(palette);
    button->setStyleSheet(u"QPushButton { border: none; padding: 0; text-align: left; }"_s);
    return button;
}

} // namespace

UpdatesSupportPane::UpdatesSupportPane(ManifestFetcherV2 &fetcher, Workspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_fetcher(fetcher)
    , m_workspace(workspace)
{
    setObjectName(u"UpdatesSupportPane"_s);
    QVBoxLayout *column = PaneStyle::scrollingColumn(this, 16);
    // The groups belong to the widget that carries the column's layout, not to the pane directly.
    QWidget *content = column->parentWidget();
    // Both groups must exist before render() runs, as it uses their labels and buttons without a
    // null test.
    buildUpdates(content, column);
    buildSupport(content, column);

    // All four signals lead to one slot that redraws everything from the fetcher's present state,
    // so the order in which they arrive does not matter for the final picture.
    connect(&m_fetcher, &ManifestFetcherV2::manifestChanged, this, &UpdatesSupportPane::render);
    connect(&m_fetcher, &ManifestFetcherBase::lastCheckedChanged, this, &UpdatesSupportPane::render);
    connect(&m_fetcher, &ManifestFetcherBase::lastErrorChanged, this, &UpdatesSupportPane::render);
    connect(&m_fetcher, &ManifestFetcherBase::inFlightChanged, this, &UpdatesSupportPane::render);
    render();
}

void UpdatesSupportPane::buildUpdates(QWidget *content, QLayout *column)
{
    // groupBox hands the group's inner layout back through its last argument, and the rows below
    // are added to that layout.
    QVBoxLayout *box = nullptr;
    QGroupBox *group = PaneStyle::groupBox(u"Updates"_s, QString(), 8, 10, content, &box);

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(10);
    m_statusSymbol = new QLabel(group);
    m_statusSymbol->setObjectName(u"updateStatusSymbol"_s);
    m_statusSymbol->setFixedSize(kStatusSymbolSide, kStatusSymbolSide);
    statusRow->addWidget(m_statusSymbol, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_statusTitle = SetupStyle::label(QString(), TextStyle::Callout, QFont::DemiBold, group);
    m_statusTitle->setObjectName(u"updateStatusTitle"_s);
    lines->addWidget(m_statusTitle);
    m_versions = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, group);
    m_versions->setObjectName(u"updateVersions"_s);
    lines->addWidget(m_versions);
    statusRow->addLayout(lines);
    statusRow->addStretch(1);
    box->addLayout(statusRow);

    auto *controls = new QHBoxLayout;
    m_checkNow = new QPushButton(u"Check Now"_s, group);
    m_checkNow->setObjectName(u"Check Now"_s);
    connect(m_checkNow, &QPushButton::clicked, this, &UpdatesSupportPane::startManifestCheck);
    controls->addWidget(m_checkNow, 0, Qt::AlignVCenter);
    m_download = SetupStyle::prominentButton(QString(), group);
    m_download->setObjectName(u"downloadUpdate"_s);
    // In a dialog the default button is pressed by Return, and this one opens an address outside
    // the application.
    m_download->setDefault(false);
    // The address is read at the moment of the click and not captured here, because a later
    // manifest can replace it while the button lives on.
    connect(m_download, &QPushButton::clicked, this, [this] {
        m_workspace.open(m_download->property(kAddressProperty).toString());
    });
    controls->addWidget(m_download, 0, Qt::AlignVCenter);
    m_releaseNotes = new QPushButton(u"Release notes"_s, group);
    m_releaseNotes->setObjectName(u"Release notes"_s);
    connect(m_releaseNotes, &QPushButton::clicked, this, [this] {
        m_workspace.open(m_releaseNotes->property(kAddressProperty).toString());
    });
    controls->addWidget(m_releaseNotes, 0, Qt::AlignVCenter);
    // The stretch keeps the buttons together and pushes the spinner and the time of the last check
    // to the far end. render() shows just one of those two at a time.
    controls->addStretch(1);
    m_spinner = new Spinner(12, group);
    m_spinner->setObjectName(u"checkSpinner"_s);
    controls->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_lastChecked = SetupStyle::secondaryLabel(QString(), TextStyle::Caption2, group);
    m_lastChecked->setObjectName(u"lastChecked"_s);
    controls->addWidget(m_lastChecked, 0, Qt::AlignVCenter);
    box->addLayout(controls);

    // The warning symbol and the error text share one parent, so render() shows or hides both with
    // a single call.
    m_errorRow = new QWidget(group);
    auto *errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(4);
    errorLine->addWidget(SetupStyle::symbol(u"exclamationmark.triangle"_s, 12, SetupStyle::orange(), m_errorRow));
    m_error = SetupStyle::label(QString(), TextStyle::Caption2, m_errorRow, true);
    m_error->setObjectName(u"checkError"_s);
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, SetupStyle::orange());
    m_error->setPalette(palette);
    errorLine->addWidget(m_error, 1);
    box->addWidget(m_errorRow);
    column->addWidget(group);
}

void UpdatesSupportPane::buildSupport(QWidget *content, QLayout *column)
{
    QVBoxLayout *box = nullptr;
    QGroupBox *group = PaneStyle::groupBox(u"Support"_s, QString(), 6, 10, content, &box);
    // Puts a symbol in front of `text` and returns the new line. `text` is created under the group
    // and moves to the line here, so hiding the line hides it as well. The two link rows keep the
    // returned widget for offerAddress; the email rows ignore it.
    const auto row = [group, box](const QString &symbol, const QColor &tint, QWidget *text) {
        auto *line = new QWidget(group);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(SetupStyle::symbol(symbol, kRowSymbolSide, tint, line), 0, Qt::AlignVCenter);
        text->setParent(line);
        layout->addWidget(text, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        box->addWidget(line);
        return line;
    };
    m_email = SetupStyle::label(QString(), TextStyle::Callout, group);
    m_email->setObjectName(u"supportEmail"_s);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row(u"envelope.fill"_s, SetupStyle::accent(), m_email);

    // This address comes from ProductSettings and not from the manifest, so the label is filled
    // once here, no member keeps it, and render() does not touch it.
    QLabel *maker =
        SetupStyle::secondaryLabel(QString::fromUtf8(ProductSettings::kMakerContactEmail), TextStyle::Callout, group);
    maker->setObjectName(u"makerEmail"_s);
    maker->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row(u"envelope"_s, SetupStyle::secondaryText(), maker);

    m_docs = linkButton(u"docsLink"_s, group);
    connect(m_docs, &QPushButton::clicked, this, [this] {
        m_workspace.open(m_docs->property(kAddressProperty).toString());
    });
    m_docsRow = row(u"book"_s, SetupStyle::accent(), m_docs);
    m_statusPage = linkButton(u"statusLink"_s, group);
    connect(m_statusPage, &QPushButton::clicked, this, [this] {
        m_workspace.open(m_statusPage->property(kAddressProperty).toString());
    });
    m_statusPageRow = row(u"checkmark.circle"_s, SetupStyle::accent(), m_statusPage);

    box->addSpacing(4);
    box->addWidget(SetupStyle::divider(Qt::Horizontal, group));
    box->addSpacing(4);
    auto *closing = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, group, true);
    closing->setObjectName(u"makerLine"_s);
    // Rich text is needed for the bold name. The name is escaped before it is inserted, so
    // characters in it that mean something in HTML are displayed as they are.
    closing->setTextFormat(Qt::RichText);
    closing->setText(
        u"Velmora is a product of <b>"_s + QString::fromUtf8(ProductSettings::kMakerName).toHtmlEscaped() + u"</b>."_s);
    box->addWidget(closing);
    column->addWidget(group);
}

// A spontaneous show event comes from the window system, for example when a minimised window is
// restored. Those are left out, so a fetch starts only when the application itself shows the pane.
void UpdatesSupportPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        startManifestCheck();
}

void UpdatesSupportPane::startManifestCheck()
{
    m_fetcher.fetch();
}

// Sets each changing widget on every call, whatever signal caused it. Each value therefore needs
// its branch for a missing manifest, or text from an earlier state would stay on the screen.
void UpdatesSupportPane::render()
{
    const std::optional<ManifestV2> &manifest = m_fetcher.manifest();
    const UpdateStatus status = UpdateStatusRules::of(m_fetcher);
    // The name is stored beside the pixmap because statusSymbol() could not recover it from the
    // drawn image.
    m_statusSymbolName = UpdateStatusRules::symbol(status);
    m_statusSymbol->setPixmap(SymbolImage::pixmap(m_statusSymbolName,
        QSize(kStatusSymbolSide, kStatusSymbolSide),
        updateStatusColour(status),
        devicePixelRatioF()));
    m_statusTitle->setText(UpdateStatusRules::title(status));
    m_versions->setVisible(manifest.has_value());
    m_versions->setText(manifest
            ? u"Latest: "_s + manifest->version + u" · Installed: "_s + AppVersion::currentAppVersion()
            : QString());

    m_checkNow->setEnabled(!m_fetcher.inFlight());
    // Three things must hold: the fetcher reports an update, there is a manifest, and its download
    // address passes the web address test. The release notes below need no update, so they can be
    // offered while the installed build is current.
    const bool downloadable = m_fetcher.updateAvailable() && manifest && offeredAddress(manifest->downloadURL);
    m_download->setText(manifest ? u"Download "_s + manifest->version : QString());
    offerAddress(m_download, nullptr, downloadable ? manifest->downloadURL : std::nullopt);
    offerAddress(m_releaseNotes, nullptr, manifest ? manifest->releaseNotesURL : std::nullopt);
    m_spinner->setVisible(m_fetcher.inFlight());
    m_lastChecked->setVisible(!m_fetcher.inFlight());
    const std::optional<QDateTime> checked = m_fetcher.lastChecked();
    m_lastChecked->setText(checked ? u"Last checked: "_s
                + DateTimeFormatter { DateTimeFormatter::Style::Short, DateTimeFormatter::Style::Short }.string(
                    *checked)
                                   : u"Last checked: never"_s);
    const std::optional<QString> error = m_fetcher.lastError();
    m_errorRow->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));

    // Without a manifest the address from ProductSettings is shown, so the row has a contact even
    // if no check has succeeded yet.
    m_email->setText(manifest ? manifest->support.email : QString::fromUtf8(ProductSettings::kSupportEmail));
    const std::optional<QUrl> docs = manifest ? manifest->support.docsURL : std::nullopt;
    offerAddress(m_docs, m_docsRow, docs);
    // The visible text is the address itself, so it passes the same test as the button. A refused
    // address is neither opened nor displayed.
    m_docs->setText(offeredAddress(docs) ? docs->toString() : QString());
    const std::optional<QUrl> statusPage = manifest ? manifest->support.statusURL : std::nullopt;
    offerAddress(m_statusPage, m_statusPageRow, statusPage);
    m_statusPage->setText(offeredAddress(statusPage) ? u"Service status: "_s + statusPage->toString() : QString());
}

QString UpdatesSupportPane::statusTitle() const
{
    return m_statusTitle->text();
}

QString UpdatesSupportPane::statusSymbol() const
{
    return m_statusSymbolName;
}

// isVisibleTo(this) tells whether the label would show if the pane were shown. isVisible() would
// be false whenever the pane itself is off the screen, and the text would then be reported as
// empty.
QString UpdatesSupportPane::versionsLine() const
{
    return m_versions->isVisibleTo(this) ? m_versions->text() : QString();
}

QString UpdatesSupportPane::lastCheckedText() const
{
    return m_lastChecked->isVisibleTo(this) ? m_lastChecked->text() : QString();
}

// The row is asked and not the label, because the row is what render() hides.
QString UpdatesSupportPane::errorText() const
{
    return m_errorRow->isVisibleTo(this) ? m_error->text() : QString();
}

QPushButton *UpdatesSupportPane::checkNowButton() const
{
    return m_checkNow;
}

QPushButton *UpdatesSupportPane::downloadButton() const
{
    return m_download;
}

QPushButton *UpdatesSupportPane::releaseNotesButton() const
{
    return m_releaseNotes;
}

QPushButton *UpdatesSupportPane::docsButton() const
{
    return m_docs;
}

QPushButton *UpdatesSupportPane::statusPageButton() const
{
    return m_statusPage;
}

QString UpdatesSupportPane::supportEmail() const
{
    return m_email->text();
}
