/*
 * Shows the detected cloud roots as rows with a switch and a measured local size, below All, None
 * and recalculate controls. When the roots change, the rows are rebuilt and a new measurement is
 * requested; probe and settings changes only call render, which updates the rows in place.
 * Switches and buttons write the set of enabled labels to the model, and render reads it back from
 * there. Rows are looked up by object names made from the labels, so building, rendering and the
 * query methods must agree on those names.
 */
#include "Preferences/Views/CloudOptimisationSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "CleanupRules/CloudUsageProbe.h"
#include "Cloud/CloudRoots.h"
#include "Platform/ByteCountFormatter.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"
#include "Preferences/PreferencesModel.h"
#include "Preferences/RuleTexts.h"
#include "Preferences/Views/PaneStyle.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

QPushButton *cloudLinkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(SetupStyle::font(TextStyle::Caption));
    // The disabled rule is needed because the link colour would otherwise stay when render
    // disables All or None.
    button->setStyleSheet(
        u"QPushButton { border: none; color: palette(link); padding: 0; } QPushButton:disabled { color: gray; }"_s);
    return button;
}

QStringList cloudRootPaths(const CloudRoots &roots)
{
    QStringList paths;
    for (const CloudRoot &root : roots.roots())
        paths << root.path;
    return paths;
}

} // namespace

QString CloudOptimisationSection::sizeString(qint64 bytes)
{
    ByteCountFormatter formatter;
    formatter.countStyle = ByteCountFormatter::CountStyle::File;
    // The unit stays between KB and GB, so even a cache of several terabytes is given in GB.
    formatter.smallestUnit = ByteCountFormatter::Unit::KB;
    formatter.largestUnit = ByteCountFormatter::Unit::GB;
    // A provider caching nothing reads "0 KB", in the unit of the rows beside it.
    formatter.allowsNonnumericFormatting = false;
    return formatter.string(bytes);
}

