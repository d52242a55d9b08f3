/*
 * Lays out a fixed header and footer around a scrolling list of instructions, all built once in
 * the constructor. The remote type is the only input to the wording: it selects the API name, the
 * service and the scope, which steps() puts into plain data records. Each record then becomes a
 * numbered row, with a link button and a copyable value where the record has them. Clicks leave
 * through the workspace, the clipboard or the dismiss callback, and no state changes afterwards.
 */
#include "Remotes/Views/OAuthSetupGuide.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Foundation/ProductSettings.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Pasteboard.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"
#include "Remotes/Views/AccountSheetParts.h"
#include "Remotes/Views/AddRemoteSheet.h"

using namespace Qt::StringLiterals;
namespace Parts = AccountSheetParts;

namespace
{

constexpr int kNumberSide = 26;
const QString kClientIdSuffix = u".apps.googleusercontent.com"_s;
const QString kClientSecretPrefix = u"GOCSPX-"_s;

// Joins base address and path as they are, without adding a separator, so each path has to begin
// with a slash.
QUrl console(const QString &path)
{
    return QUrl(QString::fromUtf8(ProductSettings::kGoogleConsoleURL) + path);
}

// A box of the introduction or the closing words on a tinted rounded backdrop.
QFrame *box(const QString &name, const QColor &tint, QWidget *parent)
{
    QFrame *frame = DrivesStyle::card(name, InspectorPalette::faded(tint, 0.06), 8, parent);
    // The constructor fills the box through layout(), which would be null without the column
    // installed here.
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    return frame;
}

} // namespace

