#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "CleanupRules/RuleRow.h"
#include "Platform/Result.h"

enum class RulesArrayError {
    // The file is missing, unreadable or not UTF-8, or its array or auto-rules region is
    // never closed.
    CouldntReadConfig,
    // A column holds a NUL character or a vertical bar, which no rule string can carry.
    InvalidRule,
    WriteFailed,
    ReplaceFailed,
};

QString message(RulesArrayError error);

// The RULES array of the service's configuration (~/.velmora/velmora.conf) as rows, and its
// auto-rules region, the rules the cleanup coordinator generated, between the marker lines
// "# >>> vl:auto-rules" and "# <<< vl:auto-rules". Nothing else of the file is parsed; every
// other line is copied through. Each writer re-reads the file and changes only the array; on
// any failure the file is left as it was. Lives on the main thread.
class RulesArray final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RulesArray)

public:
    static constexpr const char16_t *kRegionOpening = u"# >>> vl:auto-rules";
    static constexpr const char16_t *kRegionClosing = u"# <<< vl:auto-rules";

    // Reads nothing yet. `home` is the folder "$HOME" stands for; empty: this process's home.
    explicit RulesArray(QString configURL, QString home = {}, QObject *parent = nullptr);

    QString configURL() const;

    // Reads the file into rows() and autoRows(); an unreadable file sets lastError() to
    // "Couldn't read config at <path>" and changes nothing else.
    void load();
    // Replaces the region with these rules; the manual part of the array stays byte for byte.
    Result<void, RulesArrayError> writeAutoRules(const QList<RuleRow> &rules);
    // Writes rows() back: lines that gave no row stay as they are, a line that gave rows
    // becomes one line per row still there; the region is kept as the file holds it now.
    Result<void, RulesArrayError> save();
    // Sets the age of the row with this id (negative: 0) and saves; a failure's text goes to
    // lastError().
    void updateAgeDays(const QUuid &id, qint64 days);

    // The rules outside the region, in file order; callers may change them and save().
    const QList<RuleRow> &rows() const;
    void setRows(QList<RuleRow> rows);
    const QList<RuleRow> &autoRows() const;
    const std::optional<QString> &lastError() const;
    // The region's lines as last read or written, and whether there was one.
    const QStringList &autoRegionBodyRaw() const;
    bool hasAutoRegion() const;

    // Words of a line as the service's shell would split them, without expansion: single and
    // double quotes keep their text literally, a backslash keeps the next character.
    static QStringList splitShellWords(QStringView line);
    // The five columns of a rule string; none with fewer than four. "$HOME" in the source is
    // read as `home`.
    static std::optional<RuleRow> parseRule(QStringView rule, const QString &home);
    // One shell word for a rule string the user wrote: literal text single-quoted, every
    // $NAME and ${NAME} left for the shell to expand, inside double quotes.
    static QString shellQuoteRule(const QString &rule);

signals:
    void rowsChanged();
    void autoRowsChanged();
    void lastErrorChanged();

private:
    void setLastError(std::optional<QString> error);
    void setAutoRows(QList<RuleRow> rows);
    QString home() const;

    QString m_configURL;
    QString m_home;
    QList<RuleRow> m_rows;
    QList<RuleRow> m_autoRows;
    std::optional<QString> m_lastError;
    QStringList m_autoRegionBodyRaw;
    bool m_hasAutoRegion = false;
    // The manual rule words in file order, as last read, and the row each gave; save() finds
    // a row's line again by them.
    QList<std::pair<QString, QUuid>> m_loadedWords;
};