// Model, roots and probe are held by reference and must outlive the section.
CloudOptimisationSection::CloudOptimisationSection(
    PreferencesModel &model, CloudRoots &roots, CloudUsageProbe &probe, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_roots(roots)
    , m_probe(probe)
{
    setObjectName(u"cloudOptimisation"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *heading = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SetupStyle::label(u"Optimise cloud storage locally"_s, TextStyle::Callout, QFont::Medium, this));
    texts->addWidget(SetupStyle::secondaryLabel(
        u"Evicts the local copy of every downloaded file in the providers you select. Files stay in the cloud and "
        "re-download on demand when opened. Off by default per provider — more aggressive than the other steps."_s,
        TextStyle::Caption,
        this,
        true));
    heading->addLayout(texts, 1);
    heading->addSpacing(8);
    m_controls = new QWidget(this);
    auto *controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    m_recalculate = new QPushButton(m_controls);
    m_recalculate->setObjectName(u"recalculate"_s);
    m_recalculate->setFlat(true);
    m_recalculate->setIcon(SymbolImage::icon(u"arrow.clockwise"_s, SetupStyle::secondaryText()));
    m_recalculate->setToolTip(u"Recalculate per-provider on-disk usage"_s);
    // The root list is read at the click, so a refresh covers the roots known then.
    connect(m_recalculate, &QPushButton::clicked, this, [this] { m_probe.refresh(cloudRootPaths(m_roots)); });
    // Shares its place with the button: render shows one of the two, depending on whether the
    // probe is refreshing.
    m_recalculating = new Spinner(10, m_controls);
    m_recalculating->setObjectName(u"recalculating"_s);
    controls->addWidget(m_recalculate);
    controls->addWidget(m_recalculating);
    controls->addWidget(SetupStyle::secondaryLabel(u"·"_s, TextStyle::Caption, m_controls));
    m_all = cloudLinkButton(u"All"_s, m_controls);
    m_all->setObjectName(u"allProviders"_s);
    // Replaces the whole set with the labels of the present roots, so a label without a root drops
    // out.
    connect(m_all, &QPushButton::clicked, this, [this] {
        std::set<QString> labels;
        for (const CloudRoot &root : m_roots.roots())
            labels.insert(root.label);
        m_model.setEnabledCloudProviders(std::move(labels));
    });
    controls->addWidget(m_all);
    controls->addWidget(SetupStyle::secondaryLabel(u"·"_s, TextStyle::Caption, m_controls));
    m_none = cloudLinkButton(u"None"_s, m_controls);
    m_none->setObjectName(u"noProviders"_s);
    connect(m_none, &QPushButton::clicked, this, [this] { m_model.setEnabledCloudProviders({}); });
    controls->addWidget(m_none);
    heading->addWidget(m_controls, 0, Qt::AlignTop);
    column->addLayout(heading);

    m_total = new QWidget(this);
    auto *total = new QHBoxLayout(m_total);
    total->setContentsMargins(0, 4, 0, 0);
    total->setSpacing(4);
    total->addWidget(SetupStyle::symbol(u"internaldrive"_s, 10, SetupStyle::secondaryText(), m_total));
    m_totalText = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, m_total);
    m_totalText->setObjectName(u"cloudTotal"_s);
    total->addWidget(m_totalText);
    total->addStretch(1);
    column->addWidget(m_total);

    // Stays empty here. The inner column is kept as a member because rebuildRows refills it
    // whenever the roots change.
    m_list = new QWidget(this);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 6, 0, 0);
    m_listColumn->setSpacing(0);
    column->addWidget(m_list);

    m_notice = new QWidget(this);
    auto *notice = new QHBoxLayout(m_notice);
    notice->setContentsMargins(0, 4, 0, 0);
    notice->setSpacing(6);
    notice->addWidget(
        SetupStyle::symbol(u"icloud.slash"_s, 14, SetupStyle::secondaryText(), m_notice), 0, Qt::AlignTop);
    notice->addWidget(SetupStyle::secondaryLabel(
                          u"No cloud providers detected on this Mac yet. Sign in to iCloud Drive, Google Drive, "
                          "OneDrive, Dropbox or Box and re-open this window."_s,
                          TextStyle::Caption,
                          m_notice,
                          true),
        1);
    column->addWidget(m_notice);

    // Only a change of roots needs new rows. The other signals go straight to render, which keeps
    // the widgets and so doesn't disturb a switch in use.
    connect(&roots, &CloudRoots::rootsChanged, this, &CloudOptimisationSection::rootsPublished);
    connect(&probe, &CloudUsageProbe::sizesByPathChanged, this, &CloudOptimisationSection::render);
    connect(&probe, &CloudUsageProbe::isRefreshingChanged, this, &CloudOptimisationSection::render);
    connect(&model, &PreferencesModel::settingsChanged, this, &CloudOptimisationSection::render);
    // Roots found before this connection send no further signal, so the first rows and the first
    // measurement are started by hand.
    rootsPublished();
}

void CloudOptimisationSection::rootsPublished()
{
    const std::vector<CloudRoot> &roots = m_roots.roots();
    // A pending wish for all providers can be turned into labels only once roots are known. With
    // an empty list the flag stays set and waits for the next change of roots.
    if (m_model.pendingLegacyAllProviders() && !roots.empty()) {
        std::set<QString> labels;
        for (const CloudRoot &root : roots)
            labels.insert(root.label);
        // Cleared before the labels are set, so whatever reacts to the new labels already finds
        // the conversion done.
        m_model.setPendingLegacyAllProviders(false);
        m_model.setEnabledCloudProviders(std::move(labels));
    }
    // Rows come before render, which fills only rows that exist. The closing render also covers a
    // refresh that sends no signal of its own.
    rebuildRows();
    m_probe.refresh(cloudRootPaths(m_roots));
    render();
}

