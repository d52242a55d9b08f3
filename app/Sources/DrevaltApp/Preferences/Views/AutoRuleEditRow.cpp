/*
 * Lays out one generated rule as a badge, a folder name over its path and an age field, and
 * reports an edited age through a callback. Id, title and path are fixed at construction; only the
 * age changes later, by typing or through setAgeDays. The row doesn't alter the rule itself.
 */
#include "Preferences/Views/AutoRuleEditRow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Preferences/PreferencesModel.h"
#include "Preferences/Views/RuleRowView.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

AutoRuleEditRow::AutoRuleEditRow(const GeneratedRule &rule, const QString &home, OnCommit onCommit, QWidget *parent)
    : QWidget(parent)
    , m_id(rule.id)
    , m_onCommit(std::move(onCommit))
{
    setObjectName(u"autoRuleRow"_s);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 5, 0, 5);
    line->setSpacing(8);

    // Any action other than delete_old is shown as Move, with the tint of archive_old.
    const bool deletes = rule.spec.action == u"delete_old"_s;
    RuleRow kind;
    kind.action = deletes ? u"delete_old"_s : u"archive_old"_s;
    const QColor tint = RuleRowView::tintColour(kind);
    QColor outline = tint;
    outline.setAlphaF(0.5f);
    m_badge = new QLabel(deletes ? u"Delete"_s : u"Move"_s, this);
    m_badge->setObjectName(u"autoRuleBadge"_s);
    QFont badgeFont = m_badge->font();
    badgeFont.setPointSize(9);
    badgeFont.setBold(true);
    m_badge->setFont(badgeFont);
    m_badge->setContentsMargins(5, 1, 5, 1);
    // HexArgb carries the alpha into the style sheet; the default name format would drop the
    // outline's half opacity.
    m_badge->setStyleSheet(u"QLabel { color: %1; border: 1px solid %2; border-radius: 7px; }"_s.arg(
        tint.name(QColor::HexArgb), outline.name(QColor::HexArgb)));
    line->addWidget(m_badge);

    // With home /Users/me, $HOME/Library/Caches/Foo becomes /Users/me/Library/Caches/Foo and the
    // title is Foo. A source ending in a slash would give an empty title.
    m_displayPath = QString(rule.spec.source).replace(u"$HOME"_s, home);
    m_title = QFileInfo(m_displayPath).fileName();
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel *title = SetupStyle::label(m_title, TextStyle::Body, QFont::Medium, this);
    texts->addWidget(title);
    QLabel *path = SetupStyle::secondaryLabel(m_displayPath, TextStyle::Caption2, this);
    path->setToolTip(m_displayPath);
    // The ignored width hint lets a long path be cut off instead of widening the row.
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(path);
    line->addLayout(texts, 1);

    line->addWidget(SetupStyle::secondaryLabel(u">"_s, TextStyle::Body, this));
    m_age = new QLineEdit(this);
    m_age->setObjectName(u"autoRuleAge"_s);
    m_age->setFixedWidth(46);
    m_age->setAlignment(Qt::AlignCenter);
    connect(m_age, &QLineEdit::returnPressed, this, &AutoRuleEditRow::commit);
    line->addWidget(m_age);
    line->addWidget(SetupStyle::secondaryLabel(u"d"_s, TextStyle::Body, this));
    setAgeDays(rule.spec.ageDays);
}

void AutoRuleEditRow::setAgeDays(qint64 days)
{
    m_age->setText(QString::number(days));
}

void AutoRuleEditRow::commit()
{
    // " 30 " commits 30, while "0" commits nothing. The callback is called without a test, so it
    // must not be empty.
    const std::optional<qint64> days = PreferencesModel::parseInteger(m_age->text().trimmed());
    if (days && *days >= 1)
        m_onCommit(*days);
}

QString AutoRuleEditRow::ruleId() const
{
    return m_id;
}

QString AutoRuleEditRow::badgeText() const
{
    return m_badge->text();
}

QString AutoRuleEditRow::title() const
{
    return m_title;
}

QString AutoRuleEditRow::displayPath() const
{
    return m_displayPath;
}

QLineEdit *AutoRuleEditRow::ageField() const
{
    return m_age;
}
