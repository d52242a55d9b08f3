/*
 * Holds the generated rules in memory and mirrors them to a JSON file. The constructor loads the
 * file; after that each edit builds a new list, passes it to replaceRules, which swaps it in and
 * tells the listeners, and then saves. Edits of a single rule go through changeOne, while merge
 * combines a whole batch. A flag set during loading marks a file with content that could not be
 * read, and save and reset both have it set aside before they touch the path.
 */
#include "CleanupRules/GeneratedRulesStore.h"

#include <algorithm>
#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "Platform/AtomicFile.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"

using namespace Qt::StringLiterals;

namespace
{

// 15724800 s become 15724800000 ms, more than 32 bits hold, so the product has to be 64-bit.
constexpr qint64 kDismissalLifetimeMs = GeneratedRulesStore::kDismissalLifetimeSeconds * 1000;

// A dismissed rule gives way to a new proposal once its dismissal is old enough or its
// folder has grown to three times the size it had then.
bool dismissalExpired(const GeneratedRule &stored, const GeneratedRule &proposal, const QDateTime &now)
{
    // Strictly greater: a dismissal exactly 182 days old still holds. Without a recorded time only
    // the size test below can end it, and a dismissal recorded at 0 bytes cannot end by growth.
    if (stored.dismissedAt && stored.dismissedAt->msecsTo(now) > kDismissalLifetimeMs)
        return true;
    // proposal >= 3 × dismissed, without overflowing for sizes near the 64-bit limit.
    return stored.dismissedAtBytes && *stored.dismissedAtBytes > 0 && proposal.bytes / 3 >= *stored.dismissedAtBytes;
}

} // namespace

GeneratedRulesStore &GeneratedRulesStore::shared()
{
    // Never destroyed: it lives for the whole process and saves at every change.
    static GeneratedRulesStore *instance = new GeneratedRulesStore(standardUrl());
    return *instance;
}

QString GeneratedRulesStore::standardUrl()
{
    return stateURL(u"generated-rules.json"_s);
}

GeneratedRulesStore::GeneratedRulesStore(QString url, Clock clock, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_clock(std::move(clock))
{
    // Fills the list without signals, as nothing can be connected to the object yet.
    load();
}

QString GeneratedRulesStore::url() const
{
    return m_url;
}

const QList<GeneratedRule> &GeneratedRulesStore::rules() const
{
    return m_rules;
}

QList<GeneratedRule> GeneratedRulesStore::withStatus(const std::function<bool(const GeneratedRule &)> &keep) const
{
    QList<GeneratedRule> kept;
    std::copy_if(m_rules.begin(), m_rules.end(), std::back_inserter(kept), keep);
    return kept;
}

QList<GeneratedRule> GeneratedRulesStore::proposedRules() const
{
    return withStatus([](const GeneratedRule &rule) { return rule.status == GeneratedRuleStatus::Proposed; });
}

QList<GeneratedRule> GeneratedRulesStore::dismissedRules() const
{
    return withStatus([](const GeneratedRule &rule) { return rule.status == GeneratedRuleStatus::Dismissed; });
}

QList<GeneratedRule> GeneratedRulesStore::activeRules() const
{
    // std::function calls the member function on the rule it is given, so no lambda is needed.
    return withStatus(&GeneratedRule::isActive);
}

QList<RuleSpec> GeneratedRulesStore::activeSpecs() const
{
    QList<RuleSpec> specs;
    for (const GeneratedRule &rule : m_rules) {
        if (rule.isActive())
            specs << rule.spec;
    }
    return specs;
}

QList<qint64> GeneratedRulesStore::proposedRuleBytes() const
{
    QList<qint64> bytes;
    for (const GeneratedRule &rule : m_rules) {
        if (rule.status == GeneratedRuleStatus::Proposed)
            bytes << rule.bytes;
    }
    return bytes;
}

void GeneratedRulesStore::observeChanges(std::function<void()> changed)
{
    m_observer = std::move(changed);
}

QDateTime GeneratedRulesStore::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void GeneratedRulesStore::load()
{
    const Result<QByteArray, FileError> read = StoreFileReader::read(m_url);
    // A missing file is the normal first start and leaves nothing to preserve; any other read
    // error means something may stand at the path.
    if (!read) {
        // Whatever stands there that cannot be read is kept, not overwritten.
        m_keepUndecodable = read.error().code != ENOENT;
        return;
    }
    const nlohmann::json document = RecordJson::parse(read.value());
    // Text that is not JSON arrives as a discarded value, not as an exception. Valid JSON that is
    // no array is treated the same way: the list stays empty and the file is marked for keeping.
    if (document.is_discarded() || !document.is_array()) {
        m_keepUndecodable = true;
        return;
    }
    // Rule by rule: one damaged record costs only itself.
    QList<GeneratedRule> rules;
    for (const nlohmann::json &element : document) {
        if (std::optional<GeneratedRule> rule = GeneratedRule::fromJson(element))
            rules << *rule;
        else
            m_keepUndecodable = true;
    }
    m_rules = std::move(rules);
}

void GeneratedRulesStore::replaceRules(QList<GeneratedRule> rules)
{
    // Listeners to this signal still see the old list through rules(); those of rulesChanged and
    // the observer see the new one. The callers save or remove the file only afterwards, so a
    // listener must not expect the change on disk.
    emit rulesWillChange();
    m_rules = std::move(rules);
    emit rulesChanged();
    if (m_observer)
        m_observer();
}

qsizetype GeneratedRulesStore::find(const QString &id) const
{
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        if (m_rules[i].id == id)
            return i;
    }
    return -1;
}

