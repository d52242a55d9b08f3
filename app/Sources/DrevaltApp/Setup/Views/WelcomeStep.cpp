/*
 * Lays out a fixed page from top to bottom: greeting, lead line, three feature rows and a closing
 * note. The constructor fills the column, and makeFeatureRow() builds each row from a symbol name,
 * a title and a detail text. Nothing is updated after construction, and the page emits no signals
 * of its own.
 */
#include "Setup/Views/WelcomeStep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

// Wider than the symbol's side, so symbols are centred in a box of equal width and the texts of
// all rows start at the same place: 28 plus the spacing of 12, or 40 pixels in.
constexpr int kSymbolBoxWidth = 28;
constexpr int kSymbolSide = 22;

} // namespace

WelcomeStep::WelcomeStep(WizardModel *, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"WelcomeStep"_s);
    QVBoxLayout *column = SetupStyle::pageColumn(this);
    QLabel *greeting = SetupStyle::label(u"Welcome 👋"_s, TextStyle::LargeTitle, QFont::DemiBold, this);
    greeting->setObjectName(u"greeting"_s);
    column->addWidget(greeting);

    QLabel *lead = SetupStyle::label(u"Velmora helps you make more of your Mac's storage:"_s, TextStyle::Body, this);
    lead->setObjectName(u"lead"_s);
    column->addWidget(lead);

    // Has no parent until addLayout() below hands it to the column; the rows themselves already
    // belong to the page.
    auto *features = new QVBoxLayout();
    features->setContentsMargins(0, 4, 0, 4);
    features->setSpacing(12);
    features->addWidget(makeFeatureRow(u"externaldrive.connected.to.line.below"_s,
        u"Manage an external drive"_s,
        u"Offload big folders to your always-attached external drive while everything still works the same."_s));
    // Adjacent literals join before the prefix and suffix apply, so the two halves of the detail
    // text form one QString. The space that ends the first half is needed between the words.
    features->addWidget(makeFeatureRow(u"trash.circle"_s,
        u"Tidy up Electron caches"_s,
        u"Frees the cache space of popular chat, code-editor and team-messaging apps without touching their "
        "settings or conversations."_s));
    features->addWidget(makeFeatureRow(u"arrow.left.arrow.right.circle"_s,
        u"Sync to the cloud"_s,
        u"Copy, move and sync files between your local folders and your cloud accounts, such as a cloud drive "
        "or a photo library."_s));
    column->addLayout(features);

    QLabel *note = SetupStyle::secondaryLabel(
        u"This setup takes about a minute. You can always change things later from the menu bar app."_s,
        TextStyle::Callout,
        this,
        true);
    note->setObjectName(u"note"_s);
    column->addWidget(note);
}

QWidget *WelcomeStep::makeFeatureRow(const QString &symbolName, const QString &title, const QString &detail)
{
    auto *row = new QWidget(this);
    // The name carries the title, as in "feature.Sync to the cloud", so rewording a title also
    // renames its row. The labels inside are called "title" and "detail" in every row; find the
    // row first to tell them apart.
    row->setObjectName(u"feature."_s + title);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto *symbolBox = new QWidget(row);
    symbolBox->setFixedWidth(kSymbolBoxWidth);
    auto *symbolLayout = new QVBoxLayout(symbolBox);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    symbolLayout->addWidget(SetupStyle::symbol(symbolName, kSymbolSide, SetupStyle::accent(), symbolBox),
        0,
        Qt::AlignTop | Qt::AlignHCenter);
    // Aligned to the top so that the symbol stays beside the title when the detail wraps onto more
    // lines.
    line->addWidget(symbolBox, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel *titleLabel = SetupStyle::label(title, TextStyle::Callout, QFont::Medium, row);
    titleLabel->setObjectName(u"title"_s);
    texts->addWidget(titleLabel);
    QLabel *detailLabel = SetupStyle::secondaryLabel(detail, TextStyle::Caption, row, true);
    detailLabel->setObjectName(u"detail"_s);
    texts->addWidget(detailLabel);
    // The stretch gives the texts all the width left by the symbol box, which the wrapping detail
    // needs.
    line->addLayout(texts, 1);
    return row;
}