// Creates the widgets without their state: size text, spinner and switch position are left to
// render.
void CloudOptimisationSection::rebuildRows()
{
    PaneStyle::clearColumn(m_listColumn);
    const std::vector<CloudRoot> &roots = m_roots.roots();
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const CloudRoot &root = roots[i];
        auto *row = new QWidget(m_list);
        // The row's key for later lookups: the label Dropbox gives "provider:Dropbox". Labels have
        // to be unique, as findChild returns a single match.
        row->setObjectName(u"provider:"_s + root.label);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 5, 0, 5);
        line->setSpacing(8);
        QLabel *symbol =
            SetupStyle::symbol(RuleTexts::cloudProviderSymbol(root.label), 14, SetupStyle::secondaryText(), row);
        symbol->setFixedWidth(18);
        line->addWidget(symbol);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(SetupStyle::label(root.label, TextStyle::Callout, row));
        QLabel *path = SetupStyle::secondaryLabel(root.path, TextStyle::Caption2, row);
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(path);
        // A layout can't carry a tooltip, so the two texts get a widget of their own that shows
        // the full path over either of them.
        auto *textBox = new QWidget(row);
        textBox->setLayout(texts);
        textBox->setToolTip(root.path);
        line->addWidget(textBox, 1);
        line->addSpacing(8);
        QLabel *size = new QLabel(row);
        // The names of size label, spinner and switch repeat in each row, so a lookup has to start
        // from the row and not from the list.
        size->setObjectName(u"size"_s);
        size->setMinimumWidth(70);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont mono = monospacedFont();
        mono.setPointSize(11);
        size->setFont(mono);
        line->addWidget(size);
        auto *measuring = new Spinner(10, row);
        measuring->setObjectName(u"measuring"_s);
        measuring->setToolTip(u"Measuring local disk usage…"_s);
        line->addWidget(measuring);
        auto *toggle = new QCheckBox(row);
        toggle->setObjectName(u"switch"_s);
        // Copied for the lambda, because root refers into the roots vector, which may change while
        // the row still exists.
        const QString label = root.label;
        connect(toggle, &QCheckBox::toggled, this, [this, label](bool on) {
            // The model takes complete sets, so the handler edits a copy of the current one. With
            // A and B enabled, switching A off sends just B.
            std::set<QString> labels = m_model.enabledCloudProviders();
            if (on)
                labels.insert(label);
            else
                labels.erase(label);
            m_model.setEnabledCloudProviders(std::move(labels));
        });
        line->addWidget(toggle);
        m_listColumn->addWidget(row);
        // Dividers go between rows only: three roots get two, a single root gets none.
        if (i + 1 < roots.size())
            m_listColumn->addWidget(SetupStyle::divider(Qt::Horizontal, m_list));
    }
}