void GeneratedRulesStore::merge(const QList<GeneratedRule> &generated)
{
    QList<GeneratedRule> merged;
    // Maps each id to its position in merged. Proposals added below are entered too, so an id that
    // occurs twice in one batch meets its first occurrence instead of being added twice. The
    // positions hold only until the sort.
    QHash<QString, qsizetype> index;
    // A second record of one id (a hand-edited file) gives way to the first.
    for (const GeneratedRule &rule : m_rules) {
        if (!index.contains(rule.id)) {
            index.insert(rule.id, merged.size());
            merged << rule;
        }
    }
    for (const GeneratedRule &proposal : generated) {
        const auto found = index.constFind(proposal.id);
        if (found == index.constEnd()) {
            index.insert(proposal.id, merged.size());
            merged << proposal;
            continue;
        }
        // The reference stays valid because nothing is appended to merged while it is in use.
        GeneratedRule &stored = merged[*found];
        switch (stored.status) {
        case GeneratedRuleStatus::Proposed:
            stored = proposal;
            break;
        case GeneratedRuleStatus::Approved:
        case GeneratedRuleStatus::Auto:
            // The status, tier and generation date stay as stored, so a rule the user approved
            // does not fall back to a proposal.
            stored.spec = proposal.spec;
            stored.reason = proposal.reason;
            stored.bytes = proposal.bytes;
            break;
        case GeneratedRuleStatus::Dismissed:
            if (dismissalExpired(stored, proposal, now()))
                stored = proposal;
            break;
        }
    }
    // Stable, so rules of equal size keep their relative order from one merge to the next.
    std::stable_sort(
        merged.begin(), merged.end(), [](const GeneratedRule &a, const GeneratedRule &b) { return a.bytes > b.bytes; });
    replaceRules(std::move(merged));
    save();
}

void GeneratedRulesStore::changeOne(const QString &id, const std::function<void(GeneratedRule &)> &change)
{
    const qsizetype at = find(id);
    if (at < 0)
        return;
    // The change is made on a copy, so rules() stays untouched until replaceRules has announced
    // it. An unknown id has already returned, without a signal or a save.
    QList<GeneratedRule> rules = m_rules;
    change(rules[at]);
    replaceRules(std::move(rules));
    save();
}

void GeneratedRulesStore::dismiss(const QString &id)
{
    const QDateTime moment = now();
    changeOne(id, [&moment](GeneratedRule &rule) {
        rule.status = GeneratedRuleStatus::Dismissed;
        // The size at this moment is the yardstick for dismissalExpired: dismissed at 100 bytes, a
        // proposal of 299 gives 299 / 3 = 99 and changes nothing, one of 300 gives 100 and
        // replaces the rule.
        rule.dismissedAtBytes = rule.bytes;
        rule.dismissedAt = moment;
    });
}

void GeneratedRulesStore::restore(const QString &id)
{
    changeOne(id, [](GeneratedRule &rule) {
        rule.status = GeneratedRuleStatus::Proposed;
        // Both dismissal fields go, so toJson leaves them out.
        rule.dismissedAt.reset();
        rule.dismissedAtBytes.reset();
    });
}

void GeneratedRulesStore::setStatus(GeneratedRuleStatus status, const QString &id)
{
    // Touches the status alone; the dismissal time and size are handled by dismiss and restore.
    changeOne(id, [status](GeneratedRule &rule) { rule.status = status; });
}

void GeneratedRulesStore::setAgeDays(qint64 days, const QString &id)
{
    changeOne(id, [days](GeneratedRule &rule) { rule.spec.ageDays = std::max<qint64>(days, 1); });
}

void GeneratedRulesStore::reset()
{
    replaceRules({});
    // A file we could not read is kept aside rather than deleted with the rest.
    if (m_keepUndecodable) {
        // If setting the file aside fails, the flag stays and the next save tries again.
        if (AtomicFile::setAsideUnreadable(m_url))
            m_keepUndecodable = false;
        return;
    }
    QFile::remove(m_url);
}

void GeneratedRulesStore::save()
{
    AtomicFile::createFolders(QFileInfo(m_url).path());
    if (m_keepUndecodable) {
        // Kept once, before our list takes its place; should that fail, nothing is written
        // over it.
        const auto kept = AtomicFile::setAsideUnreadable(m_url);
        if (!kept)
            return;
        m_keepUndecodable = false;
    }
    nlohmann::json array = nlohmann::json::array();
    for (const GeneratedRule &rule : m_rules)
        array.push_back(rule.toJson());
    // Non-ASCII text is written as it is, not escaped. Invalid UTF-8 is replaced by the substitute
    // character, where the default handler would throw.
    const std::string text = array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    AtomicFile::write(m_url, QByteArray::fromStdString(text + '\n'));
}
