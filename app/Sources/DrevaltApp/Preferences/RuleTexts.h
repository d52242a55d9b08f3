#pragma once

#include <optional>

#include <QString>

struct RuleRow;

// How the Rules pane presents rules and cloud providers: pure functions of their input.
namespace RuleTexts
{

// The named colour of a rule's kind badge; the views turn it into a colour.
enum class RuleTint { Blue, Red, Purple, Secondary };

// Blue for the two moves, red for deletes, purple for app caches, secondary otherwise.
RuleTint ruleActionColor(const RuleRow &row);
// A rule source as its row's title: the well-known folders of the home's Library shortened,
// anything else under `home` relative to it, a path elsewhere unchanged.
QString shortRulePath(const QString &path, const QString &home);
// "Only files larger than <size>" for a large-file rule whose extras is a positive number of
// megabytes; none for every other row (and for a size no byte count can hold).
std::optional<QString> largeFileThresholdText(const RuleRow &row);
// The symbol before a cloud provider, from its name in any letter case.
QString cloudProviderSymbol(const QString &name);

} // namespace RuleTexts