// Reads model, roots and probe and writes to none of them, so it can be called again after any
// signal.
void CloudOptimisationSection::render()
{
    const std::vector<CloudRoot> &roots = m_roots.roots();
    const std::set<QString> &enabled = m_model.enabledCloudProviders();
    m_controls->setVisible(!roots.empty());
    m_list->setVisible(!roots.empty());
    m_notice->setVisible(roots.empty());
    m_recalculate->setVisible(!m_probe.isRefreshing());
    m_recalculating->setVisible(m_probe.isRefreshing());
    m_all->setEnabled(enabled.size() != roots.size());
    m_none->setEnabled(!enabled.empty());

    const CloudUsageProbe::Sizes &sizes = m_probe.sizesByPath();
    qint64 sum = 0;
    // An entry without a value is still being measured and counts as 0. Entries of 4096, none and
    // 1000 bytes give 5096, and the total grows as results arrive.
    for (const std::optional<qint64> &bytes : sizes)
        sum += bytes.value_or(0);
    // With nothing measured yet, or nothing cached, the line is hidden rather than shown with a
    // zero.
    const bool showTotal = !sizes.isEmpty() && sum >= 1;
    m_total->setVisible(showTotal);
    m_totalText->setText(
        showTotal ? sizeString(sum) + u" of internal disk is currently caching cloud files"_s : QString());

    for (const CloudRoot &root : roots) {
        QWidget *row = m_list->findChild<QWidget *>(u"provider:"_s + root.label, Qt::FindDirectChildrenOnly);
        // A settings change can bring render here before rebuildRows has run, for example from
        // within rootsPublished. A root without a row is passed over until then.
        if (!row)
            continue;
        auto *toggle = row->findChild<QCheckBox *>(u"switch"_s);
        // Otherwise setChecked would emit toggled, and the handler would write the same set to the
        // model again.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(enabled.contains(root.label));
        auto *size = row->findChild<QLabel *>(u"size"_s);
        auto *measuring = row->findChild<Spinner *>(u"measuring"_s);
        const auto found = sizes.find(root.path);
        // There are three cases: no entry means not measured and shows a dash, an entry without a
        // value shows the spinner, and an entry with a value shows its size, zero included.
        const bool isMeasuring = found != sizes.end() && !found.value();
        measuring->setVisible(isMeasuring);
        size->setVisible(!isMeasuring);
        QPalette palette = size->palette();
        QColor colour = SetupStyle::secondaryText();
        if (found == sizes.end()) {
            size->setText(u"—"_s);
            size->setToolTip(QString());
            // Halves the alpha of a colour fetched fresh for this render, so repeated renders
            // don't fade the dash further.
            colour.setAlphaF(colour.alphaF() * 0.5f);
        } else if (isMeasuring) {
            // The label is hidden now, but sizeText still reads it; clearing keeps an old size
            // from being returned during a measurement.
            size->clear();
        } else {
            const QString text = sizeString(*found.value());
            size->setText(text);
            size->setToolTip(u"Currently using %1 of local internal disk. Toggling this provider on and running Free "
                             "Up Space will evict the downloaded copies (files remain in the cloud)."_s.arg(text));
        }
        palette.setColor(QPalette::WindowText, colour);
        size->setPalette(palette);
    }
}

QPushButton *CloudOptimisationSection::allButton() const
{
    return m_all;
}

QPushButton *CloudOptimisationSection::noneButton() const
{
    return m_none;
}

QPushButton *CloudOptimisationSection::recalculateButton() const
{
    return m_recalculate;
}

QString CloudOptimisationSection::totalText() const
{
    // Judged relative to the section, so the answer doesn't depend on whether the window is on
    // screen.
    return m_total->isVisibleTo(this) ? m_totalText->text() : QString();
}

bool CloudOptimisationSection::showsNotice() const
{
    return m_notice->isVisibleTo(this);
}

QCheckBox *CloudOptimisationSection::providerSwitch(const QString &label) const
{
    QWidget *row = m_list->findChild<QWidget *>(u"provider:"_s + label, Qt::FindDirectChildrenOnly);
    // An unknown label has no row and gives null, which callers have to test for.
    return row ? row->findChild<QCheckBox *>(u"switch"_s) : nullptr;
}

QString CloudOptimisationSection::sizeText(const QString &label) const
{
    QWidget *row = m_list->findChild<QWidget *>(u"provider:"_s + label, Qt::FindDirectChildrenOnly);
    // An existing row always holds a size label, so only the row is tested. An unknown label and a
    // running measurement both give an empty string.
    return row ? row->findChild<QLabel *>(u"size"_s)->text() : QString();
}

bool CloudOptimisationSection::isMeasuring(const QString &label) const
{
    QWidget *row = m_list->findChild<QWidget *>(u"provider:"_s + label, Qt::FindDirectChildrenOnly);
    // Asks relative to the row, so a hidden list or section doesn't make a running measurement
    // look finished.
    return row && row->findChild<Spinner *>(u"measuring"_s)->isVisibleTo(row);
}

bool CloudOptimisationSection::showsRecalculating() const
{
    return m_recalculating->isVisibleTo(this);
}