// Builds the entire guide from the remote type, so the member has to be set before the body runs
// steps(). The workspace is kept as a plain pointer and used on later clicks: one passed in must
// outlive the guide.
OAuthSetupGuide::OAuthSetupGuide(
    QString remoteType, Workspace *workspace, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_remoteType(std::move(remoteType))
    , m_workspace(workspace ? workspace : &Workspace::shared())
    , m_dismiss(std::move(dismiss))
{
    setObjectName(u"oauthSetupGuide"_s);
    setMinimumSize(kMinimumSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(10);
    headerRow->addWidget(InspectorPalette::symbolLabel(
        u"key.fill"_s, Parts::kTitleSymbolSide, InspectorPalette::accent(this), header));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(Parts::text(u"sheetTitle"_s, u"Create your own Google OAuth credentials"_s,
        Parts::headline(this), palette().color(QPalette::WindowText), header, false));
    titles->addWidget(Parts::text(u"sheetSubtitle"_s, u"Skip Google's app verification dance · ~5 minutes, one-time"_s,
        Parts::caption(this), InspectorPalette::secondary(this), header));
    headerRow->addLayout(titles, 1);
    column->addWidget(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"guideScroll"_s);
    // Lets the content follow the width of the viewport, so that long texts can wrap to it instead
    // of keeping a width of their own.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *steps = new QVBoxLayout(content);
    steps->setContentsMargins(20, 20, 20, 20);
    steps->setSpacing(20);
    const QColor secondary = InspectorPalette::secondary(this);

    QFrame *intro = box(u"introBox"_s, InspectorPalette::accent(this), content);
    intro->layout()->addWidget(Parts::text(
        u"introTitle"_s, u"Why you need this"_s, Parts::subheadline(this), palette().color(QPalette::WindowText), intro));
    intro->layout()->addWidget(Parts::markdown(u"introText"_s,
        u"Google has cut off rclone's shared OAuth client for sensitive APIs (Photos in particular, Drive "
        u"increasingly). Creating your own client means **you** approve **you** — no Google review, no "_s
            + u"\"This app is blocked\""_s
            + u" page. The credentials only work for accounts you sign in with, so you stay in control of your own "
              u"data."_s,
        Parts::callout(this), secondary, intro));
    steps->addWidget(intro);

    // The qualifier is needed: the local layout is also called steps and hides the method.
    const QList<Step> all = this->steps();
    // Rows are numbered from 1 in list order, so the order in steps() is what the user sees.
    // stepRow() creates a row as a child of the guide, and adding it to this layout moves it under
    // the scrolled content.
    for (qsizetype i = 0; i < all.size(); ++i)
        steps->addWidget(stepRow(int(i + 1), all[i]));

    QFrame *closing = box(u"closingBox"_s, InspectorPalette::green(), content);
    closing->layout()->addWidget(Parts::text(u"closingTitle"_s, u"Done? Back in Add Account…"_s,
        Parts::subheadline(this), palette().color(QPalette::WindowText), closing));
    closing->layout()->addWidget(Parts::markdown(u"closingText"_s,
        u"Paste the Client ID and Client Secret you copied into the **Advanced — custom OAuth credentials** fields, "
        u"then click **Open browser to sign in** as normal. Google's account chooser will appear instead of the "
        u"block page, and the sign-in will go through."_s,
        Parts::callout(this), secondary, closing));
    closing->layout()->addWidget(Parts::text(u"closingNote"_s,
        u"Reuse the same credentials for every other Google account you add of this type. The client belongs to "
        u"your Google Cloud project, not to any one Google identity."_s,
        Parts::caption(this), secondary, closing));
    steps->addWidget(closing);
    // Takes up spare height in a tall window, so the rows stay together at the top rather than
    // being spread apart.
    steps->addStretch();
    // Has to follow the set-up of the content's layout: QScrollArea does not show a widget
    // properly whose layout is added after this call.
    scroll->setWidget(content);
    // The scroll area alone has a stretch factor, so it takes the extra height while header and
    // footer keep theirs.
    column->addWidget(scroll, 1);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    auto *docs = new QPushButton(u"Open rclone docs (full reference)"_s, this);
    docs->setObjectName(u"docsButton"_s);
    // Without this, focus on the button could make it the dialog's default and take Return away
    // from Done. The link buttons in the steps do the same.
    docs->setAutoDefault(false);
    connect(docs, &QPushButton::clicked, this, &OAuthSetupGuide::openRcloneDocs);
    footer->addWidget(docs);
    footer->addStretch();
    auto *done = new QPushButton(u"Done"_s, this);
    done->setObjectName(u"doneButton"_s);
    done->setDefault(true);
    // The guide does not close itself; it only calls the callback, and with an empty one Done has
    // no effect.
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    footer->addWidget(done);
    column->addLayout(footer);
}

// The comparison is exact and case-sensitive, and whatever does not match counts as Drive. steps()
// repeats the same test for service and scope, so a further type has to be added in both places.
QString OAuthSetupGuide::apiDisplayName() const
{
    return m_remoteType == u"googlephotos"_s ? u"Photos Library API"_s : u"Google Drive API"_s;
}

// Returns the steps as data, built afresh on each call. The fields are filled by position: title,
// body, link, link label, value to copy. Link and label belong together, and nullopt leaves a part
// out. For "googlephotos" the second step names the Photos Library API and the third offers the
// scope ending in "/auth/photoslibrary"; otherwise they are the Drive API and "/auth/drive".
QList<OAuthSetupGuide::Step> OAuthSetupGuide::steps() const
{
    const bool photos = m_remoteType == u"googlephotos"_s;
    const QString api = apiDisplayName();
    const QString service = photos ? u"photoslibrary.googleapis.com"_s : u"drive.googleapis.com"_s;
    const QString scope
        = QString::fromUtf8(ProductSettings::kGoogleApiURL) + (photos ? u"/auth/photoslibrary"_s : u"/auth/drive"_s);
    // Shared by the third step, which sets the consent screen up, and the sixth, which returns to
    // it to publish the app.
    const QUrl consent = console(u"/apis/credentials/consent"_s);
    return {
        { u"Create a Google Cloud project"_s,
            u"Sign into Google Cloud Console with the account you want to use. Click **New Project** (top bar). Name "
            u"it anything — `velmora` works. You don't need an organisation; *No organisation* is fine."_s,
            console(u"/projectcreate"_s), u"Open Console → New Project"_s, std::nullopt },
        { u"Enable the "_s + api,
            u"Once the project is created and selected (top bar shows its name), open the API Library and search "
            u"for **"_s
                + api + u"**. Click it, then click **Enable**."_s,
            console(u"/apis/library/"_s + service), u"Open API Library → "_s + api, std::nullopt },
        { u"Configure the OAuth consent screen"_s,
            u"In **APIs & Services → OAuth consent screen**, choose **External** (unless you have a Google Workspace "
            u"org and want Internal). Fill in App name, your email for both User support email and Developer "
            u"contact. Skip the optional fields. On the **Scopes** step, click **Add or Remove Scopes**, paste the "
            u"scope below, and click Update. On the **Test users** step, add your own Google email. Save and "
            u"continue."_s,
            consent, u"Open OAuth consent screen"_s, scope },
        { u"Create the OAuth client"_s,
            u"In **APIs & Services → Credentials**, click **+ Create Credentials → OAuth client ID**. Application "
            u"type: **Web application** (not Desktop — rclone needs the redirect URI). Name it anything. Under "
            u"**Authorised redirect URIs**, click *Add URI* and paste the URI below. Click Create."_s,
            console(u"/apis/credentials"_s), u"Open Credentials → Create OAuth client"_s,
            u"http://127.0.0.1:%1/"_s.arg(kRedirectPort) },
        { u"Copy the Client ID and Client Secret"_s,
            u"A modal will appear showing your new client's **Client ID** (ending in `"_s + kClientIdSuffix
                + u"`) and **Client Secret** (starting with `"_s + kClientSecretPrefix
                + u"`). Copy both. You can also retrieve them later by clicking the client in the Credentials list."_s,
            std::nullopt, std::nullopt, std::nullopt },
        { u"Optional: publish the app to skip the 7-day refresh limit"_s,
            u"Test-user mode is fine for personal use, but Google expires refresh tokens after 7 days, so you'll have "
            u"to re-add the account weekly. To stop that, on the OAuth consent screen click **Publish App** — "
            u"confirms you're using your own credentials and effectively bypasses the test-user limit. (You're not "
            u"really publishing anything; nobody else can use this client.)"_s,
            consent, u"Open OAuth consent screen"_s, std::nullopt },
    };
}

// Turns one record into a row: the number on the left, and on the right title, body and the
// optional parts in that order. The title is handled as plain text and the body as Markdown, so
// asterisks or backticks have a meaning only in the body.
QWidget *OAuthSetupGuide::stepRow(int number, const Step &step)
{
    auto *row = new QWidget(this);
    row->setObjectName(u"step.%1"_s.arg(number));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *circle = new QLabel(QString::number(number), row);
    circle->setObjectName(u"stepNumber"_s);
    circle->setAlignment(Qt::AlignCenter);
    circle->setFixedSize(kNumberSide, kNumberSide);
    // A radius of half the side, 26 / 2 = 13, rounds the square label into a full circle.
    circle->setStyleSheet(u"QLabel { color: white; background: %1; border-radius: %2px; font-weight: bold; "
                          u"font-size: 14px; }"_s.arg(InspectorPalette::css(InspectorPalette::accent(this)))
                              .arg(kNumberSide / 2));
    layout->addWidget(circle, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    QFont title = Parts::callout(this);
    title.setWeight(QFont::DemiBold);
    column->addWidget(
        Parts::text(u"stepTitle"_s, step.title, title, palette().color(QPalette::WindowText), row));
    column->addWidget(
        Parts::markdown(u"stepBody"_s, step.body, Parts::caption(this), InspectorPalette::secondary(this), row));
    // Both parts have to be present: a link without a label, or a label without a link, yields no
    // button.
    if (step.link && step.linkLabel) {
        auto *link = new QPushButton(*step.linkLabel, row);
        link->setObjectName(u"stepLink"_s);
        link->setAutoDefault(false);
        link->setFont(Parts::caption(this));
        link->setIcon(SymbolImage::icon(u"arrow.up.right.square"_s, InspectorPalette::accent(this)));
        // Mirrors the button's contents, which puts the icon behind the text instead of in front
        // of it.
        link->setLayoutDirection(Qt::RightToLeft);
        // Copied because step refers to an entry of the constructor's list, which is gone by the
        // time the button can be clicked. The lambda holds its own address.
        const QUrl address = *step.link;
        connect(link, &QPushButton::clicked, this, [this, address] { open(address); });
        // The symbol after the text: the button runs right to left, so it is aligned absolutely.
        column->addWidget(link, 0, Qt::AlignLeft | Qt::AlignAbsolute);
    }
    // Present in the third step (the scope) and the fourth (the redirect URI), the two that ask
    // the user to paste something into the console.
    if (step.copyValue)
        column->addWidget(copyField(*step.copyValue), 0, Qt::AlignLeading);
    layout->addLayout(column, 1);
    return row;
}

// Shows a value in a monospaced, selectable label with a copy button beside it. Plain text format
// keeps the label from reading the value as markup, so what is seen is exactly what gets copied.
QWidget *OAuthSetupGuide::copyField(const QString &value)
{
    auto *field = new QWidget(this);
    field->setObjectName(u"copyField"_s);
    auto *row = new QHBoxLayout(field);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *text = new QLabel(value, field);
    text->setObjectName(u"copyValue"_s);
    text->setTextFormat(Qt::PlainText);
    text->setFont(Parts::mono(11));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(u"QLabel { background: %1; border-radius: 4px; padding: 4px 8px; }"_s.arg(
        InspectorPalette::css(palette().color(QPalette::Base))));
    row->addWidget(text);
    auto *copy = new QToolButton(field);
    copy->setObjectName(u"copyButton"_s);
    copy->setAutoRaise(true);
    copy->setIcon(SymbolImage::icon(u"doc.on.doc"_s, InspectorPalette::accent(this)));
    copy->setToolTip(u"Copy to clipboard"_s);
    // The value is captured by copy, as the reference does not outlast this call. The guide is
    // passed as context only, so the connection ends with it.
    connect(copy, &QToolButton::clicked, this, [value] { copyToClipboard(value); });
    row->addWidget(copy);
    return field;
}

void OAuthSetupGuide::copyToClipboard(const QString &text)
{
    // The order matters: clearing after the text was set would wipe it out again.
    Pasteboard::clearContents();
    Pasteboard::setString(text);
}

// Takes the address from AddRemoteSheet by remote type, so the guide keeps no documentation
// address of its own.
void OAuthSetupGuide::openRcloneDocs()
{
    m_workspace->open(AddRemoteSheet::rcloneDocsAddress(m_remoteType));
}

// The common way out for the step links. The workspace is handed text, hence the conversion from
// QUrl.
void OAuthSetupGuide::open(const QUrl &link)
{
    m_workspace->open(link.toString());
}
